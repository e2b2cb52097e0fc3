#include "Platform/JobRunner.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>

#include "Platform/Processors.hpp"

namespace zelvane {

namespace {

// Starts still allowed before every start fails; negative: no limit. Tests only.
std::atomic<int64_t> startsAllowed{-1};
std::atomic<size_t> startsMade{0};
// Trivially destructible, so that an abandoned job may count itself out while the process ends.
std::atomic<size_t> abandonedRunning{0};
thread_local KernelCallMark* threadMark = nullptr;

// How often a drain looks again for running jobs that went into a call since it last looked.
constexpr std::chrono::milliseconds kStuckJobPoll{20};

// How many times fork() made this process out of its parent: bumped in the child, the only
// thread there, so a pool sees at its next use that the threads it started are not here.
std::atomic<unsigned> forks{0};

void countFork() noexcept { forks.fetch_add(1, std::memory_order_relaxed); }

unsigned forksSoFar() noexcept {
    static const bool counting = ::pthread_atfork(nullptr, nullptr, countFork) == 0;
    (void)counting;
    return forks.load(std::memory_order_relaxed);
}

bool startRefused() noexcept {
    int64_t left = startsAllowed.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) return true;
        if (startsAllowed.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return false;
    }
    return false;
}

}  // namespace

JobFailure failureOf(const std::exception_ptr& exception) noexcept {
    try {
        if (exception) std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
        return {ENOMEM};
    } catch (const std::system_error& e) {
        if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
            return {e.code().value() ? e.code().value() : EIO};
        return {EIO};
    } catch (...) {
    }
    return {EIO};
}

