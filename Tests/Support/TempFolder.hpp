#pragma once

// Real folders for tests: a temporary folder removed with everything in it, the hostile names
// trees are made of, and child processes for what must not touch the test process (dropped
// privileges, mounts, lowered limits).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

namespace zelvane::testsupport {

// A fresh folder, readable by every user (so that an unprivileged child can reach it), removed
// with its whole content when the object goes: permissions are given back first, links are never
// followed, and the walk is iterative because test trees can be deeper than any stack.
class TempFolder final {
public:
    // Under `base`, or under $TMPDIR (else /tmp) when `base` is empty or not a folder.
    explicit TempFolder(std::string_view prefix = "zelvane-test", std::string_view base = {});
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::filesystem::path fsPath() const { return path_; }
    std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

    // Removes `path` and everything below it the same way (for trees a test takes away itself).
    static void removeTree(const std::string& path);

private:
    std::string path_;
};

// Names that break careless code: quotes, separators, line breaks, bytes that are not UTF-8,
// right-to-left text, combining marks, a leading dash and a name of 255 bytes.
const std::vector<std::string>& hostileNames();

// Runs `body` in a forked child and returns its exit status (or 128 + the signal's number).
int runInChild(const std::function<int()>& body);
// The same in a child that dropped to user and group 65534 first (when running as root).
int runUnprivileged(const std::function<int()>& body);
bool runningAsRoot();

// The test running now, run again by a test program of its own (this one, filtered to the test)
// inside a user namespace of its own, where it is root and may lower the limits kept per user
// namespace without touching the machine's: inside, `inOwnUserNamespace()` is true and the test
// does its work. Returns the child's exit status, or -1 where the machine allows no user
// namespaces (the test then skips). The child's output goes to this one's.
int rerunInOwnUserNamespace();
bool inOwnUserNamespace();
// At the top of a test body: outside such a namespace, runs the test in one and returns (skipped
// where the machine allows none); inside, goes on.
#define ZELVANE_RUN_IN_OWN_USER_NAMESPACE()                                                              \
    if (!::zelvane::testsupport::inOwnUserNamespace()) {                                                 \
        const int ownNamespaceStatus = ::zelvane::testsupport::rerunInOwnUserNamespace();                \
        if (ownNamespaceStatus < 0) GTEST_SKIP() << "no user namespaces here: the test needs one of its own"; \
        EXPECT_EQ(ownNamespaceStatus, 0) << "the test inside its user namespace failed";                 \
        return;                                                                                          \
    }
// Inside such a namespace: the inotify watches its users may hold, each
// (/proc/sys/user/max_inotify_watches). False when the kernel refuses.
bool setNamespaceWatchCap(size_t watches);

// A path to `program` (the application, or a test program of this build) that user `uid` (with
// group `uid` and no other groups) can start with everything it loads: the program itself when
// every folder on its way and on the way to the application's bundle lets that user through, else
// `runnableCopyOf(program)`. A checkout under /root is closed to other users, so a child that drops
// privileges would fail to start it or to load its libraries. Empty when neither works, with the
// reason in `why`.
std::string programRunnableBy(unsigned uid, const std::string& program, std::string* why = nullptr);
// A copy of `program` that user `uid` can start, in a folder of its own under $TMPDIR (or /tmp)
// that lasts as long as the test process: the application's whole bundle (the program, its shared
// libraries in lib/, its prompt and string tables in Resources/), and a test program at the same
// place relative to the bundle as in the build, for each finds its libraries by a path relative to
// itself. Empty when it cannot be made there, with the reason in `why`.
std::string runnableCopyOf(unsigned uid, const std::string& program, std::string* why = nullptr);

// Points the sanitizer options of this process's environment (ASAN_OPTIONS, LSAN_OPTIONS,
// TSAN_OPTIONS, UBSAN_OPTIONS) at suppression files that user `uid` can read: a file it cannot
// (the checkout's own, under /root) is replaced by a copy in a folder every user can enter, made
// once for the test process. A program started by a child that dropped to `uid` reads these files
// first thing and stops at once when it cannot. Call it before the fork; this process has read its
// own files already.
void shareSanitizerSuppressionsWith(unsigned uid);

// `source` shown at `at` (an existing folder) through bindfs, mounted for user 65534 without
// allow_other, as another user's sshfs, rclone or document portal is: the kernel refuses every
// other user at its root, root included (statx gives EACCES). Unmounted when the object goes;
// `mounted()` is false, with the reason in `whyNot()`, where it cannot be made (not root, no
// bindfs, no FUSE).
class ForeignFuseMount final {
public:
    ForeignFuseMount(const std::string& source, const std::string& at);
    ~ForeignFuseMount();
    ForeignFuseMount(const ForeignFuseMount&) = delete;
    ForeignFuseMount& operator=(const ForeignFuseMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }

private:
    std::string at_;
    std::string whyNot_;
    bool mounted_ = false;
};

// `source` shown at `at` (an existing folder) through bindfs, served by a program of this object's
// that it can stop and resume: stopped, it is an sshfs or rclone mount whose server or program no
// longer answers, and every call that reaches the file system waits inside the kernel until it is
// resumed. `stop()` is SIGSTOP, `resume()` SIGCONT. When the object goes, the program is resumed,
// the mount detached and the program ended, so that a failing test never leaves a mount that
// hangs whatever walks the temporary folder; if the test process dies, the program is killed with
// it (then the mount answers "Transport endpoint is not connected"). `mounted()` is false, with the
// reason in `whyNot()`, where it cannot be made (not root, no bindfs, no FUSE). With `uncached`
// the kernel keeps none of its attributes and names for a moment, as it does by default, so that
// every look at it, down to a path's lookup, waits for the program while it is stopped.
class StoppableFuseMount final {
public:
    StoppableFuseMount(const std::string& source, const std::string& at, bool uncached = false);
    ~StoppableFuseMount();
    StoppableFuseMount(const StoppableFuseMount&) = delete;
    StoppableFuseMount& operator=(const StoppableFuseMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    // Returns once the program is stopped.
    void stop();
    void resume();
    // Ends the mount at once, as a killed sshfs does: every waiting call fails (ENOTCONN).
    void kill();
    int pid() const { return pid_; }

private:
    std::string at_;
    std::string whyNot_;
    int pid_ = -1;
    bool mounted_ = false;
};

// How many threads of this process carry `name` (what the program named them when it started
// them): a test waits for those that asked a stopped mount to end once it answers again.
int threadsNamed(const std::string& name);

// Guards a test that stops a mount: when the test has not let it go within `limit`, it resumes
// the mount and says so (`fired()`), so that a thread stuck on the mount (the GUI thread, say)
// gets going again and the test ends with a failure instead of hanging. Declare it after the
// mount, so that it goes first.
class StoppedMountWatchdog final {
public:
    StoppedMountWatchdog(StoppableFuseMount& mount, std::chrono::seconds limit);
    ~StoppedMountWatchdog();
    StoppedMountWatchdog(const StoppedMountWatchdog&) = delete;
    StoppedMountWatchdog& operator=(const StoppedMountWatchdog&) = delete;

    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};
// How many threads of process `pid` (0: this one) wait inside the kernel for a FUSE program to
// answer (those named `named` alone, when given): the barrier of a test that must not wait for them.
int threadsWaitingOnFuse(int pid = 0, std::string_view named = {});

}  // namespace zelvane::testsupport
