/*
 * Runs one job again and again while one of its allocations fails, or while thread starts are
 * refused after a number of them, and checks that each run either ends with the documented failure
 * (an empty JobRun) or gives the clean run's result. Each sweep makes a warm run, a counted clean
 * run, the failing runs and a last clean run, each wrapped in the options' beforeEachRun and
 * afterEachRun hooks. A HangWatch stops the program when any run overruns. strideFor thins the
 * cases to at most mostRuns, while keeping the first and last.
 */
#include "FailureSweeps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "AllocationFailures.hpp"
#include "Platform/JobRunner.hpp"

namespace zelvane::testsupport {
namespace {

// A run that takes longer than this is taken for a hang: the program stops, naming the case,
// rather than leave the test to the runner's timeout without a word of which case it was.
constexpr auto kLongestRun = std::chrono::minutes(3);

// Watches the runs of one sweep from a thread of its own, made before anything is armed (it
// allocates nothing while it waits, and is no thread of the program's own, so no refusal meets it).
class HangWatch final {
public:
    // The thread is the last member declared, so the mutex, the condition and the counters are
    // built before watch() can read them.
    HangWatch() : thread_([this] { watch(); }) {}
    // done_ is set under the lock before notifying, so watch() cannot miss it between its test and
    // its wait; the join comes before the members it reads are destroyed.
    ~HangWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

    // A run starts; `label` must outlive it (it is read if the run hangs).
    void starting(const char* what, uint64_t n) {
        std::lock_guard lock(mutex_);
        what_ = what;
        n_ = n;
        // Each run gets its own deadline, counted from its start.
        deadline_ = std::chrono::steady_clock::now() + kLongestRun;
        ++runs_;
        changed_.notify_all();
    }
    void finished() {
        std::lock_guard lock(mutex_);
        ++ends_;
    }

private:
    // Idles while no run is open; otherwise waits for the open run until its deadline, and gives
    // up on it early if a later run has started or the watch is ending.
    void watch() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (done_) return;
            if (runs_ == ends_) {
                changed_.wait(lock);
                continue;
            }
            const uint64_t run = runs_;
            // wait_until with a predicate returns false only when the deadline passed with the
            // predicate still false. For example, with runs_ 3 and ends_ 2 it waits for ends_ to
            // reach 3; a false result means run 3 is still going and the program aborts.
            if (changed_.wait_until(lock, deadline_, [&] { return done_ || ends_ >= run || runs_ != run; })) continue;
            std::fprintf(stderr, "sweep of %s: the run with case %llu has not ended after %lld s; stopping\n", what_,
                         static_cast<unsigned long long>(n_),
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kLongestRun).count()));
            std::fflush(stderr);
            std::abort();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const char* what_ = "";
    uint64_t n_ = 0;
    uint64_t runs_ = 0;
    uint64_t ends_ = 0;
    bool done_ = false;
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

// The cases a sweep runs: every one, or every k-th when they do not fit (the first and last always).
uint64_t strideFor(uint64_t cases, uint64_t mostRuns) {
    // A mostRuns of 0 means no limit. For example, 1000 cases with mostRuns 300 give (1000 + 299)
    // / 300 = 4, so one case in four runs.
    if (mostRuns == 0 || cases <= mostRuns) return 1;
    return (cases + mostRuns - 1) / mostRuns;
}

void report(const std::string& what, const char* kind, const SweepCounts& c, uint64_t stride,
            std::chrono::steady_clock::duration took) {
    const double seconds = std::chrono::duration<double>(took).count();
    std::printf("[ sweep    ] %s: %llu %s in a clean run; %llu runs%s: %llu ended with the documented failure, %llu "
                "with the clean result (%.1f s)\n",
                what.c_str(), static_cast<unsigned long long>(c.cases), kind, static_cast<unsigned long long>(c.runs),
                stride > 1 ? (" (one case in " + std::to_string(stride) + ")").c_str() : "",
                static_cast<unsigned long long>(c.failures), static_cast<unsigned long long>(c.sameResult), seconds);
    std::fflush(stdout);
}

}  // namespace

// Disarms the harness. The count made so far is kept, and later allocations are neither counted
// nor failed.
void jobEnded() noexcept { AllocationFailures::disarm(); }