bool KernelCallMark::abandonIfInCall() noexcept {
    uint8_t expected = kInCall;
    if (!state_.compare_exchange_strong(expected, kAbandoned, std::memory_order_acq_rel, std::memory_order_acquire))
        return false;
    abandonedRunning.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool KernelCallMark::letGo() noexcept {
    uint8_t seen = state_.load(std::memory_order_acquire);
    while (seen == kComputing || seen == kInCall)
        if (state_.compare_exchange_weak(seen, kAbandoned, std::memory_order_acq_rel, std::memory_order_acquire)) {
            abandonedRunning.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
    return seen == kAbandoned;
}

void KernelCallMark::jobEnded() noexcept {
    if (abandoned())
        abandonedRunning.fetch_sub(1, std::memory_order_release);
    else
        state_.store(kEnded, std::memory_order_release);
}

size_t abandonedJobsRunning() noexcept { return abandonedRunning.load(std::memory_order_acquire); }

FileSystemCall::FileSystemCall() noexcept : mark_(threadMark) {
    // Abandoned already: the job runs on as its own, and no owner looks at the mark any more.
    if (mark_ && !mark_->abandoned())
        mark_->enter();
    else
        mark_ = nullptr;
}

FileSystemCall::~FileSystemCall() {
    if (mark_) (void)mark_->leave();
}

void FileSystemCall::setThreadMark(KernelCallMark* mark) noexcept { threadMark = mark; }

bool FileSystemCall::threadAbandoned() noexcept { return threadMark && threadMark->abandoned(); }

void refuseThreadStartsAfter(std::optional<size_t> allowed) noexcept {
    startsAllowed.store(allowed ? int64_t(*allowed) : -1, std::memory_order_relaxed);
}

size_t threadStartsSoFar() noexcept { return startsMade.load(std::memory_order_relaxed); }

void OwnThread::join() noexcept {
    if (thread_.joinable() && !isCurrent()) thread_.join();
}

void OwnThread::detach() noexcept {
    if (thread_.joinable()) thread_.detach();
}

void OwnThread::forget() noexcept {
    // Moved into storage whose destructor never runs: the handle goes without a system call.
    alignas(std::thread) unsigned char grave[sizeof(std::thread)];
    ::new (static_cast<void*>(grave)) std::thread(std::move(thread_));
}

std::optional<JobFailure> ThreadStarter::start(OwnThread& into, const char* name, UniqueJob body) noexcept {
    if (startRefused()) return JobFailure{EAGAIN};
    std::optional<JobFailure> failure = runCatching([&] { into.thread_ = std::thread(std::move(body)); });
    if (failure) return failure;
    startsMade.fetch_add(1, std::memory_order_relaxed);
    // Linux takes at most 15 characters; a longer name leaves the thread unnamed, nothing worse.
    pthread_setname_np(into.thread_.native_handle(), name);
    return std::nullopt;
}

// The jobs waiting for a thread, and what the pool's threads are doing.
//
// Invariant: `idle_` counts threads waiting for a job, so a job queued while `jobs_.size()` is
// at most `idle_` is sure to be taken without starting a thread.
class JobPool::QueueLocked final {
public:
    // Queues `job`; whether a thread should be started for it. Throws when the queue cannot grow.
    bool push(PoolJob& job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        const bool wantsThread = jobs_.size() > size_t(idle_);
        wake_.notify_one();
        return wantsThread;
    }

    // Takes back the queued job whose work is `key`, when no thread took it yet.
    PoolJob takeBack(const void* key) {
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
            if (it->impl_.get() != key) continue;
            PoolJob job = std::move(*it);
            jobs_.erase(it);
            return job;
        }
        return {};
    }

    // The next job for a pool thread; none once the pool is quitting.
    PoolJob next() {
        std::unique_lock lock(mutex_);
        ++idle_;
        wake_.wait(lock, [&] { return quitting_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return {};
        PoolJob job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        return job;
    }

    void finished() {
        std::lock_guard lock(mutex_);
        if (--running_ == 0) drained_.notify_all();
    }

    // The oldest queued job, or none. One at a time: a fresh queue to swap in would allocate.
    PoolJob takeOne() {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return {};
        PoolJob job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }

    // Waits until no job runs, for `timeout` at most: nothing when some still runs, else whether
    // none is queued either.
    std::optional<bool> waitUntilNoneRuns(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!drained_.wait_for(lock, timeout, [&] { return running_ == 0; })) return std::nullopt;
        return jobs_.empty();
    }

    // A running job was abandoned: it no longer counts as running, and its thread never says so.
    void abandoned() {
        std::lock_guard lock(mutex_);
        if (--running_ == 0) drained_.notify_all();
    }

    bool hasQueued() {
        std::lock_guard lock(mutex_);
        return !jobs_.empty();
    }

    bool waitUntilIdle(std::optional<std::chrono::milliseconds> timeout) {
        std::unique_lock lock(mutex_);
        const auto idle = [&] { return running_ == 0 && jobs_.empty(); };
        if (!timeout) {
            drained_.wait(lock, idle);
            return true;
        }
        return drained_.wait_for(lock, *timeout, idle);
    }

    void quit() {
        {
            std::lock_guard lock(mutex_);
            quitting_ = true;
        }
        wake_.notify_all();
    }

    // In a forked child: none of the threads counted here exists.
    void forgetThreads() {
        std::lock_guard lock(mutex_);
        idle_ = 0;
        running_ = 0;
        quitting_ = false;
    }

    // After quit(), once its threads ended: takes jobs for new ones.
    void reopen() {
        std::lock_guard lock(mutex_);
        quitting_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<PoolJob> jobs_;
    int idle_ = 0;
    int running_ = 0;
    bool quitting_ = false;
};

JobPool::JobPool(unsigned maxThreads)
    : maxThreads_(maxThreads > 0 ? maxThreads : 1), forksSeen_(forksSoFar()), queue_(new QueueLocked) {
    // Never grow while threads run: starting one cannot fail for want of room to keep it.
    threads_.reserve(maxThreads_);
    retiring_.reserve(maxThreads_);
}

JobPool::~JobPool() {
    leaveTheThreadsOfAParent();
    drain();
    queue_->quit();
    std::lock_guard lock(threadsLock_);
    threads_.clear();
}

JobPool& JobPool::shared() {
    static JobPool pool{unsigned(activeProcessorCount())};
    return pool;
}

unsigned JobPool::threadCount() const {
    std::lock_guard lock(const_cast<std::mutex&>(threadsLock_));
    return unsigned(threads_.size());
}

void JobPool::leaveTheThreadsOfAParent() noexcept {
    const unsigned now = forksSoFar();
    if (forksSeen_.load(std::memory_order_relaxed) == now) return;
    std::lock_guard lock(threadsLock_);
    for (Worker& worker : threads_) worker.thread.forget();
    threads_.clear();
    queue_->forgetThreads();
    forksSeen_.store(now, std::memory_order_relaxed);
}

bool JobPool::startWorkerLocked() noexcept {
    if (threads_.size() >= maxThreads_) return false;
    Worker worker;
    if (runCatching([&] { worker.mark = std::make_shared<KernelCallMark>(); })) return false;
    const std::optional<JobFailure> notStarted =
        startThread(worker.thread, "zelvane-pool", [this, mark = worker.mark]() noexcept { serve(*mark); });
    if (notStarted) return false;
    threads_.push_back(std::move(worker));  // reserved: cannot fail
    return true;
}

void JobPool::post(PoolJob job) noexcept {
    if (!job) return;
    leaveTheThreadsOfAParent();
    const void* key = job.impl_.get();
    bool wantsThread = false;
    if (auto failure = runCatching([&] { wantsThread = queue_->push(job); })) {
        job.impl_->fail(*failure);
        return;
    }
    if (!wantsThread) return;
    std::lock_guard lock(threadsLock_);
    // The retiring threads take what is queued before they end, and the retire starts a thread
    // for anything still queued once they have.
    if (isRetiring_) return;
    if (threads_.size() >= maxThreads_ || startWorkerLocked()) return;
    // A thread that exists takes the job in its turn; with none, nobody ever would.
    if (!threads_.empty()) return;
    PoolJob mine = queue_->takeBack(key);
    if (mine) mine.impl_->fail(JobFailure{EAGAIN});
}

void JobPool::serve(KernelCallMark& mark) noexcept {
    FileSystemCall::setThreadMark(&mark);
    while (PoolJob job = queue_->next()) {
        if (auto failure = runCatching([&] { job.impl_->run(); })) job.impl_->fail(*failure);
        job = {};  // what the job held goes before it counts as finished
        // Abandoned inside a call: the pool counted it out and let this thread go; nothing of the
        // pool's may be touched any more.
        if (mark.abandoned()) {
            mark.jobEnded();
            return;
        }
        queue_->finished();
    }
    mark.jobEnded();
}

bool JobPool::waitUntilIdle(std::optional<std::chrono::milliseconds> timeout) noexcept {
    leaveTheThreadsOfAParent();
    return queue_->waitUntilIdle(timeout);
}

void JobPool::abandonStuckJobs() noexcept {
    std::lock_guard lock(threadsLock_);
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (!it->mark->abandonIfInCall()) {
            ++it;
            continue;
        }
        queue_->abandoned();
        it->thread.detach();
        it = threads_.erase(it);
    }
}

void JobPool::retire() noexcept {
    leaveTheThreadsOfAParent();
    drain();
    {
        std::lock_guard lock(threadsLock_);
        retiring_.swap(threads_);
        isRetiring_ = true;
        queue_->quit();
    }
    // Waited for without the lock: a job the retiring threads still take may post, and its post
    // needs the lock. Such a job may go into a call that does not return either.
    for (Worker& worker : retiring_) {
        while (!worker.mark->ended()) {
            if (worker.mark->abandonIfInCall()) {
                queue_->abandoned();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (worker.mark->abandoned())
            worker.thread.detach();
        else
            worker.thread.join();
    }
    retiring_.clear();
    std::lock_guard lock(threadsLock_);
    queue_->reopen();
    isRetiring_ = false;
    // Posted after the last retiring thread looked: nobody else would take it.
    if (queue_->hasQueued()) startWorkerLocked();
}

void JobPool::drain() noexcept {
    leaveTheThreadsOfAParent();
    for (;;) {
        while (PoolJob job = queue_->takeOne()) job.impl_->fail(JobFailure{ECANCELED});
        const std::optional<bool> noneQueued = queue_->waitUntilNoneRuns(kStuckJobPoll);
        if (noneQueued == true) return;
        if (!noneQueued) abandonStuckJobs();
    }
}

}  // namespace zelvane
