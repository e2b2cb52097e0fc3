#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform/JobRunner.hpp"
#include "TempFolder.hpp"
#include "Watchdog.hpp"

namespace zelvane {
namespace {

// Starts are refused for the length of a test, whatever it asserts.
struct RefusedStarts {
    explicit RefusedStarts(size_t allowed) { refuseThreadStartsAfter(allowed); }
    ~RefusedStarts() { refuseThreadStartsAfter(std::nullopt); }
};

// How every posted job of a test ended: ran, or failed with which error, and on which thread.
class EndingsLocked {
public:
    void markRan() {
        std::lock_guard lock(mutex_);
        ++ran_;
        changed_.notify_all();
    }
    void markFailed(JobFailure f) {
        std::lock_guard lock(mutex_);
        failures_.push_back(f.error);
        failedOn_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    void waitForEndings(size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return size_t(ran_) + failures_.size() >= n; });
    }
    int ran() const { return ran_; }
    std::vector<int> failures() const { return failures_; }
    std::vector<std::thread::id> failedOn() const { return failedOn_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int ran_ = 0;
    std::vector<int> failures_;
    std::vector<std::thread::id> failedOn_;
};

PoolJob job(EndingsLocked& endings, std::function<void()> body = {}) {
    return PoolJob(
        [&endings, body] {
            if (body) body();
            endings.markRan();
        },
        [&endings](JobFailure f) noexcept { endings.markFailed(f); });
}

TEST(JobRunner, WhatLeavesAJobIsItsFailureAsAnErrno) {
    EXPECT_EQ(runCatching([] {}), std::nullopt);
    EXPECT_EQ(runCatching([] { throw std::bad_alloc(); })->error, ENOMEM);
    EXPECT_EQ(runCatching([] { throw std::system_error(EAGAIN, std::generic_category()); })->error, EAGAIN);
    EXPECT_EQ(runCatching([] { throw std::runtime_error("odd"); })->error, EIO);
    EXPECT_EQ(runCatching([] { throw 42; })->error, EIO);
}

TEST(JobRunner, EveryPoolJobEndsOnceRunOrFailedWithWhatItThrew) {
    EndingsLocked endings;
    {
        JobPool pool(4);
        for (int i = 0; i < 200; ++i)
            pool.post(job(endings, [i] {
                if (i % 10 == 3) throw std::bad_alloc();
                if (i % 10 == 7) throw std::runtime_error("no");
            }));
        endings.waitForEndings(200);
        EXPECT_LE(pool.threadCount(), 4u);
    }
    EXPECT_EQ(endings.ran(), 160);
    std::vector<int> failures = endings.failures();
    ASSERT_EQ(failures.size(), 40u);
    EXPECT_EQ(std::count(failures.begin(), failures.end(), ENOMEM), 20);
    EXPECT_EQ(std::count(failures.begin(), failures.end(), EIO), 20);
}

TEST(JobRunner, APoolWithoutThreadsFailsTheJobAtOnceAndGivesBackWhatItHeld) {
    const RefusedStarts refused(0);
    EndingsLocked endings;
    JobPool pool(4);
    auto held = std::make_shared<int>(1);
    pool.post(PoolJob([held, &endings] { endings.markRan(); }, [&endings](JobFailure f) noexcept { endings.markFailed(f); }));
    // Failed before post() returned, on this thread, and nothing of the job is kept.
    ASSERT_EQ(endings.failures(), std::vector<int>{EAGAIN});
    EXPECT_EQ(endings.failedOn().front(), std::this_thread::get_id());
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(pool.threadCount(), 0u);
}

TEST(JobRunner, ThePoolsThreadsRunEveryJobWhenNoMoreCanStart) {
    EndingsLocked endings;
    {
        const RefusedStarts refused(1);
        JobPool pool(8);
        for (int i = 0; i < 50; ++i) pool.post(job(endings));
        endings.waitForEndings(50);
        EXPECT_EQ(pool.threadCount(), 1u);
    }
    EXPECT_EQ(endings.ran(), 50);
    EXPECT_TRUE(endings.failures().empty());
}

TEST(JobRunner, DrainingAndRetiringFailQueuedJobsWaitForRunningOnesAndTakeJobsAgainAfter) {
    EndingsLocked endings;
    JobPool pool(1);
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<bool> started{false};
    pool.post(job(endings, [&] {
        started = true;
        std::lock_guard wait(gate);
    }));
    while (!started) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) pool.post(job(endings));
    std::thread drainer([&] { pool.drain(); });
    endings.waitForEndings(5);  // the queued ones fail first, while the first still runs
    EXPECT_EQ(endings.failures(), std::vector<int>(5, ECANCELED));
    EXPECT_EQ(endings.ran(), 0);
    held.unlock();
    drainer.join();
    EXPECT_EQ(endings.ran(), 1);
    pool.post(job(endings));
    endings.waitForEndings(7);
    EXPECT_EQ(endings.ran(), 2);

