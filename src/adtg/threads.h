// Threads for work beside the caller, kept when their work ends for the next piece. Rows are
// decoded, converted and digested a run at a time on several threads; a thread started and
// joined for each run costs the caller some 60 µs, as much as the work of a small run.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace adtg {

// The machine's processors, as std::thread::hardware_concurrency() says (which reads a file on
// each call), read once.
unsigned hardwareThreads();

// Runs `work` at once on a thread of its own, as a new std::thread would: on a kept thread that
// is idle, else on a new one. Work never waits behind other work, so one piece may wait for
// another. Throws std::system_error when no thread can be had; `work` must not throw.
void startThread(std::function<void()> work);

// A std::thread on a kept thread: join() returns once the work has ended and what it held is
// gone. Joined when it goes.
class Thread {
public:
    Thread() = default;
    explicit Thread(std::function<void()> work);
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    bool joinable() const { return ended_ != nullptr; }
    void join();

private:
    struct Ended {
        std::mutex mutex;
        std::condition_variable signal;
        bool ended = false;
    };
    std::shared_ptr<Ended> ended_;
};

// The future of work run aside, as std::async(std::launch::async, ...) gives it: it waits for
// the work before it goes and before another takes its place, so that nothing the work uses
// goes first.
template <class T>
class Aside {
public:
    Aside() = default;
    explicit Aside(std::future<T> future) : future_(std::move(future)) {}
    Aside(Aside&&) noexcept = default;
    Aside& operator=(Aside&& other) noexcept {
        if (future_.valid()) future_.wait();
        future_ = std::move(other.future_);
        return *this;
    }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;
    ~Aside() {
        if (future_.valid()) future_.wait();
    }

    bool valid() const { return future_.valid(); }
    void wait() const { future_.wait(); }
    T get() { return future_.get(); }

private:
    std::future<T> future_;
};

// f(args...) on a kept thread, its arguments copied or moved as std::async takes them. What it
// holds is gone before its result is given, as with a thread that has ended.
template <class F, class... Args>
auto runAside(F&& f, Args&&... args)
    -> Aside<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>> {
    using Result = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
    auto bound = [f = std::decay_t<F>(std::forward<F>(f)),
                  ... args = std::decay_t<Args>(std::forward<Args>(args))]() mutable -> Result {
        return std::invoke(std::move(f), std::move(args)...);
    };
    struct Job {
        std::promise<Result> promise;
        std::optional<decltype(bound)> call;
    };
    auto job = std::make_shared<Job>();
    job->call.emplace(std::move(bound));
    Aside<Result> result(job->promise.get_future());
    startThread([job] {
        // A void result is kept as a flag that the work ended.
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<Result>) {
                (*job->call)();
                value.emplace(true);
            } else {
                value.emplace((*job->call)());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        job->call.reset();
        if (failure)
            job->promise.set_exception(failure);
        else if constexpr (std::is_void_v<Result>)
            job->promise.set_value();
        else
            job->promise.set_value(std::move(*value));
    });
    return result;
}

}  // namespace adtg
