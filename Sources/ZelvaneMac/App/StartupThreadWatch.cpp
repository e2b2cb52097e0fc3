#include "ZelvaneMac/App/StartupThreadWatch.hpp"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "Platform/JobRunner.hpp"

namespace zelvane {

namespace {

// Set before the handler is installed; read on whatever thread a message comes from.
std::atomic<QtMessageHandler> previousHandler{nullptr};
std::atomic<bool> watching{false};

// What Qt says, followed by the system's reason in parentheses, when a thread of its own (its
// painter's pool, its D-Bus thread, a window system's event reader) could not be started.
constexpr QStringView kRefusedThread = u"QThread::start: Thread creation error";

// What the platform says while it starts (which plugin it could not load, which display did not
// answer) is held back until the window has been painted: should the platform give up, its reason
// goes into the program's one line instead of a page of Qt's own.
struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;  // the categories' names are static
    QString text;
};
std::mutex heldLock;
std::vector<HeldMessage> held;

std::atomic<std::terminate_handler> previousTerminate{nullptr};

// An allocation that fails while the window is made (in Qt's code or the program's, on any
// thread) would end the process with the C++ runtime's abort; the program's line instead.
[[noreturn]] void terminateDuringStart() {
    if (watching.load()) {
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr,
                             "ZelvaneMac: cannot open a window: there is not enough memory (%s); its limits on "
                             "processes or memory (ulimit -u, ulimit -v) are set too low\n",
                             std::strerror(ENOMEM));
                std::fflush(stderr);
                std::_Exit(2);
            } catch (...) {
            }
        }
    }
    if (const std::terminate_handler previous = previousTerminate.load()) previous();
    std::abort();
}

bool isPlatformStartMessage(const QMessageLogContext& context) {
    return context.category && (std::strncmp(context.category, "qt.qpa", 6) == 0 ||
                                std::strncmp(context.category, "qt.core.plugin", 14) == 0);
}

void forward(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (const QtMessageHandler previous = previousHandler.load()) previous(type, context, message);
}

void watchForRefusedThreads(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (watching.load() && message.startsWith(kRefusedThread)) {
        const QString rest = message.mid(kRefusedThread.size()).trimmed();
        const QString reason = rest.startsWith(u'(') && rest.endsWith(u')') ? rest.mid(1, rest.size() - 2) : rest;
        exitForRefusedThread(reason.toLocal8Bit().constData());
    }
    if (watching.load() && type == QtFatalMsg) {
        // The platform could not start (a display that answers nobody, a plugin that cannot be
        // loaded where memory is short): Qt would abort; the first thing the platform said is why.
        QString reason = message.section(u'\n', 0, 0);
        {
            const std::lock_guard lock(heldLock);
            for (const HeldMessage& m : held) {
                if (std::strncmp(m.category, "qt.qpa", 6) == 0) {
                    reason = m.text;
                    break;
                }
            }
        }
        std::fprintf(stderr, "ZelvaneMac: cannot open a window: %s\n", reason.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(2);
    }
    if (watching.load() && type != QtFatalMsg && isPlatformStartMessage(context)) {
        try {
            const std::lock_guard lock(heldLock);
            if (watching.load()) {
                held.push_back({type, context.file, context.line, context.function, context.category, message});
                return;
            }
        } catch (const std::bad_alloc&) {
            // Told at once, then.
        }
    }
    forward(type, context, message);
}

}  // namespace

int threadStartRefusal() {
    OwnThread probe;
    const std::optional<JobFailure> refused = startThread(probe, "zelvane-probe", []() noexcept {});
    return refused ? refused->error : 0;
}

void exitForRefusedThread(const char* reason) {
    std::fprintf(stderr,
                 "ZelvaneMac: cannot open a window: the system refused to start a thread (%s); its limits on "
                 "processes or memory (ulimit -u, ulimit -v) are set too low\n",
                 reason);
    std::fflush(stderr);
    // Whatever waits for the thread holds locks the orderly ways out would need.
    std::_Exit(2);
}

StartupThreadWatch::StartupThreadWatch() {
    watching = true;
    previousHandler = qInstallMessageHandler(watchForRefusedThreads);
    previousTerminate = std::set_terminate(terminateDuringStart);
}

StartupThreadWatch::~StartupThreadWatch() { end(); }

void StartupThreadWatch::endAfterFirstPaintOf(QWidget* window) {
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!handle) return end();
    shown_ = handle;
    handle->installEventFilter(this);
}

bool StartupThreadWatch::eventFilter(QObject* watched, QEvent* event) {
    // The window paints while it handles its first exposure; the watch ends once that is done.
    if (watched == shown_ && event->type() == QEvent::Expose && shown_->isExposed()) {
        shown_->removeEventFilter(this);
        QMetaObject::invokeMethod(this, [this] { end(); }, Qt::QueuedConnection);
    }
    return false;
}

void StartupThreadWatch::end() {
    if (ended_) return;
    ended_ = true;
    watching = false;
    if (shown_) shown_->removeEventFilter(this);
    qInstallMessageHandler(previousHandler.load());
    std::set_terminate(previousTerminate.load());
    std::vector<HeldMessage> told;
    {
        const std::lock_guard lock(heldLock);
        told.swap(held);
    }
    for (const HeldMessage& m : told)
        forward(m.type, QMessageLogContext(m.file, m.line, m.function, m.category), m.text);
}

}  // namespace zelvane
