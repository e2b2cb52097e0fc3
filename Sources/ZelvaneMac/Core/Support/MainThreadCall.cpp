#include "ZelvaneMac/Core/Support/MainThreadCall.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zelvane {

// The calls waiting for the main thread, first to last, linked through themselves, and the
// descriptor that wakes the main thread while any waits.
//
// Invariant: the descriptor is readable exactly while a call waits (`woken_`); it is written once
// when the first call comes into an empty list and read empty when the last one is taken. Lives
// as long as the process: a job abandoned in the kernel may post at any time, while the process
// ends included, so nothing here is ever destroyed.
class WaitingCallsLocked final {
public:
    // Takes calls from now on, for a new receiving end; the descriptor it listens to, or -1 when
    // none could be made (calls are then refused until a later open).
    int open() {
        std::lock_guard lock(mutex_);
        if (wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return wakeFd_;
    }

    // False, with the call left to the caller, once no receiving end takes calls.
    bool append(std::unique_ptr<MainThreadCall>& call) noexcept {
        std::lock_guard lock(mutex_);
        if (wakeFd_ < 0) return false;
        MainThreadCall* c = call.release();
        (tail_ ? tail_->next_ : head_) = c;
        tail_ = c;
        if (!woken_) {
            woken_ = true;
            const uint64_t one = 1;
            (void)!::write(wakeFd_, &one, sizeof one);
        }
        return true;
    }

    // The first waiting call, or none.
    std::unique_ptr<MainThreadCall> takeOne() noexcept {
        std::lock_guard lock(mutex_);
        MainThreadCall* c = head_;
        if (c) {
            head_ = std::exchange(c->next_, nullptr);
            if (!head_) tail_ = nullptr;
        }
        if (!head_ && woken_) {
            woken_ = false;
            uint64_t count = 0;
            (void)!::read(wakeFd_, &count, sizeof count);
        }
        return std::unique_ptr<MainThreadCall>(c);
    }

    // Takes no more calls; those waiting are destroyed unrun, here.
    void close() noexcept {
        MainThreadCall* unrun = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (wakeFd_ >= 0) ::close(wakeFd_);
            wakeFd_ = -1;
            woken_ = false;
            tail_ = nullptr;
            unrun = std::exchange(head_, nullptr);
        }
        while (unrun) delete std::exchange(unrun, std::exchange(unrun->next_, nullptr));
    }

private:
    std::mutex mutex_;
    MainThreadCall* head_ = nullptr;
    MainThreadCall* tail_ = nullptr;
    int wakeFd_ = -1;
    bool woken_ = false;
};

namespace {

WaitingCallsLocked& waitingCalls() {
    static WaitingCallsLocked* const calls = new WaitingCallsLocked;
    return *calls;
}

// The receiving end on the main thread, made once per application object and deleted as it goes.
class MainThreadCalls final : public QObject {
public:
    explicit MainThreadCalls(int wakeFd) : wakeFd_(wakeFd) {}
    ~MainThreadCalls() override;

    // On the main thread: a notifier works on the thread it was made on.
    void listen() {
        auto* notifier = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [] { runWaiting(); });
    }

private:
    // One at a time, each taken just before it runs: a call that runs a nested event loop (a
    // modal alert) has those after it run there, in their order.
    static void runWaiting() {
        while (std::unique_ptr<MainThreadCall> call = waitingCalls().takeOne()) call->run();
    }

    int wakeFd_;
};

// Set once the receiving end is made, read by the threads that post.
std::atomic<MainThreadCalls*> receiving{nullptr};
std::mutex making;

MainThreadCalls::~MainThreadCalls() {
    receiving.store(nullptr, std::memory_order_release);
    waitingCalls().close();
}

// Before the application object lets go of its event queue: nothing may run any more that would
// post to it, and what is still waiting goes unrun with the receiving end. The pool's threads end
// here too, as Qt's own pool's do, so that what Qt keeps for each of them goes with Qt.
void drainSharedPool() {
    JobPool::shared().retire();
    delete receiving.load(std::memory_order_acquire);
}

}  // namespace

MainThreadCall::MainThreadCall(UniqueJob call) : call_(std::move(call)) {}

MainThreadCall::~MainThreadCall() = default;

void MainThreadCall::run() {
    if (call_) std::exchange(call_, {})();
}

void prepareMainThreadCalls() {
    if (receiving.load(std::memory_order_acquire)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    std::lock_guard lock(making);
    if (receiving.load(std::memory_order_relaxed)) return;
    const int wakeFd = waitingCalls().open();
    if (wakeFd < 0) return;  // no descriptor to be had: asked again by the next job to start
    auto* calls = new MainThreadCalls(wakeFd);
    // Made on whichever thread asked first; it takes its calls on the main thread.
    if (QThread::currentThread() == app->thread()) {
        calls->listen();
    } else {
        calls->moveToThread(app->thread());
        QMetaObject::invokeMethod(calls, [calls] { calls->listen(); }, Qt::QueuedConnection);
    }
    qAddPostRoutine(drainSharedPool);
    receiving.store(calls, std::memory_order_release);
}

void postToMainThread(std::unique_ptr<MainThreadCall> call) noexcept {
    if (!call) return;
    if (!receiving.load(std::memory_order_acquire)) {
        // The first call may come before anything that starts work prepared them.
        runCatching([] { prepareMainThreadCalls(); });
    }
    // Without a receiving end nothing on the main thread is left to take the call: it goes here.
    (void)waitingCalls().append(call);
}

}  // namespace zelvane
