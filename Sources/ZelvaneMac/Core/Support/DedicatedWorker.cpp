#include "ZelvaneMac/Core/Support/DedicatedWorker.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace zelvane {

namespace {

// How often a worker that goes looks again whether a job it waits for went into a call.
constexpr std::chrono::milliseconds kStuckJobPoll{10};

}  // namespace

void DedicatedWorker::EndLocked::markEnded() {
    {
        std::lock_guard lock(mutex_);
        hasEnded_ = true;
    }
    ended_.notify_all();
    mark_.jobEnded();
}

bool DedicatedWorker::EndLocked::hasEnded() {
    std::lock_guard lock(mutex_);
    return hasEnded_;
}

bool DedicatedWorker::EndLocked::waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return ended_.wait_until(lock, deadline, [&] { return hasEnded_; });
}

DedicatedWorker::DedicatedWorker(QObject* receiver, std::chrono::milliseconds endWait)
    : endWait_(endWait), mailbox_(std::make_shared<MailboxLocked>(receiver)) {}

DedicatedWorker::~DedicatedWorker() {
    // Nothing a job posts from now on reaches the receiver; what it posted already dies with it.
    mailbox_->forgetReceiver();
    for (Thread& t : threads_) t.cancel->set();
    // A cancelled job ends within moments. One inside a call that can wait on a file system is
    // stuck where no cancel reaches (on a mount that no longer answers): its owner must not wait
    // for it, and it holds nothing of the owner. The same for one still busy at the deadline.
    const auto deadline = std::chrono::steady_clock::now() + endWait_;
    for (Thread& t : threads_) {
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (t.end->waitUntil(std::min(deadline, now + kStuckJobPoll))) {
                t.thread.join();
                break;
            }
            if (t.end->mark().abandonIfInCall() || (now >= deadline && t.end->mark().letGo())) {
                t.thread.detach();
                break;
            }
        }
    }
}

void DedicatedWorker::reapEnded() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->end->hasEnded()) {
            it->thread.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

void DedicatedWorker::cancel() {
    if (!threads_.empty()) threads_.back().cancel->set();
}

void DedicatedWorker::supersede() {
    cancel();
    mailbox_->next();
}

bool DedicatedWorker::start(Job job, std::function<void(const QString& reason)> failed, QString& failure) {
    supersede();
    reapEnded();
    prepareMainThreadCalls();
    const uint64_t id = mailbox_->next();
    const Reports reports(mailbox_, id);
    // Everything the job's failure needs is made here, before it runs.
    std::shared_ptr<CancelFlag> cancel;
    std::shared_ptr<EndLocked> end;
    auto reason = std::make_shared<std::optional<JobFailure>>();
    std::unique_ptr<MainThreadCall> failedCall;
    const std::optional<JobFailure> notReady = runCatching([&] {
        threads_.reserve(threads_.size() + 1);  // kept below without allocating: a started thread is never lost
        cancel = std::make_shared<CancelFlag>();
        end = std::make_shared<EndLocked>();
        failedCall = std::make_unique<MainThreadCall>(
            UniqueJob([mailbox = mailbox_, id, failed = std::move(failed), reason] {
                if (mailbox->isCurrent(id) && failed && *reason)
                    failed(QString::fromLocal8Bit(std::strerror((*reason)->error)));
            }));
    });
    if (notReady) {
        failure = QString::fromLocal8Bit(std::strerror(notReady->error));
        return false;
    }
    Thread started{OwnThread(), cancel, end};
    const std::optional<JobFailure> notStarted = startThread(
        started.thread, "zelvane-worker",
        [job = std::move(job), reports, cancel, end, reason, failedCall = std::move(failedCall)]() mutable noexcept {
            FileSystemCall::setThreadMark(&end->mark());
            if ((*reason = runCatching([&] { job(*cancel, reports); }))) reports.mailbox_->post(std::move(failedCall));
            end->markEnded();
        });
    if (notStarted) {
        failure = QString::fromLocal8Bit(std::strerror(notStarted->error));
        return false;
    }
    threads_.push_back(std::move(started));
    return true;
}

}  // namespace zelvane
