#include "ZelvaneMac/Core/CommandLine/ExportModeProcess.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>

#include "Platform/JobRunner.hpp"

namespace zelvane {

namespace {

// Running out of memory where nothing catches it (a thread of the platform's, say) still ends the
// run as a failure with its one line, never as an abort. Nothing is allocated on the way out.
[[noreturn]] void endOnUncaughtException() {
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            static constexpr char kLine[] = "ZelvaneMac: ran out of memory; the exports not finished by then were not written\n";
            (void)!::write(2, kLine, sizeof kLine - 1);
            ::_exit(2);
        } catch (...) {
        }
    }
    std::abort();
}

// The run's one line for the signal that ends it, written as it stands.
void writeStoppedLine(int number) {
    static constexpr char kInterrupted[] =
        "ZelvaneMac: stopped by SIGINT; the exports not finished by then were not written\n";
    static constexpr char kTerminated[] =
        "ZelvaneMac: stopped by SIGTERM; the exports not finished by then were not written\n";
    if (number == SIGINT)
        (void)!::write(2, kInterrupted, sizeof kInterrupted - 1);
    else
        (void)!::write(2, kTerminated, sizeof kTerminated - 1);
}

// Only what a signal handler may call: the line, then the end.
void onTerminationSignal(int number) {
    writeStoppedLine(number);
    ::_exit(2);
}

}  // namespace

void endExportModeOnTerminationSignals() {
    // The signals are taken by a thread of their own, which waits for nothing else: a thread
    // inside a call on a mount that stopped answering (the main thread looking at a folder
    // argument) never runs a handler until the call returns, and a process of one thread would
    // have no other to run it on. Every thread started later inherits the blocked signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigset_t before;
    if (::pthread_sigmask(SIG_BLOCK, &signals, &before) == 0) {
        OwnThread taker;
        if (!startThread(taker, "zelvane-signals", [signals]() noexcept {
                int number = 0;
                while (::sigwait(&signals, &number) != 0) {
                }
                writeStoppedLine(number);
                ::_exit(2);
            })) {
            // It lives as long as the process, which it ends.
            taker.detach();
            return;
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    // No thread to be had: a handler, which runs once the thread it lands on leaves its call.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void prepareExportModeProcess() {
    std::set_terminate(endOnUncaughtException);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_NO_GLIB", "1", 1);
    ::unsetenv("QT_QPA_PLATFORMTHEME");
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace zelvane
