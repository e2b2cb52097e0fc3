#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OnScopeExit.hpp"
#include "QtWidgetTestApp.hpp"
#include "ZelvaneMac/Core/Support/BackgroundJob.hpp"
#include "ZelvaneMac/Core/Support/MainThreadCall.hpp"

namespace zelvane {
namespace {

// What jobs held up by a test share with it. The jobs keep it alive, and the test lets them go on
// every way out: a job must neither wait for good nor write into a frame that is gone.
struct Held {
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> sawCancel{false};
};

std::shared_ptr<Held> makeHeld() { return std::make_shared<Held>(); }
void letGo(const std::shared_ptr<Held>& held) { held->release = true; }

TEST(BackgroundJob, OnlyTheNewestGenerationIsAppliedAndTheOthersReportDropped) {
    qtWidgetApp();
    QObject receiver;
    JobGeneration generations;
    const auto held = makeHeld();
    testsupport::OnScopeExit letGoOnEveryWayOut([held] { letGo(held); });
    int applied = -1, appliedCount = 0, droppedCount = 0;
    // The first job is held until the second one has been started, so it arrives superseded.
    runInBackground(
        &receiver, generations,
        [held] {
            while (!held->release.load()) std::this_thread::yield();
            return 1;
        },
        [&](int v) { applied = v, ++appliedCount; }, [&] { ++droppedCount; });
    runInBackground(&receiver, generations, [] { return 2; }, [&](int v) { applied = v, ++appliedCount; },
                    [&] { ++droppedCount; });
    ASSERT_TRUE(pumpWidgetsUntil([&] { return appliedCount == 1; }));
    letGo(held);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return droppedCount == 1; }));
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(appliedCount, 1);
}

TEST(BackgroundJob, AResultForAReceiverThatWentAwayIsDroppedQuietly) {
    qtWidgetApp();
    JobGeneration generations;
    std::atomic<bool> finished{false};
    bool applied = false;
    {
        auto receiver = std::make_unique<QObject>();
        runInBackground(
            receiver.get(), generations,
            [&] {
                finished = true;
                return 7;
            },
            [&](int) { applied = true; });
    }
    ASSERT_TRUE(pumpWidgetsUntil([&] { return finished.load(); }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
}

// A job that takes its cancel flag stops once a newer job supersedes it, instead of running to
// the end for a result nobody takes; jobs that do not take it run as before.
TEST(BackgroundJob, ASupersededJobSeesItsCancelFlagAndANewerOneDoesNot) {
    qtWidgetApp();
    QObject receiver;
    JobGeneration generations;
    const auto first = makeHeld();
    int applied = -1, droppedCount = 0;
    runInBackground(
        &receiver, generations,
        [first](const CancelFlag& cancel) {
            first->started = true;
            // Without the flag this job would never end.
            while (!cancel.isSet()) std::this_thread::yield();
            first->sawCancel = true;
            return 1;
        },
        [&](int v) { applied = v; }, [&] { ++droppedCount; });
    ASSERT_TRUE(pumpWidgetsUntil([&] { return first->started.load(); }));
    runInBackground(
        &receiver, generations, [](const CancelFlag& cancel) { return cancel.isSet() ? -2 : 2; },
        [&](int v) { applied = v; }, [&] { ++droppedCount; });
    ASSERT_TRUE(pumpWidgetsUntil([&] { return applied != -1 && droppedCount == 1; }));
    EXPECT_TRUE(first->sawCancel.load());
    EXPECT_EQ(applied, 2);

    // An owner that goes away (with its receiver) stops what it started.
    const auto ownedJob = makeHeld();
    {
        QObject ownedReceiver;
        JobGeneration owned;
        runInBackground(
            &ownedReceiver, owned,
            [ownedJob](const CancelFlag& cancel) {
                ownedJob->started = true;
                while (!cancel.isSet()) std::this_thread::yield();
                ownedJob->finished = true;
                return 0;
            },
            [](int) {});
        ASSERT_TRUE(pumpWidgetsUntil([&] { return ownedJob->started.load(); }));
    }
    ASSERT_TRUE(pumpWidgetsUntil([&] { return ownedJob->finished.load(); }));
}

// Jobs that stand alone (folder icons, file actions): none supersedes another, each result is
// applied, and one whose receiver went away is dropped.
TEST(BackgroundJob, StandAloneJobsAreAllAppliedWhileTheirReceiverLives) {
    qtWidgetApp();
    QObject receiver;
    const auto held = makeHeld();
    testsupport::OnScopeExit letGoOnEveryWayOut([held] { letGo(held); });
    std::vector<int> applied;
    runInBackground(
        &receiver,
        [held] {
            while (!held->release.load()) std::this_thread::yield();
            return 1;
        },
        [&](int v) { applied.push_back(v); });
    runInBackground(&receiver, [] { return 2; }, [&](int v) { applied.push_back(v); });
    ASSERT_TRUE(pumpWidgetsUntil([&] { return applied.size() == 1; }));
    letGo(held);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return applied.size() == 2; }));
    EXPECT_EQ(applied, (std::vector<int>{2, 1}));

    bool appliedLate = false;
    {
        QObject shortLived;
        runInBackground(
            &shortLived,
            [held] {
                while (!held->release.load()) std::this_thread::yield();
                held->finished = true;
                return 3;
            },
            [&](int) { appliedLate = true; });
    }
    ASSERT_TRUE(pumpWidgetsUntil([&] { return held->finished.load(); }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(appliedLate);
}

// Stands in for the window: takes the failures of the work done for its parts.
class FailureTaker final : public QObject {
public:
    std::vector<int> failures;
    bool event(QEvent* e) override {
        if (e->type() != JobFailedEvent::kind()) return QObject::event(e);
        failures.push_back(static_cast<JobFailedEvent*>(e)->failure().error);
        e->accept();
        return true;
    }
};

// A job that throws ends as its failure on the GUI thread, never as the end of the program: what
// the start counted is given back, and the window hears why unless the caller puts it right
// itself; a superseded job's failure is as quiet as its result would have been.
TEST(BackgroundJob, AJobThatThrowsEndsAsItsFailureAndTheWindowHearsOfItUnlessSuperseded) {
    qtWidgetApp();
    FailureTaker window;
    auto* receiver = new QObject(&window);
    JobGeneration generations;
    int dropped = 0;
    std::vector<int> failedHere;
    runInBackground(
        receiver, generations, []() -> int { throw std::bad_alloc(); }, [](int) { ADD_FAILURE() << "no result"; },
        [&] { ++dropped; });
    ASSERT_TRUE(pumpWidgetsUntil([&] { return window.failures.size() == 1; }));
    EXPECT_EQ(window.failures, std::vector<int>{ENOMEM});
    EXPECT_EQ(dropped, 1);

    runInBackground(
        receiver, generations, []() -> int { throw std::runtime_error("odd"); }, [](int) {},
        JobEnds{[&] { ++dropped; }, [&](JobFailure f) { failedHere.push_back(f.error); }});
    ASSERT_TRUE(pumpWidgetsUntil([&] { return failedHere.size() == 1; }));
    EXPECT_EQ(failedHere, std::vector<int>{EIO});
    EXPECT_EQ(dropped, 2);

    const auto held = makeHeld();
    testsupport::OnScopeExit letGoOnEveryWayOut([held] { letGo(held); });
    runInBackground(
        receiver, generations,
        [held]() -> int {
            while (!held->release.load()) std::this_thread::yield();
            held->finished = true;
            throw std::bad_alloc();
        },
        [](int) {}, JobEnds{[&] { ++dropped; }, [&](JobFailure f) { failedHere.push_back(f.error); }});
    int applied = 0;
    runInBackground(receiver, generations, [] { return 5; }, [&](int v) { applied = v; });
    ASSERT_TRUE(pumpWidgetsUntil([&] { return applied == 5; }));
    letGo(held);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return dropped == 3; }));
    EXPECT_EQ(failedHere.size(), 1u);
    EXPECT_EQ(window.failures.size(), 1u);
}

