#include "adtg/threads.h"

#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace adtg {

namespace {

class ThreadCache;
ThreadCache& cache();

// A kept thread's slot: the work it is given next.
struct Kept {
    std::mutex mutex;
    std::condition_variable given;
    std::function<void()> work;
};

class ThreadCache {
public:
#ifndef _WIN32
    // A child forked from a process with kept threads has none of them: it forgets them and
    // starts its own. The list is not in the middle of a change as the process forks.
    ThreadCache() {
        pthread_atfork([] { cache().mutex_.lock(); }, [] { cache().mutex_.unlock(); },
                       [] {
                           ThreadCache& c = cache();
                           c.idle_.clear();  // their slots stay with the parent
                           c.mutex_.unlock();
                       });
    }
#endif

    void start(std::function<void()> work) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                Kept* kept = idle_.back();
                idle_.pop_back();
                {
                    const std::lock_guard<std::mutex> slot(kept->mutex);
                    kept->work = std::move(work);
                }
                kept->given.notify_one();
                return;
            }
        }
        auto kept = std::make_unique<Kept>();
        kept->work = std::move(work);
        std::thread([this, k = kept.get()] { serve(k); }).detach();
        kept.release();  // the thread's now
    }

private:
    // More idle threads than this end rather than wait: far more than the work at any one time
    // asks for.
    static constexpr size_t kMostIdle = 64;

    void serve(Kept* kept) {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> slot(kept->mutex);
                kept->given.wait(slot, [kept] { return bool(kept->work); });
                work = std::move(kept->work);
                kept->work = nullptr;
            }
            work();
            work = nullptr;
            const std::lock_guard<std::mutex> lock(mutex_);
            if (idle_.size() >= kMostIdle) {
                delete kept;
                return;
            }
            idle_.push_back(kept);
        }
    }

    std::mutex mutex_;
    std::vector<Kept*> idle_;
};

// Never destroyed: idle threads wait on it until the process ends.
ThreadCache& cache() {
    static ThreadCache* const instance = new ThreadCache;
    return *instance;
}

}  // namespace

unsigned hardwareThreads() {
    static const unsigned count = std::thread::hardware_concurrency();
    return count;
}

void startThread(std::function<void()> work) {
    cache().start(std::move(work));
}

Thread::Thread(std::function<void()> work) {
    auto ended = std::make_shared<Ended>();
    startThread([ended, work = std::move(work)]() mutable {
        work();
        work = nullptr;
        {
            const std::lock_guard<std::mutex> lock(ended->mutex);
            ended->ended = true;
        }
        ended->signal.notify_all();
    });
    ended_ = std::move(ended);  // only once the work runs: a thread not had is not joined
}

Thread& Thread::operator=(Thread&& other) noexcept {
    join();
    ended_ = std::move(other.ended_);
    return *this;
}

void Thread::join() {
    if (!ended_) return;
    std::unique_lock<std::mutex> lock(ended_->mutex);
    ended_->signal.wait(lock, [this] { return ended_->ended; });
    lock.unlock();
    ended_.reset();
}

}  // namespace adtg
