/*
 * Registers one event type for job failures and delivers each failure up the QObject parent chain
 * until a handler accepts it, falling back to standard error.
 */
#include "ZelvaneMac/Core/Support/BackgroundJob.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace zelvane {

QEvent::Type JobFailedEvent::kind() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void reportJobFailure(QObject* receiver, JobFailure failure) {
    JobFailedEvent event(failure);
    for (QObject* o = receiver; o; o = o->parent()) {
        // Resetting before each send means acceptance shows that this object handled it.
        event.ignore();
        QCoreApplication::sendEvent(o, &event);
        if (event.isAccepted()) return;
    }
    std::fprintf(stderr, "ZelvaneMac: a background task failed: %s\n", std::strerror(failure.error));
}

}  // namespace zelvane
