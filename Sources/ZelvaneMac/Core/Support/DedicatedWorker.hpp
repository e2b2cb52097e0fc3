#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/JobRunner.hpp"
#include "ScanEngine/Support/CancelFlag.hpp"
#include "ZelvaneMac/Core/Support/MainThreadCall.hpp"

namespace zelvane {

// The background road for work that waits rather than computes: a scan or an import waits on the
// disk for minutes, or for good on a network mount that stopped answering. The shared pool of
// runInBackground is sized to the processors for the short jobs of the views, which would queue
// behind such work, and the application waits for that pool as it quits; so each job here gets a
// thread of its own, owned by this worker, which its owner (the receiver) holds as a member.
//
// One job is current at a time. Starting a job supersedes the one before: its cancel flag is set
// and whatever it still reports is dropped. What a job reports reaches the receiver's thread by a
// queued call, in the order it was sent, and only while the job is current and the worker exists.
// A job lets no exception out: one that throws ends with `failed(reason)`, delivered the same way
// (made before the job starts, so that it gets through however short memory is).
//
// When the worker goes it cancels every job and waits for them to end, but for a job inside a
// call that can wait on a file system (a `FileSystemCall` on the job's thread, which carries a
// mark): that one is abandoned at once (see the job runner's contract), and so is one still busy
// after `endWait`. An abandoned job runs on to its end on its own, reporting to nobody: a job
// holds nothing of its owner's. GUI thread only, but for `Reports`, which the job's threads use.
class DedicatedWorker final {
    class MailboxLocked;

public:
    // The job's way to its receiver; copied freely into the job's threads.
    class Reports final {
    public:
        // Runs `call` on the receiver's thread, unless the job was superseded by then or the
        // worker has gone. Throws when there is no memory to make the call: the job then fails.
        template <typename Call>
        void post(Call&& call) const;

    private:
        friend class DedicatedWorker;
        Reports(std::shared_ptr<MailboxLocked> mailbox, uint64_t job) : mailbox_(std::move(mailbox)), job_(job) {}
        std::shared_ptr<MailboxLocked> mailbox_;
        uint64_t job_;
    };
    using Job = std::function<void(const CancelFlag& cancel, const Reports& reports)>;

    DedicatedWorker(QObject* receiver, std::chrono::milliseconds endWait);
    ~DedicatedWorker();
    DedicatedWorker(const DedicatedWorker&) = delete;
    DedicatedWorker& operator=(const DedicatedWorker&) = delete;

    // Supersedes the current job and starts `job` on a thread of its own. False, with `failure`
    // set to the reason, when no thread could be started (nor the memory to keep it be had).
    bool start(Job job, std::function<void(const QString& reason)> failed, QString& failure);
    // Asks the current job to stop; what it reports still arrives.
    void cancel();
    // Drops the current job, if any, without starting another.
    void supersede();

private:
    // Whether a job's thread has finished its work, and a wait for that with a deadline; and the
    // mark of the calls of the job's thread.
    class EndLocked final {
    public:
        void markEnded();
        bool hasEnded();
        bool waitUntil(std::chrono::steady_clock::time_point deadline);
        KernelCallMark& mark() noexcept { return mark_; }

    private:
        std::mutex mutex_;
        std::condition_variable ended_;
        bool hasEnded_ = false;
        KernelCallMark mark_;
    };
    struct Thread {
        OwnThread thread;
        std::shared_ptr<CancelFlag> cancel;
        std::shared_ptr<EndLocked> end;
    };

    // What a job's thread hands to the receiver travels through the main thread's event queue.
    // The mailbox says which job is current, and forgets the receiver when the worker goes, so
    // that a job outliving it posts into nothing.
    class MailboxLocked final {
    public:
        explicit MailboxLocked(QObject* receiver) : receiver_(receiver) {}
        // Posts a call made ahead; runs it there only while `job` is current.
        void post(std::unique_ptr<MainThreadCall> call) {
            std::lock_guard lock(mutex_);
            if (receiver_) postToMainThread(std::move(call));
        }
        bool isCurrent(uint64_t job) {
            std::lock_guard lock(mutex_);
            return receiver_ && job == current_;
        }
        uint64_t next() {
            std::lock_guard lock(mutex_);
            return ++current_;
        }
        void forgetReceiver() {
            std::lock_guard lock(mutex_);
            receiver_ = nullptr;
        }

    private:
        std::mutex mutex_;
        QObject* receiver_;
        uint64_t current_ = 0;
    };

    void reapEnded();

    std::chrono::milliseconds endWait_;
    std::shared_ptr<MailboxLocked> mailbox_;
    std::vector<Thread> threads_;
};

template <typename Call>
void DedicatedWorker::Reports::post(Call&& call) const {
    auto made = std::make_unique<MainThreadCall>(
        UniqueJob([mailbox = mailbox_, job = job_, call = std::forward<Call>(call)]() mutable {
            if (mailbox->isCurrent(job)) call();
        }));
    mailbox_->post(std::move(made));
}

}  // namespace zelvane
