#include "ZelvaneMac/Core/Support/MainThreadCall.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>

namespace zelvane {

namespace {

// The receiving end on the main thread: a child of the application object, so that it lives as
// long as the event queue it takes calls from.
class MainThreadCalls final : public QObject {
public:
    ~MainThreadCalls() override;
    bool event(QEvent* e) override {
        if (e->type() != MainThreadCall::kind()) return QObject::event(e);
        queuePostTaken();
        static_cast<MainThreadCall*>(e)->run();
        return true;
    }
};

// Set on the main thread, read by the threads that post.
std::atomic<MainThreadCalls*> receiving{nullptr};

MainThreadCalls::~MainThreadCalls() { receiving.store(nullptr, std::memory_order_release); }

// Before the application object lets go of its event queue: nothing may run any more that would
// post to it.
void drainSharedPool() { JobPool::shared().drain(); }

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
    if (!app || QThread::currentThread() != app->thread()) return;
    (void)MainThreadCall::kind();  // registered here, once, rather than first on a job's thread
    auto* calls = new MainThreadCalls;
    calls->setParent(app);
    receiving.store(calls, std::memory_order_release);
    qAddPostRoutine(drainSharedPool);
}

void postToMainThread(std::unique_ptr<MainThreadCall> call) noexcept {
    MainThreadCalls* to = receiving.load(std::memory_order_acquire);
    // Without an application object nothing on the main thread is left to take the call.
    if (!to || !call) return;
    [[maybe_unused]] const QueuePosting posting;
    QCoreApplication::postEvent(to, call.release());
}

}  // namespace zelvane
