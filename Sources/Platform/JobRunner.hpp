#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelvane {

// The one road for the program's background work. Every thread the program starts for its own
// work is started by `startThread`, and every job goes one of its three ways: a short job on the
// shared pool (`JobPool::post`), worker loops that share one piece of work (`runLoops`), or a
// thread of its own for work that waits rather than computes (`startThread`). Nothing else in the
// program starts a thread or uses another pool.
//
// The contract, the same on every way:
// - A job never ends the process. An exception that leaves a job (running out of memory
//   included) is caught on the job's thread and becomes that job's failure, an errno value:
//   ENOMEM for running out of memory, the system's own code for a system error (EAGAIN when no
//   thread could be had), EIO for anything else.
// - A thread that cannot be started loses no job. A pool job is run by a pool thread that exists;
//   when the pool has none and none can be started, the job fails at once with EAGAIN, on the
//   caller's thread. Worker loops share their work, so a loop whose thread cannot be started is not
//   run and the others take its share; the caller's own loop always runs. A thread of its own
//   that cannot be started is its caller's failure, returned at once.
// - A pool job ends exactly once: it runs to its end, or its failure is handed to it, once. A job
//   that is dropped without running gives back what it holds through its destructors, on the
//   thread that drops it.
// - Cancel and supersede are its owner's: a job checks the flag it was given, and whoever started
//   it drops what it hands back once it is superseded. The runner never stops a job.
// - What a failure path needs, it allocates before the job starts: handing a failure on never
//   fails for want of memory.
// - A job stuck in the kernel is abandoned, never waited for. A call that can wait on a file
//   system (open, a directory read, stat, close, a read or a write) may not return for as long as
//   a FUSE program or a network server does not answer, or a disk does not respond, and nothing
//   reaches a thread inside it. So a job marks each such call (`KernelCallMark::enter`/`leave`,
//   or a `FileSystemCall` on a thread that carries a mark), and:
//   - Who abandons: only the one that would otherwise wait for the job (the coordinator of a
//     scan's workers, the pool as it drains, a DedicatedWorker as it goes), and only while the
//     job is inside a marked call (`abandonIfInCall`). A job that computes is waited for: it sees
//     its cancel flag within moments.
//   - What an abandoned job may still touch: what it owns, alone or by shared ownership (its
//     buffers, its descriptors, state it holds through a shared pointer, the mark itself), and
//     what lives as long as the process (the descriptor budget, the count of abandoned jobs,
//     postToMainThread, which drops its call once the application object is gone). Nothing of
//     its owner's: the owner may be gone by the time the call returns. What the job wrote before
//     it entered the call is the owner's to read once it took the job as abandoned.
//   - How it ends: when the call returns, `leave` says the job was abandoned. A job that can stop
//     there does (a scan's worker closes its own descriptors, gives their budget slots back and
//     ends); a pool job runs on to its end touching only its own, and its ending reaches nobody.
//     Its thread was let go and ends by itself; until then it counts in `abandonedJobsRunning`,
//     and a process that ends while one still runs ends without running static destructors.

// Whether a job is inside a call that can wait on a file system, shared by the job's thread and
// the one that would wait for it (see the contract above). The marks cost one store and one
// compare-and-swap a call, made on a line that the job's thread alone writes until an owner
// abandons it.
class KernelCallMark final {
public:
    // The job, before the call. Not nested: a mark covers one call (or one run of calls) at a time.
    void enter() noexcept { state_.store(kInCall, std::memory_order_release); }
    // The job, after the call: false when it was abandoned meanwhile; it then touches nothing of
    // its owner's any more.
    [[nodiscard]] bool leave() noexcept {
        uint8_t expected = kInCall;
        return state_.compare_exchange_strong(expected, kComputing, std::memory_order_acq_rel,
                                              std::memory_order_acquire);
    }
    // The owner: takes the job as abandoned when it is inside a call now. Counted as running until
    // the job says it ended (`jobEnded`).
    bool abandonIfInCall() noexcept;
    // The owner stops waiting for the job whatever it does, when the job runs on to its end after
    // it was abandoned anyway (a pool job, a DedicatedWorker's job); never for a job that relies
    // on not being abandoned while it computes (a scan's worker). False once it ended.
    bool letGo() noexcept;
    bool abandoned() const noexcept { return state_.load(std::memory_order_acquire) == kAbandoned; }
    // The job's thread, as it ends, outside any call: an abandoned job stops counting as running;
    // one that was not is `ended` from here, and what it wrote is its owner's to read.
    void jobEnded() noexcept;
    bool ended() const noexcept { return state_.load(std::memory_order_acquire) == kEnded; }

private:
    static constexpr uint8_t kComputing = 0, kInCall = 1, kAbandoned = 2, kEnded = 3;
    std::atomic<uint8_t> state_{kComputing};
};

