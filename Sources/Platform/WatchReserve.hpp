#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace zelvane {

// The inotify watches a user may add are one budget shared by every program of that user (file
// managers, editors, sync clients): a program that takes all that is left keeps every other one
// from adding a single watch. This program's streams together stay within a reserve of half of
// what the user's other programs leave free: before a stream watches a tree it claims the folders
// the tree is known to hold, and a tree that does not fit is not watched at all. Every stream of
// the process (every window's) claims from the same reserve.
//
// Invariant: `claimed()` is at most `share()` as it was when each claim was made; a claim is
// never taken back from its stream, also when a later measure finds less room.
class WatchReserve final {
public:
    // How many watches this program could add if it held none: over every limit that applies,
    // the least of the limit minus the watches that the user's other processes hold. It may
    // stop early, answering anything, once `stopped` says so.
    using Stopped = std::function<bool()>;
    using Measure = std::function<size_t(const Stopped& stopped)>;

    explicit WatchReserve(Measure measure);
    WatchReserve(const WatchReserve&) = delete;
    WatchReserve& operator=(const WatchReserve&) = delete;

    // Measures the room anew; the share is half of it. Reads /proc: call it off the GUI thread.
    // A measure stopped early leaves the share as it was.
    void remeasure(const Stopped& stopped = {});
    // Takes `count` watches from the share; false (nothing taken) when they do not fit.
    bool tryClaim(size_t count);
    // The same, measuring the room anew once when they do not fit at first.
    bool tryClaimMeasuringAgain(size_t count);
    void release(size_t count) noexcept;
    size_t claimed() const;
    size_t share() const;

private:
    const Measure measure_;
    mutable std::mutex mutex_;
    size_t share_ = 0;
    size_t claimed_ = 0;
    bool measured_ = false;
};

// The reserve every stream of this process claims from, made on first use.
std::shared_ptr<WatchReserve> processWatchReserve();

// The watches held in every inotify descriptor of process `pid` (0 when its descriptors cannot
// be read). Reads /proc only, which no file system can keep waiting.
size_t inotifyWatchesHeldBy(pid_t pid);

// The room this process has, as `WatchReserve::Measure` means it. The limits are the user's in
// this user namespace (/proc/sys/user/max_inotify_watches, shared by this user's processes in
// the namespace) and the system's (fs.inotify.max_user_watches, shared by every process of the
// user, those in other namespaces too). Processes this user may not look into count as holding
// none. Each process is a step: the kernel writes out the watches of one inotify descriptor at
// once, about 3 ms for every thousand.
size_t inotifyWatchRoomForThisProcess(const WatchReserve::Stopped& stopped = {});

}  // namespace zelvane
