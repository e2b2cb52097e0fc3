#include "ZelvaneMac/Core/Diagnostics/DebugTimingLog.hpp"

#include <QCoreApplication>
#include <QThread>

#include "ZelvaneMac/Core/Support/MainThreadCall.hpp"

namespace zelvane {

DebugTimingLog& DebugTimingLog::shared() {
    static DebugTimingLog* log = [] {
        auto* l = new DebugTimingLog();
        // First use may come from a worker: the log belongs to the main thread all the same.
        if (auto* app = QCoreApplication::instance()) l->moveToThread(app->thread());
        return l;
    }();
    return *log;
}

QUuid DebugTimingLog::begin(const QString& label, const std::optional<QString>& detail) {
    Entry e{QUuid::createUuid(), label, QDateTime::currentDateTimeUtc(), std::nullopt, detail};
    QUuid id = e.id;
    DebugTimingLog& log = shared();
    // Workers time their jobs as well. An entry that cannot be posted for want of memory is lost:
    // the timings are for the curious, never the work's.
    tryPostToMainThread([&log, e = std::move(e)]() mutable { log.append(std::move(e)); });
    return id;
}

void DebugTimingLog::end(const QUuid& token, const std::optional<QString>& detail) {
    QDateTime endedAt = QDateTime::currentDateTimeUtc();
    DebugTimingLog& log = shared();
    tryPostToMainThread([&log, token, endedAt, detail] { log.close(token, endedAt, detail); });
}

void DebugTimingLog::append(Entry e) {
    entries_.push_back(std::move(e));
    if (entries_.size() > kMaxEntries) entries_.remove(0, entries_.size() - kMaxEntries);
}

void DebugTimingLog::close(const QUuid& token, const QDateTime& endedAt, const std::optional<QString>& detail) {
    for (Entry& e : entries_) {
        if (e.id != token) continue;
        e.endedAt = endedAt;
        if (detail) e.detail = detail;
        return;
    }
}

}  // namespace zelvane
