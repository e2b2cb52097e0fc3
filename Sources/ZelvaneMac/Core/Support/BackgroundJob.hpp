#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/JobRunner.hpp"
#include "ScanEngine/Support/CancelFlag.hpp"
#include "ZelvaneMac/Core/Support/MainThreadCall.hpp"

namespace zelvane {

// The generation of one kind of background work owned by a view or coordinator. Taking a new
// generation supersedes every job started before: their results are dropped on arrival, and
// their cancel flag is set, so that work that checks it stops early and lets its threads go
// (a burst of requests leaves one job running, not one per request). GUI thread only; the flags
// themselves are shared with the jobs.
class JobGeneration final {
public:
    JobGeneration() = default;
    JobGeneration(const JobGeneration&) = delete;
    JobGeneration& operator=(const JobGeneration&) = delete;
    // Whatever is still running has no one left to hand its result to.
    ~JobGeneration() { cancel_->set(); }

    uint64_t next() {
        supersede();
        return current_;
    }
    uint64_t current() const { return current_; }
    bool isCurrent(uint64_t generation) const { return generation == current_; }
    // Drops whatever is under way without starting anything new.
    void supersede() {
        ++current_;
        cancel_->set();
        cancel_ = std::make_shared<CancelFlag>();
    }
    // The flag set once the current generation is superseded.
    std::shared_ptr<const CancelFlag> cancelFlag() const { return cancel_; }

private:
    uint64_t current_ = 0;
    std::shared_ptr<CancelFlag> cancel_ = std::make_shared<CancelFlag>();
};

// A background job's failure, brought to the window it worked for: sent to the receiver and up
// its parents until one takes it (accepts the event); the window's state shows it.
class JobFailedEvent final : public QEvent {
public:
    explicit JobFailedEvent(JobFailure failure) : QEvent(kind()), failure_(failure) {}
    static QEvent::Type kind();
    JobFailure failure() const { return failure_; }

private:
    JobFailure failure_;
};

// Sends the failure up from `receiver`; without a taker it is written to standard error.
void reportJobFailure(QObject* receiver, JobFailure failure);

// What runInBackground does besides handing a result to `apply`. Both run on the GUI thread, while
// the receiver exists. `dropped`: the job gave no result: it was superseded, or it failed (ran out
// of memory, had no thread); it balances what the start counted (a busy cursor). `failed`, after
// `dropped`: the job failed; it puts right what the missing result leaves wrong and says so itself.
// Without it a failure is reported to the window (reportJobFailure). A superseded job's failure
// counts as superseded: its result would have been dropped.
struct JobEnds {
    std::function<void()> dropped;
    std::function<void(JobFailure)> failed;
};

namespace detail {

template <typename Work>
decltype(auto) runWork(Work& work, const CancelFlag& cancel) {
    if constexpr (std::is_invocable_v<Work&, const CancelFlag&>)
        return work(cancel);
    else
        return work();
}

// How one job ends on the GUI thread. Made with the job, on the GUI thread: the job's thread only
// fills in the result or the failure and posts the call, which cannot fail for want of memory.
template <typename Result, typename Apply>
struct JobEnding {
    QPointer<QObject> guard;
    const JobGeneration* generations = nullptr;  // none: nothing supersedes the job
    uint64_t generation = 0;
    Apply apply;
    JobEnds ends;
    std::optional<Result> result;
    std::optional<JobFailure> failure;

    void operator()() {
        // The receiver gone, nothing of it may be touched; what the job held goes with this call.
        if (!guard) return;
        const bool current = !generations || generations->isCurrent(generation);
        if (result && current) {
            apply(std::move(*result));
            return;
        }
        if (ends.dropped) ends.dropped();
        if (!failure || !current || failure->error == ECANCELED) return;
        if (ends.failed)
            ends.failed(*failure);
        else
            reportJobFailure(guard.data(), *failure);
    }
};

// The job as the pool runs it: the work, its cancel flag and the ending made ahead of it.
template <typename Work, typename Ending>
struct PooledWork {
    Work work;
    std::shared_ptr<const CancelFlag> cancel;
    Ending* ending;  // owned by `call`
    std::unique_ptr<MainThreadCall> call;