SweepCounts sweepAllocationFailures(const std::string& what, const std::function<JobRun()>& run,
                                    const SweepOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    SweepCounts counts;
    // Without the replaced operator new, nothing would be counted and every sweep would find no
    // cases.
    EXPECT_TRUE(AllocationFailures::linked());
    HangWatch hangs;
    const auto checkAfter = [&] {
        if (options.afterEachRun) options.afterEachRun();
    };
    const auto prepare = [&] {
        if (options.beforeEachRun) options.beforeEachRun();
    };

    // The first run makes what a process makes once (thread-local buffers, tables of the
    // system's); the second is the one every failed run is held against.
    prepare();
    hangs.starting(what.c_str(), 0);
    // Uncounted, so allocations a process makes only once do not enter the clean count.
    const JobRun warm = run();
    hangs.finished();
    checkAfter();
    JobRun clean;
    {
        prepare();
    hangs.starting(what.c_str(), 0);
        const ArmedAllocations counting;
        clean = run();
        // Read before the disarm, which ends the counting; the guard's destructor disarms once
        // more on the way out.
        counts.cases = AllocationFailures::counted();
        AllocationFailures::disarm();
        hangs.finished();
    }
    checkAfter();
    EXPECT_TRUE(warm.has_value()) << what << ": the clean run failed";
    EXPECT_TRUE(clean.has_value()) << what << ": the clean run failed";
    EXPECT_EQ(warm, clean) << what << ": two clean runs differ";
    // With no clean result, there is nothing to hold the failed runs against.
    if (!clean || ::testing::Test::HasFatalFailure()) return counts;

    const uint64_t stride = strideFor(counts.cases, options.mostRuns);
    // n steps by stride, but a step that would pass the last case lands on it exactly. For
    // example, 10 cases with stride 4 give 1, 5, 9, 10 and then 14, which normally is not reached
    // and ends the loop.
    for (uint64_t n = 1;; n = (n + stride > counts.cases && n < counts.cases) ? counts.cases : n + stride) {
        SCOPED_TRACE(what + ", allocation " + std::to_string(n) + " failed");
        JobRun result;
        bool reached = false;
        {
            prepare();
            hangs.starting(what.c_str(), n);
            const ArmedAllocations failing(n);
            result = run();
            reached = AllocationFailures::failedOne();
            AllocationFailures::disarm();
            hangs.finished();
        }
        checkAfter();
        // The chosen allocation never came, so n lies past this run's last allocation.
        if (!reached) {
            // Past the last allocation of this run: the job must have run to its end.
            EXPECT_EQ(result, clean) << "a run without a failed allocation differs from the clean run";
            break;
        }
        ++counts.runs;
        if (!result) {
            ++counts.failures;
        } else {
            ++counts.sameResult;
            EXPECT_EQ(*result, *clean) << "a run that met the failure claims a result other than the clean one";
        }
        if (::testing::Test::HasFailure()) break;  // one case is enough to read; the rest would repeat it
        // Stops runs whose allocations keep growing, where the chosen one would always be reached
        // and the loop would never end.
        if (n > 4 * counts.cases + 1000) {
            ADD_FAILURE() << "the runs keep allocating far past the clean run's count";
            break;
        }
    }

    prepare();
    hangs.starting(what.c_str(), 0);
    const JobRun after = run();
    hangs.finished();
    checkAfter();
    EXPECT_EQ(after, clean) << what << ": a clean run after the sweep differs from the one before";
    report(what, "allocations", counts, stride, std::chrono::steady_clock::now() - started);
    return counts;
}

SweepCounts sweepThreadRefusals(const std::string& what, const std::function<JobRun()>& run,
                                const SweepOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    SweepCounts counts;
    HangWatch hangs;
    const auto checkAfter = [&] {
        if (options.afterEachRun) options.afterEachRun();
    };
    const auto prepare = [&] {
        if (options.beforeEachRun) options.beforeEachRun();
    };
    struct Unrefused {
        // Lifts the refusal on every way out, including an assertion's early return.
        ~Unrefused() { refuseThreadStartsAfter(std::nullopt); }
    } unrefusedOnEveryWayOut;

    prepare();
    hangs.starting(what.c_str(), 0);
    (void)run();
    hangs.finished();
    checkAfter();
    // The difference from this value gives the number of thread starts the clean run made.
    const size_t before = threadStartsSoFar();
    prepare();
    hangs.starting(what.c_str(), 0);
    const JobRun clean = run();
    hangs.finished();
    counts.cases = threadStartsSoFar() - before;
    checkAfter();
    EXPECT_TRUE(clean.has_value()) << what << ": the clean run failed";
    if (!clean || ::testing::Test::HasFatalFailure()) return counts;

    // Counted over cases + 1, because k runs from 0 through cases inclusive.
    const uint64_t stride = strideFor(counts.cases + 1, options.mostRuns);
    // k = 0 refuses every start of the run; the last k equals the clean count. The jump to the
    // last case works as in the allocation sweep.
    for (uint64_t k = 0; k <= counts.cases; k = (k + stride > counts.cases && k < counts.cases) ? counts.cases : k + stride) {
        SCOPED_TRACE(what + ", thread starts refused after " + std::to_string(k));
        prepare();
        hangs.starting(what.c_str(), k);
        refuseThreadStartsAfter(k);
        const JobRun result = run();
        refuseThreadStartsAfter(std::nullopt);
        hangs.finished();
        checkAfter();
        ++counts.runs;
        if (!result) {
            ++counts.failures;
        } else {
            ++counts.sameResult;
            EXPECT_EQ(*result, *clean) << "a run with fewer threads gives another result";
        }
        if (::testing::Test::HasFailure()) break;
        // Stops here because k == cases refuses no start the clean run made, so any later k would
        // add nothing.
        if (k == counts.cases) break;
    }

    prepare();
    hangs.starting(what.c_str(), 0);
    const JobRun after = run();
    hangs.finished();
    checkAfter();
    EXPECT_EQ(after, clean) << what << ": a clean run after the sweep differs from the one before";
    report(what, "thread starts", counts, stride, std::chrono::steady_clock::now() - started);
    return counts;
}

// Keeps the whole process to the lowest-numbered processor in its current affinity. If the
// affinity cannot be read, it returns without changing anything.
OneProcessor::OneProcessor() {
    CPU_ZERO(&saved_);
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &saved_)) continue;
        CPU_SET(cpu, &one);
        break;
    }
    // The saved set is put back only when narrowing it succeeded.
    restore_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
    EXPECT_TRUE(restore_) << "the process could not be kept to one processor";
}

OneProcessor::~OneProcessor() {
    if (restore_) ::sched_setaffinity(0, sizeof saved_, &saved_);
}

}  // namespace zelvane::testsupport
