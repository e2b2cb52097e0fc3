/*
 * Measures a parallel bulk directory scan in which syscall workers read raw entry batches into
 * pooled buffers and parse workers decode them. Each directory popped from the work queue takes an
 * in-flight slot, and a shared PendingDir counts its batches. Whichever worker sees reading
 * finished with no batch outstanding finalizes the directory: it closes the descriptor, adds the
 * folder's totals, hands its subfolders to the queue and frees the slot. The last syscall worker
 * to finish closes the parse queue, so the parse workers drain the remaining jobs and return.
 */
#include "ScanMeasurement/PipelinedBulkScan.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <system_error>
#include <vector>

#include "Platform/JobRunner.hpp"
#include "ScanEngine/Scan/FdBudget.hpp"

namespace zelvane {

namespace {

// Fixed buffers handed from syscall workers to parse workers and back; a syscall worker that
// outruns the parsers waits here.
class BatchBufferPool final {
public:
    // Allocates every buffer up front; owned_ keeps them alive for the pool's lifetime, while
    // free_ holds the ones not lent out.
    BatchBufferPool(size_t count, size_t size) : size_(size) {
        for (size_t i = 0; i < count; ++i) {
            std::unique_ptr<std::byte[]> buffer(new std::byte[size]);
            owned_.push_back(std::move(buffer));
            free_.push_back(owned_.back().get());
        }
    }
    // Blocks until a buffer is free, so batches that are read but not yet parsed never outnumber
    // the pool's buffers.
    std::byte* acquire() {
        std::unique_lock lock(mutex_);
        cond_.wait(lock, [&] { return !free_.empty(); });
        std::byte* b = free_.back();
        free_.pop_back();
        return b;
    }
    // Notifies after the lock is dropped, so the woken waiter can take the mutex at once.
    void release(std::byte* b) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(b);
        }
        cond_.notify_one();
    }
    size_t bufferSize() const { return size_; }

private:
    size_t size_;
    std::vector<std::unique_ptr<std::byte[]>> owned_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<std::byte*> free_;
};

// One folder being read. Invariant: it is finalized exactly once, by whoever sees reading done
// and no batch outstanding; until then its descriptor stays open for the parsers' openat.
struct PendingDir {
    int fd = -1;
    std::string path;
    // Passed to closeDirFd on finalize; it is set only when the descriptor came with the work item
    // rather than being opened here.
    bool holdsFdBudgetSlot = false;
    std::mutex lock;
    // Counts batches pushed to the parse queue and not yet parsed; it is raised before each push,
    // so a parser's decrement can never come first.
    int outstanding = 0;
    bool doneReading = false;
    bool finalized = false;
    // The bulk read failed and the fallback listed the folder: batches parsed before or after
    // that are dropped, so only the fallback's listing counts.
    bool fellBack = false;
    ScanResult result;
    std::vector<DirWorkItem> subdirs;
};

struct ParseJob {
    std::shared_ptr<PendingDir> dir;
    std::byte* buffer = nullptr;
    int count = 0;
};

class ParseJobQueue final {
public:
    void push(ParseJob job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        cond_.notify_one();
    }
    // Returns nullopt only once the queue is closed and empty, so jobs pushed before close are
    // still handed out.
    std::optional<ParseJob> pop() {
        std::unique_lock lock(mutex_);
        cond_.wait(lock, [&] { return !jobs_.empty() || closed_; });
        if (jobs_.empty()) return std::nullopt;
        ParseJob j = std::move(jobs_.front());
        jobs_.pop_front();
        return j;
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        cond_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<ParseJob> jobs_;
    bool closed_ = false;
};

// Closes the descriptors of subfolder items that will not be queued, then empties the list.
void closeItems(std::vector<DirWorkItem>& items, DirectoryCallTally* tally) {
    for (auto& it : items) closeDirFd(it.fd, true, tally);
    items.clear();
}

}  // namespace

