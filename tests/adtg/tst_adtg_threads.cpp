// The kept threads that decoding, converting and digesting run on: work starts at once however
// much other work waits, a thread is joined only once its work and what the work held are gone,
// a result run aside is waited for before it goes, threads that ended their work are given the
// next, and a forked child does not count on its parent's.
#include "adtg/threads.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace adtg;
using namespace std::chrono_literals;

namespace {

// Sets its flag when it goes: what a piece of work holds.
struct Held {
    std::atomic<bool>* gone;
    explicit Held(std::atomic<bool>* g) : gone(g) {}
    Held(const Held&) = default;
    ~Held() {
        if (gone) {
            std::this_thread::sleep_for(5ms);  // a slow release, so that a join not waiting shows
            gone->store(true);
        }
    }
};

}  // namespace

class TestThreads : public QObject {
    Q_OBJECT

private slots:
    // Pieces of work that each wait for all the others: work that queued behind busy work
    // would never end.
    void workWaitsForOtherWork() {
        constexpr int kPieces = 40;
        std::atomic<int> arrived{0};
        std::vector<Thread> threads;
        for (int i = 0; i < kPieces; ++i)
            threads.emplace_back([&arrived] {
                ++arrived;
                const auto until = std::chrono::steady_clock::now() + 20s;
                while (arrived.load() < kPieces && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(1ms);
            });
        for (Thread& t : threads) t.join();
        QCOMPARE(arrived.load(), kPieces);
    }

    void joinWaitsForWhatTheWorkHeld() {
        std::atomic<bool> gone{false};
        {
            Thread t([held = Held(&gone)] { (void)held; });
            QVERIFY(t.joinable());
            t.join();
            QVERIFY(!t.joinable());
            QVERIFY(gone.load());
        }
        gone = false;
        {
            Thread t([held = Held(&gone)] { (void)held; });
        }  // joined as it goes
        QVERIFY(gone.load());
    }

    void asideGivesResultsAndFailures() {
        Aside<int> sum = runAside([](int a, int b) { return a + b; }, 2, 3);
        QCOMPARE(sum.get(), 5);

        std::vector<int> moved{1, 2, 3};
        Aside<size_t> size =
            runAside([](std::vector<int> v) { return v.size(); }, std::move(moved));
        QCOMPARE(size.get(), size_t(3));

        Aside<void> fails = runAside([] { throw std::runtime_error("no room"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, fails.get());
    }

    // Whoever has the result may free what the work used: the work's own state is gone first.
    void asideResultComesAfterWhatTheWorkHeld() {
        std::atomic<bool> gone{false};
        Aside<int> r = runAside([held = Held(&gone)] { return held.gone ? 1 : 0; });
        QCOMPARE(r.get(), 1);
        QVERIFY(gone.load());
    }

    // As with std::async, an unread result is waited for when it goes and when another takes
    // its place: the work may still be using what the caller is about to free.
    void asideWaitsBeforeItGoes() {
        std::atomic<int> done{0};
        {
            Aside<void> a = runAside([&done] {
                std::this_thread::sleep_for(30ms);
                ++done;
            });
            a = runAside([&done] {
                std::this_thread::sleep_for(30ms);
                done += 10;
            });
            QCOMPARE(done.load() % 10, 1);  // the first had ended before its place was taken
        }
        QCOMPARE(done.load(), 11);
    }

    // Threads that ended their work take the next: of a thousand pieces one after another,
    // most run on a thread that ran one before, where each would have had a new thread. (A
    // thread's id does not tell: a new thread may be given the id of one that ended.)
    void endedThreadsAreKept() {
        std::atomic<int> onAThreadThatRanOne{0};
        for (int i = 0; i < 1000; ++i) {
            Thread t([&onAThreadThatRanOne] {
                thread_local int ran = 0;
                if (ran++ > 0) ++onAThreadThatRanOne;
            });
            t.join();
        }
        QVERIFY2(onAThreadThatRanOne.load() >= 500,
                 qPrintable(QString::number(onAThreadThatRanOne.load())));
    }

#ifndef _WIN32
    // A forked child has none of its parent's threads: work it starts must not be handed to a
    // thread that is idle only in the parent.
    void forkedChildStartsItsOwn() {
        for (int i = 0; i < 4; ++i) Thread([] {}).join();  // threads kept, idle
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            alarm(10);  // a child that hangs is killed, and the test fails
            std::atomic<int> ran{0};
            for (int i = 0; i < 4; ++i) Thread([&ran] { ++ran; }).join();
            _exit(ran.load() == 4 ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 WIFSIGNALED(status) ? "the child hung" : "the child's work did not run");
    }
#endif
};

QTEST_GUILESS_MAIN(TestThreads)
#include "tst_adtg_threads.moc"