    void run() {
        ending->result.emplace(runWork(work, *cancel));
        postToMainThread(std::move(call));
    }
    void fail(JobFailure failure) noexcept {
        ending->result.reset();
        ending->failure = failure;
        postToMainThread(std::move(call));
    }
};

template <typename Work, typename Apply>
void startOnPool(QObject* receiver, const JobGeneration* generations, uint64_t generation,
                 std::shared_ptr<const CancelFlag> cancel, Work work, Apply apply, JobEnds ends) {
    using Result = std::decay_t<decltype(runWork(work, std::declval<const CancelFlag&>()))>;
    using Ending = JobEnding<Result, Apply>;
    prepareMainThreadCalls();
    auto ending = std::make_unique<Ending>(
        Ending{QPointer<QObject>(receiver), generations, generation, std::move(apply), std::move(ends), {}, {}});
    Ending* const endingPtr = ending.get();
    auto call = std::make_unique<MainThreadCall>(UniqueJob([ending = std::move(ending)] { (*ending)(); }));
    JobPool::shared().post(PoolJob::ofTask(
        PooledWork<Work, Ending>{std::move(work), std::move(cancel), endingPtr, std::move(call)}));
}

// The same job on a thread of its own that nobody waits for (see startAbandoned): what it held
// goes before it counts as ended, so that the program's end never pulls anything from under it.
template <typename Work, typename Apply>
void startAbandonedJob(QObject* receiver, Work work, Apply apply, JobEnds ends) {
    using Result = std::decay_t<decltype(runWork(work, std::declval<const CancelFlag&>()))>;
    using Ending = JobEnding<Result, Apply>;
    using Job = PooledWork<Work, Ending>;
    prepareMainThreadCalls();
    auto ending = std::make_unique<Ending>(
        Ending{QPointer<QObject>(receiver), nullptr, 0, std::move(apply), std::move(ends), {}, {}});
    Ending* const endingPtr = ending.get();
    auto call = std::make_unique<MainThreadCall>(UniqueJob([ending = std::move(ending)] { (*ending)(); }));
    auto job = std::make_shared<std::optional<Job>>(
        Job{std::move(work), std::make_shared<const CancelFlag>(), endingPtr, std::move(call)});
    const std::optional<JobFailure> notStarted = startAbandoned("zelvane-action", [job]() noexcept {
        if (auto failure = runCatching([&] { (*job)->run(); })) (*job)->fail(*failure);
        job->reset();
    });
    if (notStarted) (*job)->fail(*notStarted);
}

}  // namespace detail

// Runs `work` on the program's job pool and hands its result to `apply` on the GUI thread, where
// `receiver` lives (every widget, model and coordinator). The result is dropped when the receiver
// is gone by then, or when `generations` has moved past the generation the job was started with;
// then, and when the job fails, `ends` says what runs instead (see JobEnds), so that bookkeeping
// such as a busy-cursor count stays balanced. A receiver that goes away takes its bookkeeping with
// it.
//
// `work` may take the job's cancel flag (`const CancelFlag&`), set once the job is superseded: a
// long computation that checks it stops early, and whatever it returns then is dropped. `work`
// must not touch widgets or models. It may read a tree that the GUI thread changes only through
// the tree's atomic accessors (see FileNode). `work` is destroyed on the job's thread once it has
// run (the last reference to a large tree is let go there), `apply` and `ends` on the GUI thread.
template <typename Work, typename Apply>
void runInBackground(QObject* receiver, JobGeneration& generations, Work work, Apply apply, JobEnds ends = {}) {
    const uint64_t generation = generations.next();
    // The generation object lives as long as its owner, which owns the receiver side as well;
    // it is only read on the receiver's thread, after the guard said the receiver still exists.
    detail::startOnPool(receiver, &generations, generation, generations.cancelFlag(), std::move(work),
                        std::move(apply), std::move(ends));
}

// The same with `dropped` alone.
template <typename Work, typename Apply>
void runInBackground(QObject* receiver, JobGeneration& generations, Work work, Apply apply,
                     std::function<void()> dropped) {
    runInBackground(receiver, generations, std::move(work), std::move(apply), JobEnds{std::move(dropped), {}});
}

// A job that stands alone and waits on file systems rather than computes (a file action on items
// of a mount that may stop answering): it runs on a thread of its own, so that however long it
// waits it holds none of the pool's threads, which the views' work needs, and the program's end
// does not wait for it. Otherwise as the runInBackground below.
template <typename Work, typename Apply>
void runOnThreadOfItsOwn(QObject* receiver, Work work, Apply apply, JobEnds ends = {}) {
    detail::startAbandonedJob(receiver, std::move(work), std::move(apply), std::move(ends));
}

// A job that stands alone: none supersedes another, and every result reaches `apply` on the GUI
// thread while `receiver` exists. `work` gets a flag that is never set (it may hold a cancel flag
// of its own); the rest is as above.
template <typename Work, typename Apply>
void runInBackground(QObject* receiver, Work work, Apply apply, JobEnds ends = {}) {
    detail::startOnPool(receiver, nullptr, 0, std::make_shared<const CancelFlag>(), std::move(work), std::move(apply),
                        std::move(ends));
}

}  // namespace zelvane
