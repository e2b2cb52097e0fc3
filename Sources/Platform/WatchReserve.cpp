/*
 * Measures how many inotify watches this process may still add, and hands them out as claims.
 * inotifyWatchRoomForThisProcess reads the namespace and system limits, walks /proc for the other
 * processes of the effective user, and subtracts the "inotify wd:" lines counted in the fdinfo of
 * each of their inotify descriptors. WatchReserve runs that measure through its stored function,
 * keeps half the room as its share, and grants or refuses claims against it under one mutex. A
 * first claim measures before it is answered, and processWatchReserve gives the whole process one
 * reserve.
 */
#include "Platform/WatchReserve.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Platform/FileDescriptor.hpp"

namespace zelvane {

namespace {

// A limit that cannot be read limits nothing.
size_t readLimit(const char* path) {
    FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
    char text[32] = {};
    // At most 31 bytes are read, and the zeroed buffer keeps the text terminated for strtoull; an
    // empty or unopenable file yields SIZE_MAX.
    if (!fd || ::read(fd.get(), text, sizeof text - 1) <= 0) return SIZE_MAX;
    char* end = nullptr;
    const unsigned long long limit = std::strtoull(text, &end, 10);
    // Text that starts with no digit parses nothing (end stays at text), and that too counts as no
    // limit.
    return end == text ? SIZE_MAX : size_t(limit);
}

// The lines of an inotify descriptor's fdinfo that name a watch, counted as they are read: the
// text of a hundred thousand watches runs to megabytes.
size_t countWatchLines(int fd) {
    static constexpr std::string_view kWatchLine = "inotify wd:";
    char buffer[16384];
    size_t count = 0;
    // How much of `kWatchLine` the current line has matched so far; npos once it cannot.
    size_t matched = 0;
    // The match state carries over between reads, so a watch line split across two 16 KiB reads is
    // still counted once.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                matched = 0;
            } else if (matched != std::string_view::npos) {
                // Only a line that begins with the prefix can count: one wrong character parks the
                // state at npos until the next newline.
                if (c != kWatchLine[matched]) {
                    matched = std::string_view::npos;
                } else if (++matched == kWatchLine.size()) {
                    ++count;
                    matched = std::string_view::npos;
                }
            }
        }
    }
    return count;
}

