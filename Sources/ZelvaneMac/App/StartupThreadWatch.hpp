#pragma once

#include <QObject>
#include <QPointer>

class QWindow;
class QWidget;

namespace zelvane {

// Whether this process may start a thread at all: 0, or the errno of the refusal. Asked before any
// application object exists, since the platform starts threads of its own from then on.
int threadStartRefusal();

// The program's one line when the system refuses the window a thread, on standard error; ends the
// process at once with exit code 2.
[[noreturn]] void exitForRefusedThread(const char* reason);

// Qt hands work to threads of its own while a window is made and first painted (its painter's pool
// takes parts of large fills, the accessibility bridge waits for its D-Bus thread) and waits for it.
// A thread the system refused never runs what it was given, and the wait never ends; Qt tells of
// the refusal only in a warning. From its construction (before the application object) until the
// first window has been painted, that warning ends the process with the program's own line
// instead, and so does the platform giving up (a display that answers nobody, a plugin that cannot
// be loaded), where Qt would abort, and an allocation that fails (std::bad_alloc on any thread,
// which would end the process in the C++ runtime's abort): the line names what the platform said
// first or the want of memory, and the platform's other
// messages of the start are held back until the window is painted. Every other message goes where
// it went before. One at a time per process.
class StartupThreadWatch final : public QObject {
    Q_OBJECT
public:
    StartupThreadWatch();
    ~StartupThreadWatch() override;
    StartupThreadWatch(const StartupThreadWatch&) = delete;
    StartupThreadWatch& operator=(const StartupThreadWatch&) = delete;

    // Ends the watch once `window` has been shown and painted, or at once when it is gone.
    void endAfterFirstPaintOf(QWidget* window);
    void end();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWindow> shown_;
    bool ended_ = false;
};

}  // namespace zelvane