    // Retiring also ends the threads, and what each keeps of its own goes before it returns.
    static std::atomic<int> threadsEnded{0};
    struct KeptByTheThread {
        ~KeptByTheThread() { ++threadsEnded; }
    };
    pool.post(job(endings, [] {
        thread_local KeptByTheThread kept;
        (void)kept;
    }));
    endings.waitForEndings(8);
    pool.retire();
    EXPECT_EQ(threadsEnded.load(), 1);
    EXPECT_EQ(pool.threadCount(), 0u);
    pool.post(job(endings));
    endings.waitForEndings(9);
    EXPECT_EQ(endings.ran(), 4);
    EXPECT_EQ(pool.threadCount(), 1u);

    // A child that fork() made has none of the pool's threads: retiring them there waits for
    // none, a job posted there runs on a thread of the child's, and the child ends as it should.
    const int status = testsupport::runInChild([&] {
        pool.retire();
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer lets a child forked from a process with threads start none.
        return 0;
#endif
        std::atomic<bool> ran{false};
        pool.post(PoolJob([&] { ran = true; }, [](JobFailure) noexcept {}));
        // Bounded only so that a child waiting for a thread it does not have fails instead of hanging.
        return pool.waitUntilIdle(std::chrono::seconds(60)) && ran ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pool.threadCount(), 1u) << "the parent's thread is still its own";
    pool.post(job(endings));
    endings.waitForEndings(10);
    EXPECT_EQ(endings.ran(), 5);
}

TEST(JobRunner, AJobThatPostsWhileThePoolRetiresGetsItsJobRunAndTheRetireEnds) {
    // A pool thread still takes what is queued as it is told to end, so a job posted just then
    // runs and posts more: retire() must not hold what post() needs while it waits for that thread.
    const testsupport::Watchdog watchdog(std::chrono::seconds(60), "retire() with jobs posting meanwhile");
    for (int round = 0; round < 50; ++round) {
        JobPool pool(1);
        std::atomic<int> ran{0};
        std::function<void(int)> chain = [&](int left) {
            ++ran;
            if (left > 0) pool.post(PoolJob([&chain, left] { chain(left - 1); }, [](JobFailure) noexcept {}));
        };
        std::atomic<int> posted{0};
        std::thread poster([&] {
            for (; posted < 300; ++posted) pool.post(PoolJob([&chain] { chain(3); }, [](JobFailure) noexcept {}));
        });
        while (posted < 20) std::this_thread::yield();
        pool.retire();
        poster.join();
        // What was posted after the retire (or failed by it) ends too: the pool takes jobs again.
        ASSERT_TRUE(pool.waitUntilIdle(std::chrono::seconds(20)));
    }
}

TEST(JobRunner, APoolThatEndsLetsGoOfAJobStuckInAFileSystemCallWhichRunsOnAloneToItsEnd) {
    const testsupport::Watchdog watchdog(std::chrono::seconds(60), "a pool's end with a job stuck in a call");
    EndingsLocked endings;
    const size_t abandonedBefore = abandonedJobsRunning();
    // The call that does not return: a lock the test holds, as the kernel holds a call into a
    // mount whose program stopped answering.
    std::mutex kernel;
    std::unique_lock stuck(kernel);
    std::atomic<bool> inCall{false}, ranOn{false};
    auto held = std::make_shared<int>(1);
    {
        JobPool pool(2);
        pool.post(job(endings, [&, held] {
            {
                FileSystemCall call;
                inCall = true;
                std::lock_guard answer(kernel);
            }
            // Abandoned: what comes after touches only the job's own.
            FileSystemCall another;
            ranOn = true;
        }));
        while (!inCall) std::this_thread::yield();
        pool.drain();
        EXPECT_EQ(abandonedJobsRunning(), abandonedBefore + 1);
        pool.post(job(endings));  // the pool takes jobs again, on a thread of its own
        endings.waitForEndings(1);
        pool.retire();
    }
    EXPECT_FALSE(ranOn);
    stuck.unlock();
    while (abandonedJobsRunning() > abandonedBefore) std::this_thread::yield();
    EXPECT_TRUE(ranOn);
    EXPECT_EQ(endings.ran(), 2);
    EXPECT_EQ(held.use_count(), 1) << "what the job held went with it, on its own thread";

    // A thread started as one nobody waits for counts until it ends.
    std::atomic<bool> go{false};
    ASSERT_FALSE(startAbandoned("test-abandoned", [&go]() noexcept {
        while (!go) std::this_thread::yield();
    }));
    EXPECT_EQ(abandonedJobsRunning(), abandonedBefore + 1);
    go = true;
    while (abandonedJobsRunning() > abandonedBefore) std::this_thread::yield();
}

TEST(JobRunner, LoopsWithoutThreadsAreDoneByTheLoopsThatRanTheCallersAtLeast) {
    for (size_t allowed : {size_t(0), size_t(2)}) {
        const RefusedStarts refused(allowed);
        std::atomic<size_t> next{0}, done{0};
        std::atomic<unsigned> loopsSeen{0};
        const unsigned ran = runLoops("test-loops", 6, [&](unsigned) {
            ++loopsSeen;
            while (next.fetch_add(1) < 1000) ++done;
        });
        EXPECT_EQ(ran, allowed + 1);
        EXPECT_EQ(loopsSeen, allowed + 1);
        EXPECT_EQ(done, 1000u);
    }
}

TEST(JobRunner, ALoopThatThrowsEndsAloneAndItsExceptionReachesTheCaller) {
    std::atomic<int> finished{0};
    EXPECT_THROW(runLoops("test-loops", 4,
                          [&](unsigned index) {
                              if (index == 2) throw std::bad_alloc();
                              ++finished;
                          }),
                 std::bad_alloc);
    // Every loop that could start ran; with fewer threads, fewer finish, never the one that threw.
    EXPECT_GE(finished, 1);
    EXPECT_LE(finished, 3);
}

TEST(JobRunner, AThreadThatCannotStartIsTheCallersFailureAndItsBodyIsDropped) {
    const RefusedStarts refused(0);
    OwnThread thread;
    auto held = std::make_shared<int>(1);
    const auto failure = startThread(thread, "test-thread", [held]() noexcept {});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, EAGAIN);
    EXPECT_FALSE(thread.started());
    EXPECT_EQ(held.use_count(), 1);
}

TEST(JobRunner, AStartedThreadRunsItsBodyAndIsWaitedForWhenItGoes) {
    std::atomic<bool> ran{false};
    {
        OwnThread thread;
        ASSERT_FALSE(startThread(thread, "test-thread", [&]() noexcept { ran = true; }));
        EXPECT_TRUE(thread.started());
    }
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace zelvane
