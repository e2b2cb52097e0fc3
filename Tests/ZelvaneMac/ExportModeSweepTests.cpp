// The export mode itself, started as a script starts it, with a library preloaded that fails one
// of its allocations, counted from the scan's first look at the folder, or refuses its thread
// starts after a number of them (Tests/Support/FailureShim.cpp, nothing of it in the program):
// every run ends with code 0 and the files of a clean run, or with code 2, exactly one line on
// standard error and the earlier file at the path of every output it did not finish, nothing
// else left beside them; never a signal, never a hang.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FileContents.hpp"
#include "ProgramEnvironment.hpp"
#include "TempFolder.hpp"

namespace zelvane {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// A run that takes longer than this is taken for a hang (the sanitizers' build included).
constexpr auto kLongestRun = std::chrono::seconds(120);

struct Ended {
    int status = -1;  // the exit code, or 128 + the signal's number
    bool hung = false;
    std::string err;
};

// Runs the program with a session of its own below `home` (its settings in `home`/config) and
// these environment entries over the test's own, without any display, standard output thrown
// away; on one processor when `oneProcessor` (every pool and crew then has one worker, so that
// the allocations come in the same order every time).
Ended runProgram(const std::vector<std::string>& args, const std::string& home, const std::vector<std::string>& extra,
                 bool oneProcessor) {
    std::vector<std::string> env = testsupport::withOwnSession(testsupport::currentEnvironment(), home);
    std::string asan = "ASAN_OPTIONS=";
    std::vector<std::string> names = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    for (const std::string& entry : env) {
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) asan = entry + ":";
        if (entry.rfind("ZELVANE_SHIM_", 0) == 0) names.push_back(entry.substr(0, entry.find('=')));
    }
    // The shim comes first, before the sanitizer's runtime the program brings.
    std::vector<std::string> entries = {asan + "verify_asan_link_order=0", std::string("LD_PRELOAD=") + ZELVANE_FAILURE_SHIM};
    entries.insert(entries.end(), extra.begin(), extra.end());
    env = testsupport::withVariables(env, names, entries);
    std::vector<std::string> argv = {ZELVANE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());

    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(errPipe[1], 2);
        if (oneProcessor) {
            cpu_set_t set;
            CPU_ZERO(&set);
            if (::sched_getaffinity(0, sizeof set, &set) == 0)
                for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                    if (CPU_ISSET(cpu, &set)) {
                        CPU_ZERO(&set);
                        CPU_SET(cpu, &set);
                        ::sched_setaffinity(0, sizeof set, &set);
                        break;
                    }
        }
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        ::execve(a[0], a.data(), e.data());
        ::_exit(121);
    }
    ::close(errPipe[1]);
    Ended r;
    const auto deadline = std::chrono::steady_clock::now() + kLongestRun;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{errPipe[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) == 0) {
            r.hung = true;
            ::kill(child, SIGKILL);
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(errPipe[0], buf, sizeof buf);
        if (n <= 0) break;
        r.err.append(buf, size_t(n));
    }
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// The shim's counts of one run, read from the file it keeps them in.
struct Counts {
    uint64_t allocations = 0;
    uint64_t threadStarts = 0;
    bool failed = false;
};