ScanResult pipelinedBulkScan(const std::string& root, int syscallWorkers, int parseWorkers,
                             std::optional<int> maxInFlightDirectories, BulkReader reader, DirectoryCallTally* tally) {
    // A worker count below one is raised to one, because each role waits on the other.
    syscallWorkers = std::max(syscallWorkers, 1);
    parseWorkers = std::max(parseWorkers, 1);
    fdBudget().fitToLimit();
    DirWorkQueueLocked queue;
    queue.push(DirWorkItem::unopened(root));
    const RootVolumeIdentity rootId = rootVolumeIdentity(root);
    std::mutex accumulatorLock;
    ScanResult total;
    BatchBufferPool pool(size_t(2 * syscallWorkers), scanBufSize);
    std::mutex counterLock;
    int syscallWorkersLeft = syscallWorkers;
    // Defaults to 16 directories per syscall worker, capped at 512: 4 workers give 64 and 40 give
    // 512. An explicit limit of 0 or below still becomes 1.
    int inFlight = std::max(1, maxInFlightDirectories.value_or(std::min(16 * syscallWorkers, 512)));
    std::counting_semaphore<> inFlightSlots(inFlight);
    ParseJobQueue parseQueue;
    const attrlist request = countingScanRequest();

    // Runs once per directory, guarded by the finalized flag; the in-flight slot is released last,
    // after the subfolders have gone to the queue.
    auto finalize = [&](PendingDir& d) {
        closeDirFd(d.fd, d.holdsFdBudgetSlot, tally);
        {
            std::lock_guard lock(accumulatorLock);
            total += d.result;
        }
        queue.complete(d.subdirs);
        inFlightSlots.release();
    };

    auto syscallWorker = [&] {
        while (auto item = queue.pop()) {
            // The slot is taken before opening, so at most inFlight directories hold descriptors
            // and pending results at once.
            inFlightSlots.acquire();
            waitBeforeRetry(item->retries);
            int fd = item->fd;
            if (fd < 0) {
                fd = openDirectory(item->path.c_str(), tally);
                if (fd < 0) {
                    // Only a descriptor shortage is retried, up to kMaxOpenRetries times. The slot
                    // is given back before requeueing, so a waiting item does not hold it.
                    bool shortage = isDescriptorShortage(errno) && item->retries < kMaxOpenRetries;
                    inFlightSlots.release();
                    if (shortage) {
                        ++item->retries;
                        queue.requeueLater(std::move(*item));
                    } else {
                        queue.complete();  // left out; its parent counted it
                    }
                    continue;
                }
            }
            auto dir = std::make_shared<PendingDir>();
            dir->fd = fd;
            dir->path = std::move(item->path);
            dir->holdsFdBudgetSlot = item->fd >= 0;
            for (;;) {
                std::byte* buf = pool.acquire();
                // A positive n is a batch to parse, 0 ends the folder and a negative value sends
                // it to the fallback listing.
                int n = reader(fd, &request, buf, pool.bufferSize(), 0);
                if (n > 0) {
                    {
                        std::lock_guard lock(dir->lock);
                        ++dir->outstanding;
                    }
                    parseQueue.push(ParseJob{dir, buf, n});
                    continue;
                }
                pool.release(buf);
                if (n < 0) {
                    // A failed bulk read switches to the fallback listing. Subfolders already
                    // found by parsed batches are closed and replaced, and fellBack makes later
                    // batches discard theirs.
                    FallbackListing fb = fileManagerScanDirFallback(dir->path, rootId.devID, rootId.containerID, tally);
                    std::lock_guard lock(dir->lock);
                    dir->fellBack = true;
                    closeItems(dir->subdirs, tally);
                    dir->result = fb.result;
                    for (auto& p : fb.subfolderPaths) dir->subdirs.push_back(DirWorkItem::unopened(std::move(p)));
                }
                break;
            }
            bool finish = false;
            {
                std::lock_guard lock(dir->lock);
                dir->doneReading = true;
                // Finalizes here only if every pushed batch is already parsed; otherwise the
                // parser that brings outstanding to zero does it.
                if (dir->outstanding == 0 && !dir->finalized) finish = dir->finalized = true;
            }
            if (finish) finalize(*dir);
        }
        std::lock_guard lock(counterLock);
        // The last syscall worker out closes the parse queue; until then parsers keep waiting even
        // on an empty queue.
        if (--syscallWorkersLeft == 0) parseQueue.close();
    };

    auto parseWorker = [&] {
        // Reused across jobs and cleared after each one, so its capacity carries over.
        std::vector<DirWorkItem> found;
        while (auto job = parseQueue.pop()) {
            PendingDir& d = *job->dir;
            ScanResult r = parseBulkEntries(job->buffer, pool.bufferSize(), job->count, d.fd, d.path, false,
                                            rootId.devID, rootId.containerID, found, tally);
            // The buffer goes back before the folder lock is taken, so a syscall worker blocked in
            // acquire can continue sooner.
            pool.release(job->buffer);
            bool finish = false;
            {
                std::lock_guard lock(d.lock);
                if (d.fellBack) {
                    // Descriptors opened for subfolders of a folder that fell back are closed,
                    // since the fallback's listing replaced them.
                    closeItems(found, tally);
                } else {
                    d.result += r;
                    for (auto& it : found) d.subdirs.push_back(std::move(it));
                }
                found.clear();
                --d.outstanding;
                if (d.outstanding == 0 && d.doneReading && !d.finalized) finish = d.finalized = true;
            }
            if (finish) finalize(d);
        }
    };

    // The two roles feed each other, so a measurement with fewer threads than asked would measure
    // something else: a syscall worker whose thread cannot be started counts as finished at once
    // (nothing waits for it), this thread is one of the parse workers, and the measurement ends
    // with the failure once the threads that did start are done.
    std::optional<JobFailure> notStarted;
    {
        // The calling thread serves as the first parse worker, so one fewer thread is created.
        // Syscall workers take the first slots and the other parse workers follow.
        std::vector<OwnThread> threads(size_t(syscallWorkers + parseWorkers - 1));
        for (int i = 0; i < syscallWorkers; ++i) {
            auto failure = startThread(threads[size_t(i)], "measure-read", [&]() noexcept { syscallWorker(); });
            if (!failure) continue;
            notStarted = failure;
            std::lock_guard lock(counterLock);
            if (--syscallWorkersLeft == 0) parseQueue.close();
        }
        for (int i = 1; i < parseWorkers; ++i)
            if (auto failure = startThread(threads[size_t(syscallWorkers + i - 1)], "measure-parse",
                                           [&]() noexcept { parseWorker(); }))
                notStarted = failure;
        parseWorker();
    }
    // The error number of the last failed start becomes a std::system_error in the generic
    // category, and the accumulated total is not returned.
    if (notStarted) throw std::system_error(notStarted->error, std::generic_category());
    return total;
}

}  // namespace zelvane
