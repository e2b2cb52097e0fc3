/*
 * Provides the file-system and process fixtures the tests run against. It makes and removes
 * temporary folders, runs code in forked or unprivileged children, and reruns the current test
 * inside a user namespace of its own. It prepares copies of build programs and sanitizer
 * suppression files that another user can reach. It mounts folders through bindfs, either for a
 * foreign owner or as a foreground server that can be stopped, resumed and killed. It also counts
 * this process's threads by name, or those blocked on a FUSE answer, through /proc.
 */
#include "TempFolder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <stdexcept>
#include <thread>
#include <utility>

namespace zelvane::testsupport {
namespace {

// An empty path counts as no folder.
bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Falls back from `base` to TMPDIR, then to /tmp, when the choice is not an existing folder.
// mkdtemp creates the folder as 0700, and the chmod to 0755 lets other users enter it, which
// runnableCopyOf relies on. On failure it throws before path_ is set.
TempFolder::TempFolder(std::string_view prefix, std::string_view base) {
    std::string parent(base);
    if (!isFolder(parent)) {
        const char* tmp = std::getenv("TMPDIR");
        parent = tmp && isFolder(tmp) ? tmp : "/tmp";
    }
    std::string templ = parent + "/" + std::string(prefix) + "-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed under " + parent);
    path_ = std::move(templ);
    ::chmod(path_.c_str(), 0755);
}

TempFolder::~TempFolder() { removeTree(path_); }

void TempFolder::removeTree(const std::string& root) {
    // Each folder is visited twice: first to open it up and queue its entries, then (once they
    // are gone) to remove it.
    std::vector<std::pair<std::string, bool>> stack{{root, false}};
    while (!stack.empty()) {
        // lstat is used, so a symbolic link is unlinked as a link and its target is never entered;
        // a path that is already gone is skipped.
        auto [path, emptied] = std::move(stack.back());
        stack.pop_back();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlink(path.c_str());
            continue;
        }
        if (emptied) {
            ::rmdir(path.c_str());
            continue;
        }
        ::chmod(path.c_str(), 0700);
        // This is pushed before its entries, so the stack pops it only after all of them are
        // handled. If opendir fails, the rmdir later simply fails on a folder that is not empty.
        stack.emplace_back(path, true);
        if (DIR* d = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string_view name = e->d_name;
                if (name == "." || name == "..") continue;
                stack.emplace_back(path + "/" + std::string(name), false);
            }
            ::closedir(d);
        }
    }
}

const std::vector<std::string>& hostileNames() {
    static const std::vector<std::string> names = {
        "say \"hi\", friend",        // quotes and a comma
        "line\nbreak\tand tab",      // control characters
        "bad-\xff\xfe-utf8",         // bytes that are not UTF-8
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt",  // right-to-left text
        "Cafe\xcc\x81 and caf\xc3\xa9",          // combining and precomposed accents
        "-starts-with-dash",
        "back\\slash and %d %t",
        std::string(255, 'n'),       // the longest name a folder may hold
    };
    return names;
}

// Flushing before fork keeps buffered output from being written by both processes. In the child,
// an exception gives 98 and _exit skips destructors and atexit handlers. The result is -1 when
// fork fails, otherwise the child's exit code, or 128 plus the signal number: a child killed by
// SIGKILL gives 137.
int runInChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int rc = 99;
        try {
            rc = body();
        } catch (...) {
            rc = 98;
        }
        std::fflush(nullptr);
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

bool runningAsRoot() { return ::geteuid() == 0; }

namespace {

// Set only in the rerun, so inOwnUserNamespace tells the two processes apart.
constexpr const char* kOwnUserNamespace = "ZELVANE_OWN_USER_NAMESPACE";

// Starts `args` with `extraEnv` before this process's environment and waits for it.
int spawnAndWait(std::vector<std::string> args, const std::vector<std::string>& extraEnv, bool quiet) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        // When quiet, the child's standard output and error go to /dev/null.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::fflush(nullptr);
    pid_t pid;
    // posix_spawnp searches PATH for argv[0] and reports failure as an error number, which is
    // folded into -1 here.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool inOwnUserNamespace() { return std::getenv(kOwnUserNamespace) != nullptr; }

// First runs `true` through unshare to check that an unprivileged user namespace with root mapped
// can be made at all, returning -1 if not. It then reruns this executable, filtered to the current
// test, as root of a new namespace with the marker variable set. It must be called from inside a
// running test, since current_test_info is dereferenced.
int rerunInOwnUserNamespace() {
    if (spawnAndWait({"unshare", "--user", "--map-root-user", "true"}, {}, true) != 0) return -1;
    char self[4096];
    // readlink does not terminate its result, so one byte is kept for the terminator.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    return spawnAndWait({"unshare", "--user", "--map-root-user", self, filter}, {std::string(kOwnUserNamespace) + "=1"},
                        false);
}