size_t watchesHeldIn(int procFd, const char* pid) {
    const std::string fdDir = std::string(pid) + "/fd";
    FileDescriptor dirFd(::openat(procFd, fdDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) return 0;
    DIR* dir = ::fdopendir(dirFd.get());
    if (!dir) return 0;
    // The DIR now owns the descriptor and closedir closes it; releasing it keeps FileDescriptor
    // from closing it a second time.
    dirFd.release();
    size_t watches = 0;
    char target[64];
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        // Links longer than 63 bytes are cut short and so never equal the inotify target; such
        // entries are skipped.
        const ssize_t n = ::readlinkat(::dirfd(dir), e->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (std::strcmp(target, "anon_inode:inotify") != 0) continue;
        const std::string info = std::string(pid) + "/fdinfo/" + e->d_name;
        FileDescriptor infoFd(::openat(procFd, info.c_str(), O_RDONLY | O_CLOEXEC));
        if (infoFd) watches += countWatchLines(infoFd.get());
    }
    ::closedir(dir);
    return watches;
}

std::string userNamespaceOf(int procFd, const char* pid) {
    char target[64];
    const std::string link = std::string(pid) + "/ns/user";
    // Returns the link text as read, or an empty string when the link cannot be read.
    const ssize_t n = ::readlinkat(procFd, link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// Saturating subtraction: a limit of 8192 with 9000 held elsewhere leaves 0 rather than wrapping.
size_t roomUnder(size_t limit, size_t othersHold) { return limit > othersHold ? limit - othersHold : 0; }

}  // namespace

WatchReserve::WatchReserve(Measure measure) : measure_(std::move(measure)) {}

void WatchReserve::remeasure(const Stopped& stopped) {
    // The slow /proc walk runs outside the lock, so claims and releases on other threads are not
    // held up by it.
    const size_t room = measure_ ? measure_(stopped) : 0;
    if (stopped && stopped()) return;
    std::lock_guard lock(mutex_);
    // Halving leaves the other half for the user's other programs; a room of 10001 gives a share
    // of 5000.
    share_ = room / 2;
    measured_ = true;
}

bool WatchReserve::tryClaim(size_t count) {
    {
        std::lock_guard lock(mutex_);
        if (measured_) {
            // Written so no subtraction can wrap: with share 100, claimed 90 and count 20, 90 > 80
            // refuses the claim. When a later measure has lowered the share below claimed_, every
            // claim is refused.
            if (count > share_ || claimed_ > share_ - count) return false;
            claimed_ += count;
            return true;
        }
    }
    // remeasure with no stop function always sets measured_, so this recursion runs at most once.
    remeasure();
    return tryClaim(count);
}

bool WatchReserve::tryClaimMeasuringAgain(size_t count) {
    if (tryClaim(count)) return true;
    remeasure();
    return tryClaim(count);
}

void WatchReserve::release(size_t count) noexcept {
    std::lock_guard lock(mutex_);
    // Releasing more than is claimed leaves zero instead of wrapping below it.
    claimed_ -= std::min(count, claimed_);
}

size_t WatchReserve::claimed() const {
    std::lock_guard lock(mutex_);
    return claimed_;
}

size_t WatchReserve::share() const {
    std::lock_guard lock(mutex_);
    return share_;
}

std::shared_ptr<WatchReserve> processWatchReserve() {
    // Held by every stream that claimed from it, so a stream that ends after the process began
    // to exit still gives back into a live reserve.
    static const std::shared_ptr<WatchReserve> reserve =
        std::make_shared<WatchReserve>([](const WatchReserve::Stopped& stopped) { return inotifyWatchRoomForThisProcess(stopped); });
    return reserve;
}

size_t inotifyWatchesHeldBy(pid_t pid) {
    FileDescriptor procFd(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!procFd) return 0;
    return watchesHeldIn(procFd.get(), std::to_string(pid).c_str());
}

size_t inotifyWatchRoomForThisProcess(const WatchReserve::Stopped& stopped) {
    const size_t namespaceLimit = readLimit("/proc/sys/user/max_inotify_watches");
    const size_t systemLimit = readLimit("/proc/sys/fs/inotify/max_user_watches");
    FileDescriptor procFd(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Without /proc no holder can be counted, so the bare limits are the room.
    if (!procFd) return std::min(namespaceLimit, systemLimit);
    const std::string self = std::to_string(::getpid());
    const std::string ownNamespace = userNamespaceOf(procFd.get(), self.c_str());
    const uid_t user = ::geteuid();
    // Watches count against the user that made the inotify instance; /proc shows each process
    // as owned by its effective user, which is that user for all but programs that change user.
    size_t heldInNamespace = 0;
    size_t heldEverywhere = 0;
    // fdopendir takes over the descriptor it is given, and procFd must stay open for the openat
    // and fstatat calls below, so the listing works on a duplicate.
    FileDescriptor listFd(::dup(procFd.get()));
    DIR* dir = listFd ? ::fdopendir(listFd.get()) : nullptr;
    if (!dir) return std::min(namespaceLimit, systemLimit);
    listFd.release();
    while (const dirent* e = ::readdir(dir)) {
        // Checked before each process, since reading one process's fdinfo can take milliseconds.
        if (stopped && stopped()) break;
        // Only numeric entries are processes; this process is left out because its own watches are
        // what the reserve tracks through claims.
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || self == e->d_name) continue;
        struct stat st{};
        // The owner of /proc/<pid> is the process's effective user; other users' processes are not
        // counted.
        if (::fstatat(procFd.get(), e->d_name, &st, 0) != 0 || st.st_uid != user) continue;
        const size_t held = watchesHeldIn(procFd.get(), e->d_name);
        if (held == 0) continue;
        heldEverywhere += held;
        if (userNamespaceOf(procFd.get(), e->d_name) == ownNamespace) heldInNamespace += held;
    }
    ::closedir(dir);
    // Each limit is reduced by the watches that count against it, and the tighter result wins.
    return std::min(roomUnder(namespaceLimit, heldInNamespace), roomUnder(systemLimit, heldEverywhere));
}

}  // namespace zelvane
