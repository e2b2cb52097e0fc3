#include "ScanEngine/Scan/ParallelTreeScan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <utility>

#include "ScanEngine/Scan/FolderReading.hpp"
#include "ScanEngine/Scan/FdBudget.hpp"
#include "Platform/FileSystemInfo.hpp"
#include "Platform/FileSystemTypes.hpp"
#include "Platform/JobRunner.hpp"
#include "ScanEngine/Tree/NameSort.hpp"
#include "Platform/Processors.hpp"
#include "ScanEngine/Scan/VolumeChecks.hpp"
#include "ScanEngine/Support/Arithmetic.hpp"
#include "ScanEngine/Support/WorkerCrew.hpp"
#include "Platform/ThreadScratch.hpp"

namespace zelvane {

void finalizeBudgets(std::vector<TreeDirWorkItem>& items, double parentBudget, ScanProgressTracker* progress) {
    if (items.empty()) {
        if (progress) progress->addScore(parentBudget);
        return;
    }
    double share = parentBudget / double(items.size());
    for (auto& it : items) it.budget = share;
}

attrlist treeScanRequest() {
    attrlist a;
    a.commonattr = ATTR_CMN_RETURNED_ATTRS | ATTR_CMN_NAME | ATTR_CMN_DEVID | ATTR_CMN_OBJTYPE | ATTR_CMN_CRTIME |
                   ATTR_CMN_MODTIME | ATTR_CMN_ACCTIME | ATTR_CMN_FLAGS | ATTR_CMN_FILEID;
    a.fileattr = ATTR_FILE_LINKCOUNT | ATTR_FILE_TOTALSIZE | ATTR_FILE_ALLOCSIZE;
    a.forkattr = ATTR_CMNEXT_CLONEID;
    return a;
}

RootPlace lookAtRootPlace(const std::string& path) {
    RootPlace place;
    place.fs = statfsPath(path);
    place.containerID = containerDiskID(path);
    char resolved[PATH_MAX];
    place.realPath = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    return place;
}

void prepareRootContext(RootScanContext& ctx, const std::string& path, const PathStat& st, const RootPlace& place) {
    ctx.rootDevID = st.dev;
    ctx.hardLinks.setHomeDevice(st.dev);
    ctx.cloneLinks.setHomeDevice(st.dev);
    ctx.visitedDirs.setHomeDevice(st.dev);
    ctx.rootContainerID = place.containerID;
    ctx.visitedDirs.registerFirstSighting(st.dev, st.ino);
    ctx.rootPath = path;
    ctx.rootRealPath = place.realPath;
    if (place.fs) {
        ctx.rootBlockSize = place.fs->blockSize;
        if (cachesAttributesOfAServer(place.fs->fsType)) ctx.readOptions |= FSOPT_FRESH_ATTRIBUTES;
    }
}

bool decideDescent(FileNode& child, const EntryFacts& e, FolderPath& parentPath, RootScanContext& ctx,
                   SightingJournal& journal) {
    // The record's device is what stat of the path would say. Another device is looked up in the
    // mount table by that number (and by the folder's real path, for a device it does not list).
    bool different = false;
    if (!(e.hasDevID && e.devID == ctx.rootDevID)) {
        std::optional<MountEntry> mount;
        if (e.hasDevID)
            mount = mountEntryForDevice(
                e.devID, realPathBelowRoot(appendPathComponent(parentPath.get(), e.name), ctx.rootPath, ctx.rootRealPath));
        different = isDifferentVolume(mount, ctx.rootContainerID);
    }
    bool first = journal.registerFirstSighting(ctx.visitedDirs, SightingJournal::kFolder, e.devID, e.fileID);
    if (different || !first || (e.name == "Data" && isDataVolumeMirror(parentPath.get(), e.name))) {
        child.setIsVolumeBoundary(true);
        return false;
    }
    return true;
}

void recordOpenFailure(FileNode& folder, const std::string& path, int err, AccessDeniedCounter* counter) {
    if (!isPermissionError(err) || isKnownAlwaysProtectedPath(path)) return;
    folder.setAccessDenied(true);
    if (counter) counter->record(folder.fullPath());
}

int64_t fileChangeClockNanos() {
    // File systems stamp changes with the coarse clock, which lags the precise one: a change
    // made after this moment never carries an earlier time.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace {

// Byte totals stop at the largest value rather than wrap: sparse files may claim up to 2^63 bytes
// each.
void saturatingAtomicAdd(int64_t& target, int64_t amount) {
    std::atomic_ref<int64_t> ref(target);
    int64_t seen = ref.load(std::memory_order_relaxed);
    while (!ref.compare_exchange_weak(seen, saturatingAdd(seen, amount), std::memory_order_relaxed)) {
    }
}

void atomicMax(int32_t& target, int32_t value) {
    std::atomic_ref<int32_t> ref(target);
    int32_t seen = ref.load(std::memory_order_relaxed);
    while (seen < value && !ref.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

inline int32_t subtreeSize(const FileNode* n) {
    return n->isDir() ? n->subFolderFileCount() + n->subFolderDirCount() + 1 : 1;
}

// Children in name order: insertion sort for the usual handful (stable, no allocation), the
// library's stable sort for big folders.
void sortByName(std::vector<FileNode*>& v) {
    auto less = [](const FileNode* x, const FileNode* y) { return wideNameCompare(*x, *y) < 0; };
    if (v.size() > 24) {
        std::stable_sort(v.begin(), v.end(), less);
        return;
    }
    for (size_t i = 1; i < v.size(); ++i) {
        FileNode* x = v[i];
        size_t j = i;
        for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

// The first failure of any thread of the scan (running out of memory), kept to be thrown again
// on the calling thread once every thread is done. Once there is one, no more folders are read.
class ScanFailureLocked final {
public:
    void record(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        if (!first_) first_ = std::move(failure);
        failed_.store(true, std::memory_order_relaxed);
    }
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    void rethrowIfAny() {
        std::lock_guard lock(mutex_);
        if (first_) std::rethrow_exception(first_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr first_;
    std::atomic<bool> failed_{false};
};

// Tells the coordinator that a scan thread ended. Shared by the coordinator and the threads, so
// that a thread that ends after the scan went on without it tells nobody and harms nothing.
class CrewSignalLocked final {
public:
    uint64_t generation() {
        std::lock_guard lock(mutex_);
        return generation_;
    }
    void notify() {
        {
            std::lock_guard lock(mutex_);
            ++generation_;
        }
        changed_.notify_all();
    }
    // Until a notify after `seen`, or `timeout`.
    void waitFor(uint64_t seen, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return generation_ != seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;
};

// How often the coordinator asks whether the scan was cancelled (nothing tells it), and how often
// it looks again, once the scan is to stop, for threads that went into a call meanwhile.
constexpr std::chrono::milliseconds kCancelPoll{10};
constexpr std::chrono::milliseconds kStoppingPoll{1};

// Waits until every thread of `marks` has ended, or, once `shouldStop()` says the scan is to stop
// (after `stopping()` was called, once), until each has ended or was abandoned inside a call.
// Whether the scan was stopped.
template <typename ShouldStop, typename Stopping>
bool awaitCrew(std::span<KernelCallMark* const> marks, CrewSignalLocked& signal, ShouldStop&& shouldStop,
               Stopping&& stopping) {
    bool stopped = false;
    for (;;) {
        const uint64_t seen = signal.generation();
        bool allDone = true;
        for (KernelCallMark* m : marks) {
            if (m->ended() || m->abandoned() || (stopped && m->abandonIfInCall())) continue;
            allDone = false;
        }
        if (allDone) return stopped;
        if (!stopped && shouldStop()) {
            stopped = true;
            stopping();
            continue;
        }
        signal.waitFor(seen, stopped ? kStoppingPoll : kCancelPoll);
    }
}

// What one root's set-up found: the path's facts, and its file system's when it is a folder.
struct RootFacts {
    std::optional<PathStat> st;
    int statError = 0;
    RootPlace place;
};

// The roots' set-up (stat, statfs and the container of each path), made on a thread of its own:
// a root on a mount that does not answer holds that thread, never the caller's. Shared by that
// thread and the coordinator; it keeps its own copy of the paths, which the calls use.
struct RootSetup {
    explicit RootSetup(std::vector<std::string> p) : paths(std::move(p)), facts(paths.size()) {}

    void run() noexcept {
        try {
            for (size_t i = 0; i < paths.size(); ++i) {
                RootFacts f = calls.run([&] {
                    RootFacts made;
                    made.st = statPath(paths[i]);
                    if (!made.st) {
                        made.statError = errno;
                    } else if (made.st->isDir()) {
                        made.place = lookAtRootPlace(paths[i]);
                    }
                    return made;
                });
                facts[i] = std::move(f);
                known.store(i + 1, std::memory_order_release);
            }
        } catch (const ScanThreadAbandoned&) {
        } catch (...) {
            failure = std::current_exception();
        }
        calls.mark().jobEnded();
    }

    ScanCalls calls;
    const std::vector<std::string> paths;
    std::vector<RootFacts> facts;  // entry i is complete once `known` passed i
    std::atomic<size_t> known{0};
    std::exception_ptr failure;    // read once the thread ended
};

struct ScanShared {
    const ParallelScanOptions& options;
    std::vector<FileNode*> roots;
    std::vector<std::unique_ptr<RootScanContext>> contexts;  // null for roots that are files
    std::unique_ptr<ScanProgressTracker> tracker;
    TreeDirWorkQueueLocked queue;
    ScanFailureLocked failure;
    std::atomic<bool> stopping{false};  // set by the coordinator as it stops the stack

    // Whether no more folders are to be read: the scan was cancelled, failed or stopped.
    bool shouldStop() const {
        return stopping.load(std::memory_order_relaxed) || failure.failed() || (tracker && tracker->isCancelled());
    }
    // A folder in the tree that was not (fully) read because the scan stopped first.
    void recordNotRead(const FileNode& folder, bool isRoot) const {
        if (options.unreadableFolders) options.unreadableFolders->record({folder.pathBytes(), ECANCELED, isRoot});
    }
};

// One worker: its own buffer, arena and scratch lists, reused for every folder it reads.
//
// Shared by its thread and the coordinator. The coordinator may abandon the worker while it is
// inside a call (see `calls_`); from then on the worker touches nothing of the scan: it puts away
// the descriptors it holds alone and its thread ends. What the coordinator reads of an abandoned
// worker (`held_`, `byDepth_`) was written before that call, and never again.
//
// Invariant, at every call a worker makes: each folder of the tree that is not read yet is in
// the stack or is the one this worker holds (`held_`); the subfolders of a folder being read are
// not in the tree yet, and their descriptors are this worker's alone, as are the descriptor of
// the folder being read and of the one it keeps to read next.
class TreeWorker final {
public:
    TreeWorker(ScanShared& s, NodeArena& arena, size_t index) : s_(s), arena_(arena), index_(index) {}

    // The thread's body.
    void runThread() noexcept {
        try {
            run();
        } catch (const ScanThreadAbandoned&) {
            putAwayOwnDescriptors();
        } catch (...) {
            // Thrown outside any call (one inside a call that was abandoned comes as the above):
            // the scan is still this worker's to tell.
            s_.failure.record(std::current_exception());
        }
        calls_.mark().jobEnded();
    }
    KernelCallMark& mark() noexcept { return calls_.mark(); }
    // The folder this worker took and has not finished reading, if any.
    const FileNode* held() const { return held_; }
    bool heldIsRoot() const { return heldIsRoot_; }

    void moveFoldersByDepth(std::vector<std::vector<FileNode*>>& levels) {
        if (levels.size() < byDepth_.size()) levels.resize(byDepth_.size());
        for (size_t d = 0; d < byDepth_.size(); ++d)
            levels[d].insert(levels[d].end(), byDepth_[d].begin(), byDepth_[d].end());
        byDepth_.clear();
    }

private:
    // A worker that fails (runs out of memory) gives up the folder it holds, with its descriptors,
    // records the failure and goes on draining the stack, reading nothing more; so do the others.
    void run() {
        while (auto item = s_.queue.pop()) {
            holdsItem_ = true;
            std::optional<TreeDirWorkItem> next = std::move(item);
            while (next) {
                try {
                    next = read(*next);
                } catch (const ScanThreadAbandoned&) {
                    throw;
                } catch (...) {
                    s_.failure.record(std::current_exception());
                    giveUp();
                    next.reset();
                }
            }
        }
    }

    // Reads one folder and completes its item; returns the folder this worker goes on with
    // (still counted as taken): a subfolder it kept, or the top of the stack.
    std::optional<TreeDirWorkItem> read(TreeDirWorkItem& item) {
        hold(item);
        ScanProgressTracker* tracker = s_.tracker.get();
        if (s_.shouldStop()) {
            dropHeld(item);
            return std::nullopt;
        }
        openFd_ = item.fd;
        openFdHoldsSlot_ = item.holdsBudgetSlot;
        itemsHandedOn_ = false;
        items_.clear();
        folder_ = item.node;
        ctx_ = s_.contexts[size_t(item.rootIndex)].get();
        rootIndex_ = item.rootIndex;
        depth_ = item.depth;
        exclusionHeldBack_ = item.exclusionHeldBack;
        path_.reset(folder_);
        journal_.clear();
        entry_ = EntryContext{&ctx_->hardLinks, &ctx_->cloneLinks, ctx_->rootBlockSize,
                              s_.options.excludeFilters && !exclusionHeldBack_ ? &*s_.options.excludeFilters : nullptr,
                              s_.options.excludeFullPath, !s_.options.newestDateToFolders, &journal_};

        const bool handedOver = item.fd >= 0;
        if (!handedOver) {
            waitBeforeRetry(item.retries);
            const int fd = calls_.run([&] { return openDirectory(path_.get().c_str(), s_.options.directoryCalls); },
                                      [](int got) { closeDirFd(got, false, nullptr); });
            if (fd < 0) {
                int err = errno;
                if (isDescriptorShortage(err) && item.retries < kMaxOpenRetries) {
                    ++item.retries;
                    held_ = nullptr;
                    holdsItem_ = false;
                    if (!s_.queue.requeueLater(std::move(item))) s_.recordNotRead(*item.node, item.depth == 0);
                    return std::nullopt;
                }
                recordUnreadable(item, err);
                items_.clear();
                finalizeBudgets(items_, item.budget, tracker);
                completeHeldItem();
                return std::nullopt;
            }
            openFd_ = fd;
            openFdHoldsSlot_ = false;
        }

        kids_.clear();
        items_.clear();
        const FolderReadOutcome outcome = readFolderEntries(
            openFd_, path_, s_.options.bulkReader, ctx_->readOptions, s_.options.directoryCalls, buffer_.pointer(),
            tracker, calls_, [&] { return s_.shouldStop(); },
            [&](const EntryFacts& e, int parentFd, EntryCounts& counts) { addEntry(e, parentFd, counts); },
            [&] {
                kids_.clear();
                for (auto& it : items_) closeOwn(it.fd, it.holdsBudgetSlot);
                items_.clear();
                journal_.startReplay();
            });
        // Listed but not entered: none of its entries can be known, as when it cannot be opened.
        if (outcome.refused) recordUnreadable(item, outcome.refused);
        // Stopped part-way: what was read stays, and the folder is named as not read in full.
        if (outcome.stoppedEarly) s_.recordNotRead(*folder_, item.depth == 0);
        folder_->setChildren(arena_, kids_);
        if (!kids_.empty()) {
            rankAndCountOwnEntries();
            if (s_.options.folderEntries) s_.options.folderEntries->folderRead(index_, kids_);
            if (byDepth_.size() <= size_t(item.depth)) byDepth_.resize(size_t(item.depth) + 1);
            byDepth_[size_t(item.depth)].push_back(folder_);
        }
        finalizeBudgets(items_, item.budget, tracker);
        held_ = nullptr;  // read: its subfolders are in the tree from here on

        // The subfolders go to the stack (or stay with this worker, to be read next) before the
        // next call: whatever becomes of this worker in it, none is left unaccounted for.
        std::optional<TreeDirWorkItem> next = handOverSubfolders();
        if (next) hold(*next);
        // The one kept for later, when the budget had no descriptor for it: see below.
        if (next && next->fd < 0 && keptRelative_) {
            keptRelative_ = false;
            next->fd = calls_.run(
                [&] { return openDirectoryAt(openFd_, next->node->nameBytes().c_str(), s_.options.directoryCalls); },
                [](int got) { closeDirFd(got, false, nullptr); });
            next->holdsBudgetSlot = false;
            keptFd_ = next->fd;
        }
        closeOwn(openFd_, openFdHoldsSlot_);
        keptFd_ = -1;  // from here it is the item's, which `read` takes up
        return next;
    }

    // When the budget had no descriptor for the subfolder that would be read next, it would be
    // opened by its full path, which costs time in proportion to its depth (and more once the
    // path outgrows PATH_MAX): a deep chain of folders would take time growing with the square
    // of its depth. Instead this worker keeps it, opens it relative to the folder still open and
    // reads it next itself, so each worker holds at most one descriptor outside the budget.
    std::optional<TreeDirWorkItem> handOverSubfolders() {
        keptRelative_ = false;
        std::optional<TreeDirWorkItem> kept;
        if (!items_.empty() && items_.back().fd < 0) {
            kept = std::move(items_.back());
            items_.pop_back();
        }
        if (!kept) {
            bool taken = false;
            std::optional<TreeDirWorkItem> next = s_.queue.completeAndTakeNext(items_, taken);
            holdsItem_ = next.has_value();
            if (taken) {
                itemsHandedOn_ = true;
                return next;
            }
            dropItems();
            return std::nullopt;
        }
        bool taken;
        try {
            taken = s_.queue.completeAndKeepOne(items_);
        } catch (...) {
            items_.push_back(std::move(*kept));  // still this worker's, for giveUp()
            throw;
        }
        if (!taken) {
            items_.push_back(std::move(*kept));
            holdsItem_ = false;
            dropItems();
            return std::nullopt;
        }
        itemsHandedOn_ = true;
        keptRelative_ = true;
        return kept;
    }

    void hold(const TreeDirWorkItem& item) {
        held_ = item.node;
        heldIsRoot_ = item.depth == 0;
    }

    void completeHeldItem() {
        held_ = nullptr;
        s_.queue.complete();
        holdsItem_ = false;
    }

    // The scan stops: the folder taken is not read.
    void dropHeld(TreeDirWorkItem& item) {
        s_.recordNotRead(*item.node, item.depth == 0);
        held_ = nullptr;
        closeOwn(item.fd, item.holdsBudgetSlot);
        completeHeldItem();
    }

    // The scan stopped while this worker held the subfolders it found: none is read. Each is named
    // before any descriptor is closed, so that whatever becomes of this worker in a close, every
    // one of them is accounted for.
    void dropItems() {
        for (const TreeDirWorkItem& it : items_) s_.recordNotRead(*it.node, false);
        for (TreeDirWorkItem& it : items_) closeOwn(it.fd, it.holdsBudgetSlot);
        items_.clear();
        itemsHandedOn_ = true;
    }

    // Closes a descriptor of this worker's, giving its budget slot back. The descriptor is spent
    // by the call whatever becomes of this worker in it, so it is forgotten first.
    void closeOwn(int& fd, bool holdsBudgetSlot) {
        const int spent = std::exchange(fd, -1);
        if (spent < 0) return;
        calls_.run(
            [&] {
                closeDirectory(spent, s_.options.directoryCalls);
                return 0;
            },
            [&](int) {
                if (holdsBudgetSlot) fdBudget().release();
            });
        if (holdsBudgetSlot) fdBudget().release();
    }

    // After a failure part-way through a folder: its descriptors are closed and the item is
    // completed, so that the scan still ends.
    void giveUp() {
        closeOwn(openFd_, openFdHoldsSlot_);
        closeOwn(keptFd_, false);
        if (!itemsHandedOn_)
            for (TreeDirWorkItem& it : items_) closeOwn(it.fd, it.holdsBudgetSlot);
        items_.clear();
        kids_.clear();
        if (holdsItem_) completeHeldItem();
        held_ = nullptr;
    }

    // Abandoned inside a call: what this worker holds alone goes, and nothing else is touched
    // (not even the scan's count of calls).
    void putAwayOwnDescriptors() noexcept {
        closeDirFd(std::exchange(openFd_, -1), openFdHoldsSlot_, nullptr);
        closeDirFd(std::exchange(keptFd_, -1), false, nullptr);
        if (!itemsHandedOn_)
            for (TreeDirWorkItem& it : items_) closeDirFd(std::exchange(it.fd, -1), it.holdsBudgetSlot, nullptr);
    }

    void recordUnreadable(const TreeDirWorkItem& item, int err) {
        recordOpenFailure(*folder_, path_.get(), err, s_.options.accessDeniedCounter);
        if (s_.options.unreadableFolders) s_.options.unreadableFolders->record({path_.get(), err, item.depth == 0});
    }

    // The folder's own entries: their totals (its subfolders add theirs at the finish) and each
    // one's rank in name order among them.
    void rankAndCountOwnEntries() {
        AggregateTotals t;
        for (const FileNode* c : kids_) {
            if (c->isDir()) {
                t.dirs += 1;
            } else {
                t.size = saturatingAdd(t.size, c->fileSize);
                if (!c->doNotCountAllocated()) t.alloc = saturatingAdd(t.alloc, c->allocSize);
                t.files += 1;
            }
        }
        folder_->setSubFolderTotals(t);
        if (s_.options.newestDateToFolders) {
            folder_->keepOwnModifiedDate();
            int32_t newest = folder_->modifiedDateRaw;
            for (const FileNode* c : kids_) newest = std::max(newest, c->modifiedDateRaw);
            folder_->modifiedDateRaw = newest;
        }
        sorted_.assign(kids_.begin(), kids_.end());
        sortByName(sorted_);
        for (size_t i = 0; i < sorted_.size(); ++i) sorted_[i]->setSortNameIndex(int32_t(i));
    }

    void addEntry(const EntryFacts& e, int parentFd, EntryCounts& counts) {
        bool exclusionWaits = false;
        FileNode* child = makeEntryNode(arena_, folder_, e, entry_, exclusionWaits);
        if (!child) return;
        kids_.push_back(child);
        if (!e.isDir) {
            ++counts.files;
            counts.bytes = saturatingAdd(counts.bytes, child->fileSize);
            return;
        }
        ++counts.dirs;
        if (!decideDescent(*child, e, path_, *ctx_, journal_)) return;
        // The item is made before its descriptor is opened: a list that cannot grow must not
        // take a descriptor and a budget slot with it.
        items_.push_back(TreeDirWorkItem{child, -1, 0, rootIndex_, 0, depth_ + 1, true,
                                         exclusionHeldBack_ || exclusionWaits});
        if (!fdBudget().tryAcquire()) return;
        items_.back().fd = calls_.run([&] { return openDirectoryAt(parentFd, e.name.data(), s_.options.directoryCalls); },
                                      [](int got) {
                                          if (got >= 0) ::close(got);
                                          fdBudget().release();
                                      });
        if (items_.back().fd < 0) fdBudget().release();
    }

    ScanShared& s_;
    NodeArena& arena_;
    size_t index_;
    ScanCalls calls_;
    ScanBuffer buffer_;
    std::vector<FileNode*> kids_;
    std::vector<FileNode*> sorted_;
    std::vector<TreeDirWorkItem> items_;
    FileNode* folder_ = nullptr;
    RootScanContext* ctx_ = nullptr;
    int rootIndex_ = 0;
    int depth_ = 0;
    bool exclusionHeldBack_ = false;
    bool holdsItem_ = false;      // an item taken from the stack and not yet completed
    const FileNode* held_ = nullptr;  // that item's folder while it is not read
    bool heldIsRoot_ = false;
    int openFd_ = -1;             // the descriptor of the folder being read
    bool openFdHoldsSlot_ = false;
    int keptFd_ = -1;             // the kept subfolder's, while it is opened
    bool keptRelative_ = false;   // the item handed back is kept, to be opened relative to this one
    bool itemsHandedOn_ = false;  // the subfolders found were given to the stack (or dropped)
    std::vector<std::vector<FileNode*>> byDepth_;  // folders read, by depth below their root
    EntryContext entry_;
    SightingJournal journal_;
    FolderPath path_;
};

// Calls fn(begin, end) over chunks covering [0, n), on the crew's threads and this one. When fn
// throws, no further chunk is handed out and the first exception is thrown again here once every
// thread is done.
void runInChunks(WorkerCrew& crew, size_t n, const std::function<void(size_t, size_t)>& fn) {
    constexpr size_t kChunk = 64;
    crew.run((n + kChunk - 1) / kChunk,
             [&](size_t chunk, unsigned) { fn(chunk * kChunk, std::min(n, (chunk + 1) * kChunk)); });
}

// The finish of a scan, level by level over the folders the workers read (each on the level of
// its depth), so that a pass over one level may run in parallel and rely on the level below
// (totals) or above (numbers). On entry every read folder holds the totals of its own entries
// and every node its rank in name order among its siblings (both made while its folder was
// read, with the entries still in the cache), so neither pass needs to look at the files again.
void rollUpAndNumberLevels(const std::vector<FileNode*>& roots, const std::vector<std::vector<FileNode*>>& levels,
                           WorkerCrew& crew, bool newestDateToFolders) {
    // Deepest level first: a folder's totals are complete once its subfolders (the level below)
    // have added theirs; then it adds them to its parent. Siblings add at the same time, hence
    // the atomic additions.
    for (size_t l = levels.size(); l-- > 1;) {
        const std::vector<FileNode*>& level = levels[l];
        runInChunks(crew, level.size(), [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) {
                const FolderData* f = level[i]->folderData();
                FolderData* p = level[i]->parent()->folderData();
                saturatingAtomicAdd(p->subFolderTotSize, f->subFolderTotSize);
                saturatingAtomicAdd(p->subFolderTotSizeAlloc, f->subFolderTotSizeAlloc);
                std::atomic_ref<int32_t>(p->subFolderFileCount).fetch_add(f->subFolderFileCount, std::memory_order_relaxed);
                std::atomic_ref<int32_t>(p->subFolderDirCount).fetch_add(f->subFolderDirCount, std::memory_order_relaxed);
                if (newestDateToFolders) atomicMax(level[i]->parent()->modifiedDateRaw, level[i]->modifiedDateRaw);
            }
        });
    }
    // Top level first: pre-order numbers in name order. A child's number is its parent's plus one
    // plus the sizes of the subtrees of the siblings before it in name order.
    int32_t counter = 0;
    for (FileNode* r : roots) {
        r->setSortNameIndex(counter);
        counter += subtreeSize(r);
    }
    for (const std::vector<FileNode*>& level : levels) {
        runInChunks(crew, level.size(), [&](size_t b, size_t e) {
            static ThreadScratch<std::vector<FileNode*>, struct ChildrenInNameOrder> scratch;
            std::vector<FileNode*>& inOrder = scratch.get();
            for (size_t i = b; i < e; ++i) {
                auto kids = level[i]->children();
                inOrder.resize(kids.size());
                for (FileNode* c : kids) inOrder[size_t(c->sortNameIndex())] = c;
                int32_t next = level[i]->sortNameIndex() + 1;
                for (FileNode* c : inOrder) {
                    c->setSortNameIndex(next);
                    next += subtreeSize(c);
                }
            }
        });
    }
}

}  // namespace

// The scan's threads, each started on its own; the caller's thread only coordinates (see
// awaitCrew). Without any thread to be had, the caller's thread does the work itself: then, and
// only then, it makes the calls that can wait on a file system.
//
// Invariant: the calling thread never makes a call that can wait on a file system (but for the
// case above). Every such call runs on a scan thread, inside its mark; on cancel the coordinator
// abandons each thread that is inside one, waits for the others (they compute, and see the
// cancel before their next call), names what the abandoned ones held and what the stack still
// held as not read, has the stack's descriptors closed on a thread it lets go, and finishes the
// partial trees. An abandoned thread touches nothing of the scan: the store stays whole for
// whoever holds the trees, and the finish reads only what each thread wrote before its last call.
std::vector<RootRef> parallelScanToTree(const std::vector<std::string>& rootPaths, const ParallelScanOptions& options) {
    fdBudget().fitToLimit();
    fdBudget().reserveDescriptorTable();
    const int64_t readStarted = fileChangeClockNanos();
    auto store = NodeStore::create();
    store->setFiltered(options.excludeFilters && hasTerms(*options.excludeFilters));
    NodeArena& rootArena = store->makeArena();
    ScanShared s{options, {}, {}, {}, {}, {}, {}};
    if (options.progressCallback || options.isCancelled)
        s.tracker = std::make_unique<ScanProgressTracker>(options.progressCallback, options.isCancelled);
    auto signal = std::make_shared<CrewSignalLocked>();

    // The roots' facts, on a thread of their own.
    auto setup = std::make_shared<RootSetup>(rootPaths);
    {
        OwnThread setupThread;
        if (startThread(setupThread, "zelvane-scanroot", [setup, signal]() noexcept {
                setup->run();
                signal->notify();
            }))
            setup->run();
        KernelCallMark* const setupMark = &setup->calls.mark();
        awaitCrew({&setupMark, 1}, *signal, [&] { return s.shouldStop(); }, [] {});
        if (setupMark->abandoned()) setupThread.detach();
    }
    if (setup->calls.mark().ended() && setup->failure) std::rethrow_exception(setup->failure);

    bool nonLocal = false;
    std::vector<TreeDirWorkItem> rootItems;
    const size_t known = setup->known.load(std::memory_order_acquire);
    for (size_t i = 0; i < rootPaths.size(); ++i) {
        const std::string& path = rootPaths[i];
        // Not looked at before the scan stopped: no node, and named as not read.
        if (i >= known) {
            if (options.unreadableFolders) options.unreadableFolders->record({path, ECANCELED, true});
            continue;
        }
        const RootFacts& facts = setup->facts[i];
        if (!facts.st) {
            if (options.unreadableFolders) options.unreadableFolders->record({path, facts.statError, true});
            continue;
        }
        const PathStat& st = *facts.st;
        FileNode* root = rootArena.makeRoot(path, st.isDir(), st.size, 0, packUnixTime(st.mtime));
        root->fileID = st.ino;
        root->createdDateRaw = packBirthTime(st.btime);
        root->lastAccessDateRaw = packUnixTime(st.atime);
        root->setReadStartedNanos(readStarted);
        int index = int(s.roots.size());
        s.roots.push_back(root);
        if (!st.isDir()) {
            root->setHasFlatFileList();
            s.contexts.emplace_back();
            continue;
        }
        auto ctx = std::make_unique<RootScanContext>();
        if (facts.place.fs && !facts.place.fs->isLocal) nonLocal = true;
        prepareRootContext(*ctx, path, st, facts.place);
        s.contexts.push_back(std::move(ctx));
        rootItems.push_back(TreeDirWorkItem{root, -1, 0, index, 0, 0});
    }
    int workerCount = std::max(options.workerCount, 1);
    if (nonLocal) workerCount = std::max(workerCount, 64);
    FolderEntriesObserver* const observer = options.folderEntries;
    if (observer) observer->scanStarting(s.roots, size_t(workerCount));
    std::vector<RootRef> result;
    result.reserve(s.roots.size());
    // Stopped before the folders could be read: every folder root is named as not read.
    const bool stoppedEarly = known < rootPaths.size() || s.shouldStop();
    if (rootItems.empty() || stoppedEarly) {
        for (const TreeDirWorkItem& it : rootItems) {
            s.recordNotRead(*it.node, true);
            it.node->setHasFlatFileList();
        }
        if (observer) observer->workersFinished();
        if (!rootItems.empty()) {
            if (s.tracker) s.tracker->reportFinal();
            int32_t counter = 0;
            for (FileNode* r : s.roots) r->assignSortNameIndex(counter);
        }
        for (FileNode* r : s.roots) result.push_back(store->handle(r));
        return result;
    }
    for (auto& it : rootItems) {
        it.budget = 1.0 / double(rootItems.size());
        s.queue.push(it);
    }

    std::vector<std::shared_ptr<TreeWorker>> workers;
    for (int w = 0; w < workerCount; ++w)
        workers.push_back(std::make_shared<TreeWorker>(s, store->makeArena(), size_t(w)));
    // Made before the stack can stop: stopping hands its items over without allocating, and they
    // reach the thread that closes their descriptors without a copy.
    auto leftovers = std::make_shared<std::deque<TreeDirWorkItem>>();
    {
        std::vector<OwnThread> threads(static_cast<size_t>(workerCount));
        std::vector<KernelCallMark*> marks;
        marks.reserve(size_t(workerCount));
        // A worker that cannot be started (a thread or memory limit) is simply not there; its
        // share is done by the others, or by this thread when none could start.
        for (int w = 0; w < workerCount; ++w) {
            if (startThread(threads[size_t(w)], "zelvane-scan", [worker = workers[size_t(w)], signal]() noexcept {
                    worker->runThread();
                    signal->notify();
                }))
                break;
            marks.push_back(&workers[size_t(w)]->mark());
        }
        if (marks.empty()) {
            workers[0]->runThread();
            marks.push_back(&workers[0]->mark());
        }
        // Stopping, the workers still there drop what the stack holds (closing each descriptor
        // inside their mark) and end once it is empty.
        awaitCrew(marks, *signal, [&] { return s.shouldStop(); }, [&] {
            s.stopping.store(true, std::memory_order_relaxed);
            s.queue.drainOnly();
        });
        s.queue.stop(*leftovers);
        for (size_t w = 0; w < marks.size(); ++w) {
            if (!marks[w]->abandoned()) continue;
            threads[w].detach();
            if (const FileNode* held = workers[w]->held()) s.recordNotRead(*held, workers[w]->heldIsRoot());
        }
    }
    // What the stack still held (pushed by a worker abandoned afterwards) was not read; its
    // descriptors may be on a mount that does not answer, so they are closed on a thread nobody
    // waits for.
    if (!leftovers->empty()) {
        if (auto notNamed = runCatching([&] {
                for (const TreeDirWorkItem& it : *leftovers) s.recordNotRead(*it.node, it.depth == 0);
            }))
            s.failure.record(std::make_exception_ptr(std::bad_alloc()));
        const auto closeAll = [leftovers]() noexcept {
            for (TreeDirWorkItem& it : *leftovers) closeDirFd(std::exchange(it.fd, -1), it.holdsBudgetSlot, nullptr);
        };
        if (startAbandoned("zelvane-close", closeAll)) closeAll();
    }
    // A failed scan gives nothing: what was read goes with the store.
    s.failure.rethrowIfAny();
    if (observer) observer->workersFinished();

    for (size_t r = 0; r < s.roots.size(); ++r)
        if (s.contexts[r]) s.roots[r]->setHasFlatFileList();
    if (s.tracker) s.tracker->reportFinal();
    {
        // Every folder that was read, level by level as the workers met them.
        std::vector<std::vector<FileNode*>> levels;
        for (auto& w : workers) w->moveFoldersByDepth(levels);
        workers.clear();
        WorkerCrew crew(unsigned(std::min(workerCount, activeProcessorCount())));
        rollUpAndNumberLevels(s.roots, levels, crew, options.newestDateToFolders);
    }
    for (FileNode* r : s.roots) result.push_back(store->handle(r));
    return result;
}

}  // namespace zelvane
