/*
 * Reads and replaces files for another account. When this process already runs as that account,
 * the work is done directly. Otherwise a forked child takes the account's group and user ids, does
 * the work with system calls only, and reports an errno as its exit status, which waitForChild
 * hands back. Reads travel to the parent through a pipe. Replacements write a temporary file
 * beside the target and rename it over the target. lookUpUser and elevatedRealUser produce the
 * UserAccount the other calls take.
 */
#include "Platform/UserAccounts.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Platform/FileReplacement.hpp"
#include "Platform/LinkTarget.hpp"
#include "Platform/RegularFile.hpp"

namespace zelvane {

namespace {

// Everything the child needs is prepared before fork: between fork and _exit it makes system calls
// only, as a child of a threaded process must.
bool dropTo(const UserAccount& a) {
    // The group ids are set before the user id, since setgroups and setgid need privileges that
    // setuid gives up. EPERM from setgroups is tolerated, and the final geteuid check confirms
    // that the drop took effect.
    const gid_t groups[1] = {a.gid};
    if (::setgroups(1, groups) != 0 && errno != EPERM) return false;
    return ::setgid(a.gid) == 0 && ::setuid(a.uid) == 0 && ::geteuid() == a.uid;
}

// Loops over short writes and retries on EINTR.
bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The parent folders of `path` that may need creating, outermost first.
std::vector<std::string> parentFolders(const std::string& path) {
    // Starting at 1 skips a leading "/". For example, "/a/b/c" gives "/a" and then "/a/b".
    std::vector<std::string> out;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') out.push_back(path.substr(0, i));
    }
    return out;
}

int waitForChild(pid_t pid) {
    int status = 0;
    // Retries on EINTR. A child that exited passes its errno-style status through. A child killed
    // by a signal yields EINTR.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return EINTR;
}

}  // namespace

std::optional<UserAccount> lookUpUser(const std::string& name) {
    if (name.empty()) return std::nullopt;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when there is no limit; 16384 is used then, and the buffer doubles on
    // each ERANGE.
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found) return std::nullopt;
    // A null home directory becomes an empty string.
    return UserAccount{found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir ? found->pw_dir : ""};
}

std::optional<UserAccount> elevatedRealUser() {
    if (::geteuid() != 0) return std::nullopt;
    const char* sudoUser = std::getenv("SUDO_USER");
    // An unset or empty SUDO_USER gives none.
    if (!sudoUser || !*sudoUser) return std::nullopt;
    return lookUpUser(sudoUser);
}

std::optional<std::string> readFileAsUser(const UserAccount& account, const std::string& path, size_t maxBytes) {
    // Already running as the account, so the file is opened in this process; reading stops at
    // maxBytes or end of file.
    if (::geteuid() == account.uid) {
        RegularFileOpening opened = openRegularFile(path);
        if (opened.error) return std::nullopt;
        std::string out;
        char chunk[65536];
        while (out.size() < maxBytes) {
            const ssize_t r = ::read(opened.fd.get(), chunk, std::min(sizeof chunk, maxBytes - out.size()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            out.append(chunk, size_t(r));
        }
        return out;
    }
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of any program this process later executes.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        // The exit status carries the errno, and waitForChild returns it to the parent.
        if (!dropTo(account)) ::_exit(EPERM);
        // Only a regular file, opened without waiting (a FIFO would block the open for good).
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        // EIO stands in if errno is 0, so a failed open never exits with 0.
        if (fd < 0) ::_exit(errno ? errno : EIO);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) ::_exit(EINVAL);
        char chunk[65536];
        size_t total = 0;
        while (total < maxBytes) {
            size_t want = sizeof chunk < maxBytes - total ? sizeof chunk : maxBytes - total;
            const ssize_t r = ::read(fd, chunk, want);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) ::_exit(errno);
            if (r == 0) break;
            if (!writeAll(pipeFds[1], chunk, size_t(r))) ::_exit(EPIPE);
            total += size_t(r);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The parent closed its write end above, so this read sees end of file once the child exits;
    // otherwise the loop would block forever.
    std::string out;
    char chunk[65536];
    while (true) {
        const ssize_t r = ::read(pipeFds[0], chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        out.append(chunk, size_t(r));
    }
    ::close(pipeFds[0]);
    const int err = waitForChild(pid);
    // Bytes already received are dropped when the child failed part way through.
    if (err != 0) {
        errno = err;
        return std::nullopt;
    }
    return out;
}

int replaceFileAsUser(const UserAccount& account, const std::string& path, std::string_view bytes) {
    const std::vector<std::string> parents = parentFolders(path);
    if (::geteuid() == account.uid) {
        // Running as the account: folders are made directly, and EEXIST counts as done.
        for (const std::string& p : parents) {
            if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        }
        return replaceFileContents(path, bytes);
    }
    // For example, "/home/u/.cfg" under process 1234 gives temporary
    // "/home/u/.cfg.zelvane-1234.tmp", and temporaryName ".cfg.zelvane-1234.tmp" for use in the
    // link target's folder.
    const std::string suffix = ".zelvane-" + std::to_string(::getpid()) + ".tmp";
    const std::string temporary = path + suffix;
    const size_t slash = path.rfind('/');
    const std::string temporaryName = (slash == std::string::npos ? path : path.substr(slash + 1)) + suffix;
    const pid_t pid = ::fork();
    if (pid < 0) return errno;
    if (pid == 0) {
        if (!dropTo(account)) ::_exit(EPERM);
        for (const std::string& p : parents) {
            if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) ::_exit(errno);
        }
        // A link to a file of the user's own (settings kept with their other dotfiles) is written
        // through, the file judged as opened, link by link; the new file goes beside it. Any other
        // link at `path` is replaced itself, never what it names.
        int folder = AT_FDCWD;
        const char* name = path.c_str();
        const char* temp = temporary.c_str();
        LinkTarget found;
        // Writing through needs at least one link followed, a target that exists, is a regular
        // file and is owned by the account; any failure to resolve the link falls back to
        // replacing `path` itself.
        const bool through = resolveLinkTarget(path.c_str(), found) == 0 && found.links > 0 && found.exists &&
                             S_ISREG(found.status.st_mode) && found.status.st_uid == account.uid;
        if (through) {
            // The descriptor stays owned by `found`, which lives until the child exits.
            folder = found.folder.get();
            name = found.name;
            temp = temporaryName.c_str();
        }
        // O_EXCL|O_NOFOLLOW: a link or file planted under the temporary name is never written
        // through.
        const int fd = ::openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) ::_exit(errno);
        // fchmod copies the target's permission bits onto the new file, so the replaced file keeps
        // its mode.
        if ((through && ::fchmod(fd, found.status.st_mode & 07777) != 0) || !writeAll(fd, bytes.data(), bytes.size()) ||
            ::fsync(fd) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlinkat(folder, temp, 0);
            ::_exit(err ? err : EIO);
        }
        // The rename happens only after the data is synced and the descriptor closes cleanly, and
        // it stays within one folder.
        if (::close(fd) != 0 || ::renameat(folder, temp, folder, name) != 0) {
            const int err = errno;
            ::unlinkat(folder, temp, 0);
            ::_exit(err ? err : EIO);
        }
        ::_exit(0);
    }
    // 0, or the errno from the child's failed step.
    return waitForChild(pid);
}

}  // namespace zelvane