// Run by the test below in a fresh copy of this program: 50,000 endings made ahead and posted from
// a job's thread under an address-space limit that leaves no room to grow anything.
TEST(MainThreadCalls, ManyEndingsUnderALimitChild) {
    if (!std::getenv("ZELVANE_ENDINGS_CHILD")) GTEST_SKIP() << "only run as the child of the test below";
    qtWidgetApp();
    prepareMainThreadCalls();
    constexpr int kEndings = 50000;
    int ran = 0;
    std::vector<std::unique_ptr<MainThreadCall>> made;
    made.reserve(kEndings);
    for (int i = 0; i < kEndings; ++i) made.push_back(std::make_unique<MainThreadCall>(UniqueJob([&ran] { ++ran; })));
    std::atomic<bool> go{false};
    std::thread poster([&] {
        while (!go) std::this_thread::yield();
        for (std::unique_ptr<MainThreadCall>& call : made) postToMainThread(std::move(call));
    });
    // Limited to what the process holds now, and a quarter of a mebibyte; all of them wait before
    // the first is taken.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t now = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
    const rlimit limit{now + (1u << 18), now + (1u << 18)};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
    go = true;
    poster.join();
    while (ran < kEndings) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ran, kEndings);
}

// Handing a job's end to the GUI thread never fails for want of memory: endings wait in a list
// of their own, made with them. Before, each went into Qt's event queue, which grows as it takes
// them, and with 50,000 waiting under an address-space limit the program aborted.
TEST(MainThreadCalls, EndingsMadeAheadGetThroughWhereNothingCanGrow) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit leaves no room for the sanitizers' shadow memory";
#endif
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("ZELVANE_ENDINGS_CHILD", "1", 1);
        const char* args[] = {"BackgroundJobTests", "--gtest_filter=MainThreadCalls.ManyEndingsUnderALimitChild", nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(args));
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child ended with status " << status << (WIFSIGNALED(status) ? " (a signal)" : "");
}

}  // namespace
}  // namespace zelvane