// Jobs abandoned and still running (inside their call, or ending), in the whole process.
size_t abandonedJobsRunning() noexcept;

// Marks one call of the current thread as one that can wait on a file system, when the thread
// carries a mark (a pool thread, a DedicatedWorker's thread); nothing otherwise. The job goes on
// after an abandoned call: it touches only its own from then on (see the contract above).
class FileSystemCall final {
public:
    FileSystemCall() noexcept;
    ~FileSystemCall();
    FileSystemCall(const FileSystemCall&) = delete;
    FileSystemCall& operator=(const FileSystemCall&) = delete;
    // The mark this thread's calls set; set by whoever runs jobs on the thread, for its life.
    static void setThreadMark(KernelCallMark* mark) noexcept;
    // Whether this thread's job was abandoned (inside a call it marked).
    static bool threadAbandoned() noexcept;

private:
    KernelCallMark* mark_;
};

// Why a job did not run to its end, as an errno value.
struct JobFailure final {
    int error = 0;
    bool operator==(const JobFailure&) const = default;
};

// The failure an exception stands for (see above).
JobFailure failureOf(const std::exception_ptr& exception) noexcept;

// Runs `body`, returning what escaped it as a failure (nothing when it ran to its end).
template <typename Body>
std::optional<JobFailure> runCatching(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return std::nullopt;
    } catch (...) {
        return failureOf(std::current_exception());
    }
}

// A callable of no arguments that may hold what cannot be copied.
class UniqueJob final {
public:
    UniqueJob() noexcept = default;
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueJob>>>
    UniqueJob(F f) : impl_(std::make_unique<Model<F>>(std::move(f))) {}

    void operator()() { impl_->call(); }
    explicit operator bool() const noexcept { return bool(impl_); }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void call() = 0;
    };
    template <typename F>
    struct Model final : Concept {
        explicit Model(F&& fn) : f(std::move(fn)) {}
        void call() override { f(); }
        F f;
    };
    std::unique_ptr<Concept> impl_;
};

// A thread of the program's own, waited for when it goes unless it was let go.
class OwnThread final {
public:
    OwnThread() noexcept = default;
    OwnThread(OwnThread&&) noexcept = default;
    OwnThread& operator=(OwnThread&& other) noexcept {
        join();
        thread_ = std::move(other.thread_);
        return *this;
    }
    OwnThread(const OwnThread&) = delete;
    OwnThread& operator=(const OwnThread&) = delete;
    ~OwnThread() { join(); }

    bool started() const noexcept { return thread_.joinable(); }
    bool isCurrent() const noexcept { return thread_.get_id() == std::this_thread::get_id(); }
    // Waits for the thread to end; nothing when it was never started, was let go, or is this one.
    void join() noexcept;
    // Lets the thread end on its own: for a thread stuck where nothing reaches it (in the kernel,
    // on a mount that stopped answering) that holds nothing of its owner's.
    void detach() noexcept;
    // Lets go of a thread of another process without a word to the system: in a child that
    // fork() made, the handle names a thread of the parent's, which waiting for it or letting it
    // go would look up in memory the child does not have.
    void forget() noexcept;

private:
    friend struct ThreadStarter;
    std::thread thread_;
};

struct ThreadStarter {
    static std::optional<JobFailure> start(OwnThread& into, const char* name, UniqueJob body) noexcept;
};

