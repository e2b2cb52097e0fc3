#include "ZelvaneMac/Core/Support/MainThreadCall.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>

namespace zelvane {

namespace {

// The receiving end on the main thread, made once per application object and deleted as it goes.
class MainThreadCalls final : public QObject {
public:
    ~MainThreadCalls() override;
    bool event(QEvent* e) override {
        // Before anything of the event is read: it was made on the thread that posted it.
        queuePostTaken();
        if (e->type() != MainThreadCall::kind()) return QObject::event(e);
        static_cast<MainThreadCall*>(e)->run();
        return true;
    }
};

// Set once the receiving end is made, read by the threads that post.
std::atomic<MainThreadCalls*> receiving{nullptr};
std::mutex making;

MainThreadCalls::~MainThreadCalls() { receiving.store(nullptr, std::memory_order_release); }

// Before the application object lets go of its event queue: nothing may run any more that would
// post to it, and what is still queued goes unrun with the receiving end. The pool's threads end
// here too, as Qt's own pool's do, so that what Qt keeps for each of them goes with Qt.
void drainSharedPool() {
    JobPool::shared().retire();
    delete receiving.load(std::memory_order_acquire);
}

}  // namespace

MainThreadCall::MainThreadCall(UniqueJob call) : QEvent(kind()), call_(std::move(call)) {}

MainThreadCall::~MainThreadCall() = default;

QEvent::Type MainThreadCall::kind() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void MainThreadCall::run() {
    if (call_) std::exchange(call_, {})();
}

void prepareMainThreadCalls() {
    if (receiving.load(std::memory_order_acquire)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    std::lock_guard lock(making);
    if (receiving.load(std::memory_order_relaxed)) return;
    (void)MainThreadCall::kind();  // registered here, once, rather than on the first post
    auto* calls = new MainThreadCalls;
    // Made on whichever thread asked first; it takes its calls on the main thread.
    calls->moveToThread(app->thread());
    qAddPostRoutine(drainSharedPool);
    receiving.store(calls, std::memory_order_release);
}

void postToMainThread(std::unique_ptr<MainThreadCall> call) noexcept {
    MainThreadCalls* to = receiving.load(std::memory_order_acquire);
    if (!to) {
        // The first call may come before anything that starts work prepared them.
        runCatching([] { prepareMainThreadCalls(); });
        to = receiving.load(std::memory_order_acquire);
    }
    // Without an application object nothing on the main thread is left to take the call.
    if (!to || !call) return;
    [[maybe_unused]] const QueuePosting posting;
    QCoreApplication::postEvent(to, call.release());
}

}  // namespace zelvane