bool setNamespaceWatchCap(size_t watches) {
    std::ofstream cap("/proc/sys/user/max_inotify_watches");
    cap << watches;
    cap.close();
    // good() is read after close, so it also covers the flush of the written number.
    return cap.good();
}

ForeignFuseMount::ForeignFuseMount(const std::string& source, const std::string& at) : at_(at) {
    if (!runningAsRoot()) {
        whyNot_ = "needs root to mount for another user";
        return;
    }
    // The mount belongs to its real user; the effective one stays root, which may open the FUSE
    // device and mount. bindfs returns once the mount is in place and serves it from the
    // background.
    const pid_t child = ::fork();
    if (child == 0) {
        // Real ids become 65534 and effective and saved stay 0. Exit 126 means the ids could not
        // be changed; 127 means exec failed, which is read below as bindfs missing.
        if (::setresgid(65534, 0, 0) != 0 || ::setresuid(65534, 0, 0) != 0) ::_exit(126);
        ::execlp("bindfs", "bindfs", "--no-allow-other", source.c_str(), at.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        whyNot_ = "could not start bindfs";
        return;
    }
    if (WEXITSTATUS(status) == 127) {
        whyNot_ = "bindfs is not installed";
        return;
    }
    struct stat st {};
    // With --no-allow-other, FUSE refuses every user but the mount's owner, root included. So
    // root's stat failing with EACCES shows the mount is in place and belongs to the other user.
    mounted_ = WEXITSTATUS(status) == 0 && ::stat(at.c_str(), &st) != 0 && errno == EACCES;
    if (!mounted_) whyNot_ = "bindfs could not mount (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
}

ForeignFuseMount::~ForeignFuseMount() {
    // MNT_DETACH detaches the mount even while it is still busy.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

// Only a root child drops its ids, and the order matters: supplementary groups and gid go first,
// since after setresuid to 65534 changing groups is no longer permitted. Failure gives 97. A child
// that is not root runs `body` unchanged.
int runUnprivileged(const std::function<int()>& body) {
    return runInChild([&] {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            return 97;
        return body();
    });
}

namespace {

// Whether `uid` (its group being `uid` too) may search or run `path` and every folder above it
// (with `lastBits` the file itself is asked for those bits instead: S_IROTH to read it).
bool reachableBy(unsigned uid, const std::string& path, mode_t lastBits = S_IXOTH) {
    // Walks from `path` up to "/". For "/tmp/x/prog" it checks prog for `lastBits`, then the
    // search bit of /tmp/x, /tmp and /. Only the mode bits are consulted.
    std::string at = path;
    while (!at.empty()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0) return false;
        const mode_t other = at == path ? lastBits : S_IXOTH;
        // The owner class is shifted by 6 and the group class by 3, so S_IXOTH (01) becomes
        // S_IXUSR (0100) for a file that `uid` owns.
        const mode_t bit = st.st_uid == uid ? other << 6 : st.st_gid == uid ? other << 3 : other;
        if (!(st.st_mode & bit)) return false;
        if (at == "/") break;
        const size_t slash = at.find_last_of('/');
        // A last slash at position 0 means the parent is the root folder.
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
    return true;
}

// The build's application bundle, by the path the kernel gives a running program, and the folder
// it lies in; every program of the build lies there.
struct BuildFolders {
    std::string bundle;
    std::string build;
};
const BuildFolders& buildFolders() {
    // Resolved once per process; weakly_canonical removes "." and ".." and follows any links along
    // the part that exists.
    static const BuildFolders folders = [] {
        std::error_code error;
        const std::filesystem::path bundle = std::filesystem::weakly_canonical(ZELVANE_BUNDLE, error);
        return BuildFolders{bundle.string(), bundle.parent_path().string()};
    }();
    return folders;
}

bool isUnder(const std::string& path, const std::string& folder) {
    // A '/' is required right after the prefix, so "/build2/x" is not under "/build", and a folder
    // is not under itself.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// `from` as `to` for every user: a hard link where the file lets every user read it (and run it,
// when its owner may), else a copy that does; folders are made anew, links copied as links.
std::error_code shareTree(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto shareFile = [&](const fs::path& source, const fs::path& target) {
        struct stat st {};
        if (::stat(source.c_str(), &st) != 0) return std::error_code(errno, std::generic_category());
        const bool runs = (st.st_mode & S_IXUSR) != 0;
        // A hard link shares the inode's mode, so it is used only when others can already read the
        // file and, for a program, also run it. Otherwise the file is copied with 0755 or 0644. A
        // failed link, such as one across file systems, also falls back to a copy.
        const bool open = (st.st_mode & S_IROTH) && (!runs || (st.st_mode & S_IXOTH));
        std::error_code e;
        if (open) {
            fs::create_hard_link(source, target, e);
            if (!e) return e;
        }
        fs::copy_file(source, target, e);
        if (!e) fs::permissions(target, fs::perms(runs ? 0755 : 0644), e);
        return e;
    };
    // A `from` that is not a folder is shared as a single file, unless checking it gave an error.
    if (!fs::is_directory(from, error)) return error ? error : shareFile(from, to);
    fs::create_directories(to, error);
    if (!error) fs::permissions(to, fs::perms(0755), error);
    // Stops at the first error. Entries are placed at the same path relative to `from`, and links
    // are recreated as links rather than followed.
    for (auto it = fs::recursive_directory_iterator(from, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::path target = to / fs::relative(it->path(), from);
        if (it->is_symlink(error)) fs::copy_symlink(it->path(), target, error);
        else if (it->is_directory(error)) {
            fs::create_directory(target, error);
            if (!error) fs::permissions(target, fs::perms(0755), error);
        } else if (!error) error = shareFile(it->path(), target);
    }
    return error;
}

}  // namespace

std::string runnableCopyOf(unsigned uid, const std::string& named, std::string* why) {
    const auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return std::string();
    };
    const std::string& bundle = buildFolders().bundle;
    const std::string& build = buildFolders().build;
    std::error_code unknown;
    const std::string program = std::filesystem::weakly_canonical(named, unknown).string();
    // Only programs below the build folder are handled, since the copy keeps their path relative
    // to it.
    if (!isUnder(program, build)) return fail("the program \"" + named + "\" is not one of the build in " + build);
    // One copy of the bundle for the whole test process, with each test program beside it.
    static std::unique_ptr<TempFolder> folder;
    static std::vector<std::string> copied;
    if (!folder) {
        folder = std::make_unique<TempFolder>("zelvane-program");
        // The bundle is copied once per process, at the same path relative to the build folder. A
        // program copied beside it therefore finds the bundle where the original would. For
        // example, with build "/b", bundle "/b/App" and program "/b/t/run", the copy lies at
        // folder/t/run and the bundle at folder/App.
        if (const std::error_code e = shareTree(bundle, folder->path() + bundle.substr(build.size()))) {
            // Resetting the folder lets a later call try the copy again.
            folder.reset();
            return fail("copying " + bundle + " to a folder of its own failed: " + e.message());
        }
    }
    const std::string copy = folder->path() + program.substr(build.size());
    // Programs inside the bundle came with it, and `copied` keeps each other program from being
    // copied twice.
    if (!isUnder(program, bundle) && std::find(copied.begin(), copied.end(), program) == copied.end()) {
        std::error_code e;
        const std::filesystem::path place = std::filesystem::path(copy).parent_path();
        std::filesystem::create_directories(place, e);
        // Each folder made between the temporary folder and the copy gets 0755; the temporary
        // folder itself already has it.
        for (std::filesystem::path p = place; !e && p.string().size() > folder->path().size(); p = p.parent_path())
            std::filesystem::permissions(p, std::filesystem::perms(0755), e);
        if (!e) e = shareTree(program, copy);
        if (e) return fail("copying " + program + " to " + copy + " failed: " + e.message());
        copied.push_back(program);
    }
    // The bundle's lib folder must be reachable too. The hint is there because the temporary
    // folder's parent comes from TMPDIR.
    if (!reachableBy(uid, copy) || !reachableBy(uid, folder->path() + bundle.substr(build.size()) + "/lib"))
        return fail("user " + std::to_string(uid) + " cannot reach the copy in " + folder->path() +
                    " (set TMPDIR to a folder every user can enter)");
    return copy;
}

std::string programRunnableBy(unsigned uid, const std::string& program, std::string* why) {
    // reachableBy walks up by '/', so only absolute paths are accepted.
    if (program.empty() || program.front() != '/') {
        if (why) *why = "the program \"" + program + "\" is not named by an absolute path";
        return {};
    }
    // The program is used in place when the user can already reach it and the bundle's libraries;
    // otherwise a copy is made.
    if (reachableBy(uid, program) && reachableBy(uid, buildFolders().bundle + "/lib")) return program;
    return runnableCopyOf(uid, program, why);
}

void shareSanitizerSuppressionsWith(unsigned uid) {
    // One readable copy per file for the whole test process.
    static std::vector<std::pair<std::string, std::string>> copies;
    static std::unique_ptr<TempFolder> folder;
    const auto readableCopy = [&](const std::string& file) -> std::string {
        // A file others can already read, below searchable folders, is used as it is.
        if (reachableBy(uid, file, S_IROTH)) return file;
        for (const auto& [original, copy] : copies)
            if (original == file) return copy;
        if (!folder) folder = std::make_unique<TempFolder>("zelvane-suppressions");
        // Copies are numbered in order of first use ("0.supp", "1.supp"), and a file already
        // copied returns its earlier copy.
        const std::string copy = folder->path() + "/" + std::to_string(copies.size()) + ".supp";
        std::error_code error;
        std::filesystem::copy_file(file, copy, error);
        if (!error) std::filesystem::permissions(copy, std::filesystem::perms(0644), error);
        if (error) return file;  // the child will say what it cannot read
        copies.emplace_back(file, copy);
        return copy;
    };
    // Each sanitizer variable is rewritten in this process with setenv, so children started
    // afterwards inherit the readable paths.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        if (!value) continue;
        // Options are separated by ':' or white space; the file runs to the next separator.
        std::string options(value);
        static constexpr std::string_view key = "suppressions=";
        for (size_t at = 0; (at = options.find(key, at)) != std::string::npos;) {
            // The key counts only at the start of an option, so "xsuppressions=" is skipped.
            if (at > 0 && options[at - 1] != ':' && options[at - 1] != ' ' && options[at - 1] != '\t') {
                at += key.size();
                continue;
            }
            const size_t from = at + key.size();
            const size_t to = std::min(options.find_first_of(": \t", from), options.size());
            const std::string file = options.substr(from, to - from);
            const std::string shared = file.empty() ? file : readableCopy(file);
            options.replace(from, to - from, shared);
            // Scanning resumes after the inserted path, so a path that contains the key is not
            // scanned again.
            at = from + shared.size();
        }
        ::setenv(name, options.c_str(), 1);
    }
}

namespace {

// Whether `at` is a mount point, as this process's mount table lists it (the table escapes
// spaces, tabs, newlines and backslashes as octal).
bool listedAsMountPoint(const std::string& at) {
    std::string escaped;
    for (char c : at) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char code[5];
            // The path is escaped the way mountinfo escapes it: a space becomes "\040".
            std::snprintf(code, sizeof code, "\\%03o", unsigned(static_cast<unsigned char>(c)));
            escaped += code;
        } else {
            escaped += c;
        }
    }
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        // id parent major:minor root mount-point ...
        size_t field = 0, pos = 0;
        // Skips four spaces to reach the fifth field, the mount point.
        for (; field < 4 && pos != std::string::npos; ++field) pos = line.find(' ', pos + 1);
        if (pos == std::string::npos) continue;
        const size_t end = line.find(' ', pos + 1);
        if (line.compare(pos + 1, end - pos - 1, escaped) == 0) return true;
    }
    return false;
}

}  // namespace