// Starts `body` on a thread of its own named `name` (what `ps` and a debugger show, at most 15
// characters), into `into`, which holds no thread yet. The failure when none could be started
// (EAGAIN, ENOMEM): `body` is then dropped on this thread. `body` hands its own failures on (it
// is noexcept: runCatching is the usual way), since nobody is there to take them.
template <typename Body>
std::optional<JobFailure> startThread(OwnThread& into, const char* name, Body body) noexcept {
    static_assert(std::is_nothrow_invocable_v<Body&>, "a thread's body hands its own failures on");
    std::optional<UniqueJob> job;
    if (auto failure = runCatching([&] { job.emplace(std::move(body)); })) return failure;
    return ThreadStarter::start(into, name, std::move(*job));
}

// Starts `body` on a thread of its own that nobody waits for: it counts among the abandoned jobs
// until it ends, and touches only what it owns (see the contract above). For putting away what an
// abandoned job left (descriptors on a mount that may not answer). The failure when no thread
// could be started: `body` is then dropped here.
template <typename Body>
std::optional<JobFailure> startAbandoned(const char* name, Body body) noexcept {
    static_assert(std::is_nothrow_invocable_v<Body&>, "a thread's body hands its own failures on");
    std::shared_ptr<KernelCallMark> mark;
    if (auto failure = runCatching([&] { mark = std::make_shared<KernelCallMark>(); })) return failure;
    // Counted from here, before the thread can end.
    mark->enter();
    (void)mark->abandonIfInCall();
    OwnThread thread;
    if (auto failure = startThread(thread, name, [body = std::move(body), mark]() mutable noexcept {
            body();
            mark->jobEnded();
        })) {
        mark->jobEnded();
        return failure;
    }
    thread.detach();
    return std::nullopt;
}

// Runs loop(0) on this thread and loop(1) to loop(count - 1) on threads of their own named
// `name`, and returns once every loop that ran has returned: how many ran (at least one). The
// loops take their work from one shared source until none is left, so a loop whose thread cannot
// be started is not run and the others do its share. A loop that throws ends itself alone (tell
// the others to stop through the work they share); once all have returned, the first exception is
// thrown again here.
template <typename Loop>
unsigned runLoops(const char* name, unsigned count, Loop&& loop) {
    std::exception_ptr first;
    std::mutex firstLock;
    auto guarded = [&](unsigned index) noexcept {
        try {
            loop(index);
        } catch (...) {
            std::lock_guard lock(firstLock);
            if (!first) first = std::current_exception();
        }
    };
    unsigned ran = 1;
    {
        std::vector<OwnThread> helpers;
        if (count > 1 && !runCatching([&] { helpers.reserve(count - 1); })) {
            for (unsigned i = 1; i < count; ++i) {
                OwnThread t;
                if (startThread(t, name, [&guarded, i]() noexcept { guarded(i); })) break;
                helpers.push_back(std::move(t));  // reserved: cannot fail
                ++ran;
            }
        }
        guarded(0);
    }
    if (first) std::rethrow_exception(first);
    return ran;
}

// A short job for the pool: `run` does the work; `fail` hears why it could not. The pool calls
// exactly one of the two, once; `fail` must not throw.
class PoolJob final {
public:
    PoolJob() noexcept = default;
    template <typename Run, typename Fail>
    PoolJob(Run run, Fail fail) : impl_(std::make_unique<Model<Run, Fail>>(std::move(run), std::move(fail))) {
        static_assert(std::is_nothrow_invocable_v<Fail&, JobFailure>, "a job's failure path must not throw");
    }
    // A job whose work and failure path share their state: `task.run()`, `task.fail(failure)`.
    template <typename Task>
    static PoolJob ofTask(Task task) {
        static_assert(noexcept(task.fail(JobFailure{})), "a job's failure path must not throw");
        PoolJob job;
        job.impl_ = std::make_unique<TaskModel<Task>>(std::move(task));
        return job;
    }
    explicit operator bool() const noexcept { return bool(impl_); }

private:
    friend class JobPool;
    struct Concept {
        virtual ~Concept() = default;
        virtual void run() = 0;
        virtual void fail(JobFailure failure) noexcept = 0;
    };
    template <typename Task>
    struct TaskModel final : Concept {
        explicit TaskModel(Task&& t) : task(std::move(t)) {}
        void run() override { task.run(); }
        void fail(JobFailure failure) noexcept override { task.fail(failure); }
        Task task;
    };
    template <typename Run, typename Fail>
    struct Model final : Concept {
        Model(Run&& r, Fail&& f) : runPart(std::move(r)), failPart(std::move(f)) {}
        void run() override { runPart(); }
        void fail(JobFailure failure) noexcept override { failPart(failure); }
        Run runPart;
        Fail failPart;
    };
    std::unique_ptr<Concept> impl_;
};

