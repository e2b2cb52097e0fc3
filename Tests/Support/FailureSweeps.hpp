#pragma once

// The sweeps that prove a job's failure paths: the job run once clean, then once for every
// allocation it makes with that allocation failed, and once for every thread it starts with
// that start refused. Every run must end with the job's documented failure or with exactly the
// clean result; a run that hangs stops the program with the case named. Linked only into the
// sweep programs, with the allocation-failure harness.

#include <sched.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zelvane::testsupport {

// Whether this program was built with a sanitizer, which makes every run several times slower:
// sweeps whose runs take long sample their cases there (`inSanitizerBuilds`).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// `runs` in a sanitizer build, every case otherwise: for SweepOptions::mostRuns.
constexpr uint64_t inSanitizerBuilds(uint64_t runs) { return kSanitizerBuild ? runs : 0; }

// One run of a job: its documented failure (nothing), or a description of its result, equal to
// another run's description exactly when the two results are equal (trees node for node, rows,
// bytes).
using JobRun = std::optional<std::string>;

struct SweepCounts {
    uint64_t cases = 0;       // allocations (or thread starts) of the clean run
    uint64_t runs = 0;        // runs with one of them failed
    uint64_t failures = 0;    // runs that ended with the documented failure
    uint64_t sameResult = 0;  // runs that did the work anyway and gave the clean result
};

struct SweepOptions {
    // At most this many runs: with more cases than that, every k-th case is run (k the smallest
    // that fits), the first and the last always. 0: every case.
    uint64_t mostRuns = 0;
    // Checks what a run may not leave behind (descriptors, files, changed shared state): called
    // after every run, the clean ones included, with the harness disarmed.
    std::function<void()> afterEachRun;
    // Puts back what every run starts from, before the harness is armed for it.
    std::function<void()> beforeEachRun;
};

// Every case, `check` after every run and `prepare` before each.
inline SweepOptions checkedRuns(std::function<void()> check, std::function<void()> prepare = {}) {
    SweepOptions o;
    o.afterEachRun = std::move(check);
    o.beforeEachRun = std::move(prepare);
    return o;
}

// Ends the job's part of a run: what the run does after it (describing the result, reading the
// files it wrote) is neither counted nor failed. Thread starts stay refused until the run ends.
void jobEnded() noexcept;

// Runs `run` clean (twice: the first warms what is made once per process), then with its
// 1st, 2nd, ... allocation failed, until a run no longer reaches the allocation chosen; at the
// end clean again. Failures of the test are reported through GoogleTest, naming the case; the
// counts are printed and returned.
SweepCounts sweepAllocationFailures(const std::string& what, const std::function<JobRun()>& run,
                                    const SweepOptions& options = {});

// Runs `run` clean to count its thread starts, then with every start refused after the first
// 0, 1, ... of them, and clean again at the end. The same checks as above.
SweepCounts sweepThreadRefusals(const std::string& what, const std::function<JobRun()>& run,
                                const SweepOptions& options = {});

// The process runs on one processor while this lives: every pool, crew and parallel loop sized
// by the processors then has one worker, so that a job's allocations come in the same order in
// every run.
class OneProcessor final {
public:
    OneProcessor();
    ~OneProcessor();
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t saved_;
    bool restore_ = false;
};

}  // namespace zelvane::testsupport