// Forks a child that runs bindfs in the foreground, so the child's pid is the process that answers
// calls into the mount and can be stopped or killed.
StoppableFuseMount::StoppableFuseMount(const std::string& source, const std::string& at, bool uncached) : at_(at) {
    if (!runningAsRoot()) {
        whyNot_ = "needs root to mount";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot_ = "no FUSE device";
        return;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        whyNot_ = "could not fork";
        return;
    }
    if (child == 0) {
        // Serves in the foreground, so that this is the process that answers, and dies with the
        // test (a stopped process still takes SIGKILL).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the child is already reparented and exits
        // with 125.
        if (::getppid() != parent) ::_exit(125);
        // The zero timeouts keep the kernel from answering lookups and attributes from its cache,
        // so each call reaches bindfs.
        if (uncached)
            ::execlp("bindfs", "bindfs", "-f", "-o", "attr_timeout=0,entry_timeout=0,negative_timeout=0", source.c_str(),
                     at.c_str(), static_cast<char*>(nullptr));
        else
            ::execlp("bindfs", "bindfs", "-f", source.c_str(), at.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = child;
    // bindfs mounts before it serves; the mount table says when.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 5 ms for up to 20 s. If the child exits first, exit code 127 means bindfs could
    // not be executed.
    while (std::chrono::steady_clock::now() < deadline) {
        if (listedAsMountPoint(at)) {
            mounted_ = true;
            return;
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            pid_ = -1;
            whyNot_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                          ? "bindfs is not installed"
                          : "bindfs could not mount (status " + std::to_string(status) + ")";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    whyNot_ = "bindfs did not mount within 20 s";
    // On timeout the child is killed and the mount point detached.
    kill();
}

void StoppableFuseMount::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGSTOP);
    // The signal is taken on the way: once this returns, no call reaching the mount is answered.
    const std::string status = "/proc/" + std::to_string(pid_) + "/stat";
    for (int i = 0; i < 10000; ++i) {
        std::ifstream in(status);
        std::string line;
        std::getline(in, line);
        const size_t close = line.rfind(')');
        // The state letter follows the last ')', because a process name may contain spaces and
        // parentheses. 'T' means stopped. An unreadable or short line ends the wait as well, and
        // the loop waits at most about 10 s.
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'T') return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void StoppableFuseMount::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void StoppableFuseMount::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ::umount2(at_.c_str(), MNT_DETACH);
    mounted_ = false;
}

StoppableFuseMount::~StoppableFuseMount() {
    if (pid_ <= 0) return;
    // A stopped process would hold SIGTERM pending, so it is continued first.
    resume();
    // Detaching needs no answer from the program; calls still inside the mount end once it has
    // answered them or been ended.
    ::umount2(at_.c_str(), MNT_DETACH);
    ::kill(pid_, SIGTERM);
    // Waits up to 10 s for SIGTERM to end the server, then kills it and reaps it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Counts the threads of this process whose kernel name equals `name`. The kernel keeps at most 15
// characters of a thread name, so a longer `name` never matches.
int threadsNamed(const std::string& name) {
    int n = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        n += line == name ? 1 : 0;
    }
    return n;
}

StoppedMountWatchdog::StoppedMountWatchdog(StoppableFuseMount& mount, std::chrono::seconds limit)
    : thread_([this, &mount, limit] {
          std::unique_lock lock(mutex_);
          if (released_.wait_for(lock, limit, [this] { return done_; })) return;
          fired_ = true;
          std::fprintf(stderr, "the test was still waiting after %lld s: the mount is resumed\n",
                       static_cast<long long>(limit.count()));
          mount.resume();
      }) {}

StoppedMountWatchdog::~StoppedMountWatchdog() {
    {
        std::lock_guard lock(mutex_);
        // done_ is set under the mutex, so the waiting thread cannot test the predicate just
        // before it changes and then miss the notification.
        done_ = true;
    }
    released_.notify_all();
    thread_.join();
}

// A pid of 0 or less means this process. A thread counts when its wchan reads
// "request_wait_answer", the kernel function where a FUSE caller waits for the server's reply.
// When `named` is not empty, only threads with that name count.
int threadsWaitingOnFuse(int pid, std::string_view named) {
    const std::string tasks = pid > 0 ? "/proc/" + std::to_string(pid) + "/task" : std::string("/proc/self/task");
    int waiting = 0;
    DIR* d = ::opendir(tasks.c_str());
    if (!d) return 0;
    while (dirent* e = ::readdir(d)) {
        // Skips "." and "..".
        if (e->d_name[0] == '.') continue;
        char wchan[64] = {};
        const int fd = ::open((tasks + "/" + e->d_name + "/wchan").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t n = ::read(fd, wchan, sizeof wchan - 1);
        ::close(fd);
        if (n <= 0 || std::string_view(wchan, size_t(n)) != "request_wait_answer") continue;
        if (!named.empty()) {
            std::ifstream comm(tasks + "/" + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name != named) continue;
        }
        ++waiting;
    }
    ::closedir(d);
    return waiting;
}

}  // namespace zelvane::testsupport