// Threads that run short jobs one after another, in the order posted. A thread is started when a
// job finds none idle and the pool is below its size; started threads stay until the pool goes, so
// work that found a thread once never depends on starting another. The threads are those of the
// process that started them: in a child that fork() made, the pool starts with none, forgetting
// the parent's without waiting for them, and counts none idle or running.
class JobPool final {
public:
    explicit JobPool(unsigned maxThreads);
    // Drains, then waits for its threads.
    ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // The process's pool, as many threads as processors this process may use.
    static JobPool& shared();

    // Queues `job` (see PoolJob). Fails it at once, here, with EAGAIN when the pool has no thread
    // and none can be started.
    void post(PoolJob job) noexcept;
    // Fails every queued job with ECANCELED and waits for those running to end, but for a job
    // inside a call that can wait on a file system (a `FileSystemCall`): that one is abandoned
    // and its thread let go. The pool takes new jobs again afterwards. For the end of the
    // program: nothing of the pool's may still run when what the jobs hand their results to goes.
    void drain() noexcept;
    // Drains, then lets every thread end and waits for them; jobs posted meanwhile (a job that
    // ends may post) are queued and run, and those posted afterwards start threads afresh. For
    // the end of the application object: what a thread keeps of the libraries it used (Qt's
    // font caches of a picture drawn on it) goes while those libraries still exist.
    void retire() noexcept;
    // Waits until no job is queued or running, or for `timeout` at most: whether it is so.
    // For tests and for the end of a program that lets its last jobs finish.
    bool waitUntilIdle(std::optional<std::chrono::milliseconds> timeout = std::nullopt) noexcept;
    // Threads started so far, and the most the pool starts.
    unsigned threadCount() const;
    unsigned size() const noexcept { return maxThreads_; }

private:
    class QueueLocked;
    struct Worker {
        OwnThread thread;
        std::shared_ptr<KernelCallMark> mark;  // shared with the thread, which marks its jobs' calls
    };
    void serve(KernelCallMark& mark) noexcept;
    void leaveTheThreadsOfAParent() noexcept;
    // Under `threadsLock_`: starts one more thread when the pool is below its size.
    bool startWorkerLocked() noexcept;
    // Lets go of every thread whose job is inside a call that can wait on a file system.
    void abandonStuckJobs() noexcept;

    const unsigned maxThreads_;
    std::atomic<unsigned> forksSeen_;  // the process's forks when the threads were last its own
    std::unique_ptr<QueueLocked> queue_;
    // Guards the members below; taken by post() after the queue's lock is let go, and never held
    // while a thread is waited for (a job being waited for may post).
    std::mutex threadsLock_;
    std::vector<Worker> threads_;
    std::vector<Worker> retiring_;  // the threads a retire() waits for; reserved as `threads_` is
    bool isRetiring_ = false;
};

// For tests of what happens without threads: after `allowed` more starts, every start fails
// with EAGAIN as it does at a process limit; nothing (the default) lets every start through.
void refuseThreadStartsAfter(std::optional<size_t> allowed) noexcept;
// The threads started so far: a test that refuses a job's starts one after another learns from a
// clean run how many the job makes.
size_t threadStartsSoFar() noexcept;

}  // namespace zelvane