class CountsFile {
public:
    explicit CountsFile(std::string path) : path_(std::move(path)) { reset(); }
    void reset() const { writeFile(path_, std::string(4096, '\0')); }
    Counts read() const {
        const std::string bytes = readFile(path_);
        uint64_t v[3] = {};
        if (bytes.size() >= sizeof v) std::memcpy(v, bytes.data(), sizeof v);
        return {v[0], v[1], v[2] != 0};
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A folder of 40 folders with files of a dozen types; with `links`, a file hard-linked from two
// other folders (which of the links counts the blocks is the first met: with several workers the
// folders' allocated sizes, and so the order by size, differ from run to run).
void writeTree(const std::string& root, bool links) {
    const char* types[] = {"txt", "jpg", "png", "mp3", "pdf", "doc", "csv", "zip", "log", "dat", "bin", "c"};
    for (int d = 0; d < 8; ++d)
        for (int s = 0; s < 5; ++s)
            for (int f = 0; f < 6; ++f)
                writeFile(root + "/d" + std::to_string(d) + "/s" + std::to_string(s) + "/f" + std::to_string(f) + "." +
                              types[(d + s + f) % 12],
                          int64_t(100 * (d + 1) + 37 * s + f));
    writeFile(root + "/d0/s0/shared.bin", 30000);
    if (!links) return;
    ::link((root + "/d0/s0/shared.bin").c_str(), (root + "/d3/s2/shared again.bin").c_str());
    ::link((root + "/d0/s0/shared.bin").c_str(), (root + "/d7/s4/shared twice.bin").c_str());
}

class ExportModeSweep : public ::testing::Test {
protected:
    testsupport::TempFolder dir{"zelvane-sweep"};
    const std::string tree = dir / "tree";
    const std::string out = dir / "out";
    const std::vector<std::string> outputs = {out + "/tree.tsv", out + "/types.csv", out + "/map.png"};
    CountsFile counts{dir / "counts"};
    std::vector<std::string> clean;  // the outputs of a clean run

    void SetUp() override { testsupport::makeFolder(out); }

    std::vector<std::string> args() const {
        return {tree, "--export=" + outputs[0], "--exportfiletypes=" + outputs[1], "--treemapimagefile=" + outputs[2],
                "--exportdrivecapacity=0", "--exportsplitfilename=1", "--exportalldates=1", "--exportallsizes=1",
                "--exportpercentofparent=1", "--sortby=1", "--filterexclude=d6", "--treemapimagewidth=480",
                "--treemapimageheight=300"};
    }
    std::vector<std::string> environment(std::vector<std::string> more) const {
        more.push_back("ZELVANE_SHIM_COUNTS=" + counts.path());
        return more;
    }
    Ended run(const std::vector<std::string>& arguments, const std::vector<std::string>& env, bool oneProcessor) const {
        return runProgram(arguments, dir.path(), env, oneProcessor);
    }
    std::vector<std::string> earlier() const {
        std::vector<std::string> e;
        for (const std::string& path : outputs) e.push_back("an earlier " + fs::path(path).filename().string() + "\n");
        return e;
    }

    // One run: earlier files at the outputs' paths, the program, what it left. `what` names the case.
    void check(const std::string& what, const Ended& e, bool failed) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(e.hung) << "the program did not end";
        ASSERT_TRUE(e.status == 0 || e.status == 2) << "ended with " << e.status << "; standard error:\n" << e.err;
        const auto before = earlier();
        if (e.status == 0) {
            EXPECT_EQ(e.err, "") << "a successful run said something";
            for (size_t i = 0; i < outputs.size(); ++i) EXPECT_TRUE(readFile(outputs[i]) == clean[i]) << outputs[i] << " differs from the clean run's";
        } else {
            EXPECT_TRUE(failed) << "a run that met no failure failed: " << e.err;
            EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
            EXPECT_TRUE(e.err.rfind("ZelvaneMac: ", 0) == 0 && e.err.back() == '\n') << e.err;
            for (size_t i = 0; i < outputs.size(); ++i) {
                const std::string now = readFile(outputs[i]);
                EXPECT_TRUE(now == before[i] || now == clean[i]) << outputs[i] << " is neither the earlier file nor complete";
            }
        }
        std::vector<std::string> names = testsupport::namesIn(out);
        std::vector<std::string> expected = {"map.png", "tree.tsv", "types.csv"};
        EXPECT_EQ(names, expected) << "something was left beside the outputs";
    }
    // The first listing of a fresh folder moves its access date, which the outputs carry: once
    // every folder was listed, every later run reads the same dates, however slow the build.
    void settleAccessDates() const {
        for (const auto& entry : fs::recursive_directory_iterator(tree)) (void)entry;
    }
    void putEarlierFiles() const {
        const auto e = earlier();
        for (size_t i = 0; i < outputs.size(); ++i) writeFile(outputs[i], e[i]);
    }
};

// Every allocation from the scan's first open of the folder to the end (the program's start-up
// before the scan is the same in every run); in the sanitizers' build, where a run takes seconds,
// 45 of them evenly spread.
TEST_F(ExportModeSweep, EveryRunWithAnAllocationFailedEndsWithCodeZeroOrTwoAndOneLine) {
    const auto start = std::chrono::steady_clock::now();
    writeTree(tree, true);
    settleAccessDates();
    counts.reset();
    const Ended first = run(args(), environment({"ZELVANE_SHIM_ARM_PATH=" + tree}), true);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(first.err, "");
    for (const std::string& path : outputs) clean.push_back(readFile(path));
    const uint64_t total = counts.read().allocations;
    ASSERT_GT(total, 100u) << "the shim counted nothing: is it preloaded?";

#if defined(__SANITIZE_ADDRESS__)
    constexpr uint64_t kMostRuns = 45;
#else
    constexpr uint64_t kMostRuns = 0;
#endif
    const uint64_t stride = kMostRuns == 0 ? 1 : (total + kMostRuns - 1) / kMostRuns;
    std::vector<uint64_t> cases;
    for (uint64_t n = 1; n < total; n += stride) cases.push_back(n);
    cases.push_back(total);
    cases.push_back(total + 1);  // past the last: nothing fails
    uint64_t runs = 0, failures = 0;
    for (const uint64_t n : cases) {
        putEarlierFiles();
        counts.reset();
        const Ended e = run(args(), environment({"ZELVANE_SHIM_ARM_PATH=" + tree, "ZELVANE_SHIM_FAIL_NTH=" + std::to_string(n)}), true);
        check("allocation " + std::to_string(n) + " of " + std::to_string(total) + " failed", e, counts.read().failed);
        ++runs;
        failures += e.status == 2;
        if (HasFailure()) break;
    }
    const std::string sampled = stride > 1 ? " (one case in " + std::to_string(stride) + ")" : "";
    std::printf("[ sweep    ] the export mode: %llu allocations from the scan on; %llu runs%s: %llu ended with code 2 "
                "and one line (%.1f s)\n",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(runs), sampled.c_str(),
                static_cast<unsigned long long>(failures),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Every thread start refused in turn, with as many workers as the machine gives: the threads
// there are do the work, or the run fails with its line. (The threads of Qt's own pool, which its
// painting starts, are left alone: when one cannot start, Qt's fills wait for good.)
TEST_F(ExportModeSweep, EveryRunWithThreadStartsRefusedEndsWithCodeZeroOrTwoAndOneLine) {
    const auto start = std::chrono::steady_clock::now();
    writeTree(tree, false);
    settleAccessDates();
    counts.reset();
    const Ended first = run(args(), environment({}), false);
    ASSERT_EQ(first.status, 0) << first.err;
    for (const std::string& path : outputs) clean.push_back(readFile(path));
    const uint64_t starts = counts.read().threadStarts;
    ASSERT_GT(starts, 0u) << "the shim counted no thread: is it preloaded?";
    uint64_t failures = 0;
    for (uint64_t k = 0; k <= starts; ++k) {
        putEarlierFiles();
        counts.reset();
        const Ended e = run(args(), environment({"ZELVANE_SHIM_THREADS=" + std::to_string(k)}), false);
        check("thread starts refused after " + std::to_string(k), e, k < starts);
        failures += e.status == 2;
        if (HasFailure()) break;
    }
    std::printf("[ sweep    ] the export mode: %llu thread starts; %llu runs: %llu ended with code 2 and one line (%.1f s)\n",
                static_cast<unsigned long long>(starts), static_cast<unsigned long long>(starts + 1),
                static_cast<unsigned long long>(failures),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The window asked for, with an allocation of the program's failed while the window is made
// (counted from the first look at the settings folder, before the application reads its
// settings): the program ends with code 2 and its one line, where the C++ runtime aborted it.
TEST_F(ExportModeSweep, AWindowThatRunsOutOfMemoryAsItStartsEndsWithOneLine) {
    writeTree(tree, false);
    const std::string line =
        "ZelvaneMac: cannot open a window: there is not enough memory (Cannot allocate memory); its limits on "
        "processes or memory (ulimit -u, ulimit -v) are set too low\n";
    for (const uint64_t n : {1, 20, 300}) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
        counts.reset();
        const Ended e = run({tree}, environment({"QT_QPA_PLATFORM=offscreen", "ZELVANE_SHIM_ARM_PATH=" + dir / "config",
                                                 "ZELVANE_SHIM_FAIL_NTH=" + std::to_string(n)}),
                            false);
        ASSERT_FALSE(e.hung) << "the program did not end";
        EXPECT_TRUE(counts.read().failed);
        EXPECT_EQ(e.status, 2) << e.err;
        // Only the platform's note of a missing runtime folder may come first.
        EXPECT_TRUE(e.err.size() >= line.size() && e.err.compare(e.err.size() - line.size(), line.size(), line) == 0)
            << e.err;
        EXPECT_EQ(e.err.find("terminate called"), std::string::npos) << e.err;
    }
}

}  // namespace
}  // namespace zelvane
