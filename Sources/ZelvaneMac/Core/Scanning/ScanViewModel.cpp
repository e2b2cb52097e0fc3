/*
 * Runs one scan or CSV import at a time on a background worker and folds what it reports into
 * state on the main thread. Selecting roots records the pending selection, supersedes any running
 * job, resets the state to idle and starts the capacity questions. startScan and startCSVImport go
 * through supersedeRunningJob, beginRun and launch. The job posts progress to applyProgress and
 * its outcome to finishScan or finishCSVImport, which close the timing-log entry, set the duration
 * and then the final state. Capacities flow from updateCapacity to askCapacities, then through
 * takeCapacity (which drops stale answers) to publishCapacities (which counts each device once).
 */
#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "ScanEngine/Scan/AccessDeniedCounter.hpp"
#include "ScanEngine/Interchange/CSVImporter.hpp"
#include "ScanEngine/Interchange/CSVLineReader.hpp"
#include "ZelvaneMac/Core/Diagnostics/DebugTimingLog.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Core/Text/PathText.hpp"
#include "ScanEngine/Scan/ParallelTreeScan.hpp"
#include "Platform/FileSystemInfo.hpp"
#include "Platform/Processors.hpp"

namespace zelvane {

namespace {

// Roots compare as objects: a new run's trees are new objects even where their contents match.
bool sameScanState(const ScanState& a, const ScanState& b) {
    // States of different kinds never match; within one kind only what that kind carries is
    // compared.
    if (a.tag() != b.tag()) return false;
    switch (a.tag()) {
    case ScanState::Tag::scanning:
        // An equal progress report counts as the same state, so setScanState emits nothing for it.
        return std::get<ScanState::Scanning>(a.value).progress == std::get<ScanState::Scanning>(b.value).progress;
    case ScanState::Tag::failed:
        return std::get<ScanState::Failed>(a.value).message == std::get<ScanState::Failed>(b.value).message;
    case ScanState::Tag::completed:
    case ScanState::Tag::cancelled: {
        const std::vector<RootRef>& x = a.roots();
        const std::vector<RootRef>& y = b.roots();
        // The vectors match only with the same length and the same tree objects in the same order,
        // compared by pointer.
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [](const RootRef& l, const RootRef& r) { return l.get() == r.get(); });
    }
    // Idle carries nothing, so setting idle while already idle emits no signal.
    case ScanState::Tag::idle: return true;
    }
    // Reached only for a tag outside the enum.
    return false;
}

}  // namespace

// What the import job hands to finishCSVImport; it is built only when the importer reports no
// error.
struct ScanViewModel::ImportOutcome {
    std::vector<RootRef> roots;
    VolumeCapacity driveCapacity;
    bool wasCancelled = false;
    ImportShortfall shortfall;
};

ScanViewModel::ScanViewModel(QObject* parent, Capacities capacities)
    : QObject(parent), capacities_(capacities), importer_(&importFromCSV) {
    // Registering ScanState lets it travel in queued signal connections across threads.
    qRegisterMetaType<zelvane::ScanState>();
}

ScanViewModel::~ScanViewModel() = default;

// ---- published properties -------------------------------------------------------------------

void ScanViewModel::setScanState(ScanState s) {
    // Only a distinct state reaches listeners. The other setters below emit even when the value
    // has not changed.
    if (sameScanState(s, scanState_)) return;
    scanState_ = std::move(s);
    emit scanStateChanged(scanState_);
}
void ScanViewModel::setRootLabel(const QString& s) {
    rootLabel_ = s;
    emit rootLabelChanged(rootLabel_);
}
void ScanViewModel::setLastScanDuration(std::optional<double> d) {
    lastScanDuration_ = d;
    emit lastScanDurationChanged(d);
}
void ScanViewModel::setLastScanAccessDeniedPaths(const QStringList& p) {
    lastScanAccessDeniedPaths_ = p;
    emit lastScanAccessDeniedPathsChanged(p);
}

// ---- selection ------------------------------------------------------------------------------

void ScanViewModel::selectRoot(const QString& path, const QString& label) {
    // The old job is superseded before the state goes idle, so its later report cannot overwrite
    // the new selection.
    supersedeRunningJob();
    setRootLabel(label);
    pendingRoot_ = path;
    // startScan prefers pendingPaths_, so it is cleared for this root to be the one scanned.
    pendingPaths_.reset();
    setScanState(ScanState::idle());
    updateCapacity({path});
}

void ScanViewModel::selectPaths(const QStringList& paths) {
    supersedeRunningJob();
    QStringList wrapped;
    // For example, the paths "/a" and "/b" give the label "[/a] [/b]".
    for (const QString& p : paths) wrapped << QLatin1Char('[') + p + QLatin1Char(']');
    setRootLabel(wrapped.join(QLatin1Char(' ')));
    setScanState(ScanState::idle());
    pendingRoot_.reset();
    // An empty list is stored as well. startScan then falls back on pendingRoot_, which has just
    // been cleared, and does nothing.
    pendingPaths_ = paths;
    updateCapacity(paths);
}

// ---- runs -----------------------------------------------------------------------------------

void ScanViewModel::supersedeRunningJob() {
    runs_.supersede();
    // The superseded run's timing entry is closed here as cancelled. It is reset so that no later
    // finish closes it a second time.
    if (scanLogToken_) {
        DebugTimingLog::end(*scanLogToken_, QStringLiteral("cancelled"));
        scanLogToken_.reset();
    }
}

void ScanViewModel::beginRun(const QString& logLabel) {
    // Clearing this means takeCountedFileTypes never hands out an earlier run's counts during this
    // run.
    countedFileTypes_.reset();
    lastImportShortfall_ = {};
    // The state is scanning with empty progress before the job exists; if launch fails it goes
    // straight to failed.
    setScanState(ScanState::scanning(ScanProgress{}));
    // The finish and fail paths measure the duration from this moment.
    scanStartTime_ = QDateTime::currentDateTimeUtc();
    scanLogToken_ = DebugTimingLog::begin(logLabel, rootLabel_);
    // No earlier duration is shown while this run is in progress.
    setLastScanDuration(std::nullopt);
}

void ScanViewModel::launch(DedicatedWorker::Job job, bool isImport) {
    // `this` is only reached from what the job reports, which runs on the main thread while the
    // model lives and the run is current.
    QString failure;
    // start returns true once the job runs. The callback passed here is how a job that ends by an
    // exception reaches failRun. On false, `failure` holds the reason.
    if (runs_.start(std::move(job), [this, isImport](const QString& reason) { failRun(isImport, reason); }, failure))
        return;
    if (scanLogToken_) {
        DebugTimingLog::end(*scanLogToken_, QStringLiteral("failed"));
        scanLogToken_.reset();
    }
    // The state goes from scanning to failed with no duration, because none is set on this path.
    setScanState(ScanState::failed(fillPlaceholders(localized("Could not start: %@"), {failure})));
}

void ScanViewModel::failRun(bool wasImport, const QString& reason) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (scanLogToken_) {
        DebugTimingLog::end(*scanLogToken_, QStringLiteral("failed"));
        scanLogToken_.reset();
    }
    // The duration is in seconds from the run's start; for example, 2500 ms gives 2.5.
    if (scanStartTime_) setLastScanDuration(scanStartTime_->msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
    // The placeholders are filled in order: first the root label, then the reason.
    setScanState(ScanState::failed(fillPlaceholders(
        wasImport ? localized("Could not import %@: %@") : localized("Could not scan %@: %@"), {rootLabel_, reason})));
}

void ScanViewModel::startScan(const std::optional<DecodedFilter>& excludeFilters, bool excludeFullPath,
                              bool showMaxModifiedDate, std::optional<FileTypeCounting> countFileTypes) {
    // With nothing selected there is nothing to start, and the run in progress (an import, say)
    // must go on: superseding it would drop its outcome and leave the state scanning for good.
    QStringList roots;
    // A non-empty path list wins over a single root.
    if (pendingPaths_ && !pendingPaths_->isEmpty())
        roots = *pendingPaths_;
    else if (pendingRoot_)
        roots = {*pendingRoot_};
    else
        return;
    // Superseding happens only after a selection has been found, as the comment above explains.
    supersedeRunningJob();
    lastScanWasCSVImport_ = false;

    beginRun(QStringLiteral("Scan"));
    std::vector<std::string> paths;
    // The job works on its own byte copies of the paths, made here on the main thread.
    for (const QString& r : roots) paths.push_back(pathBytesFromQString(r));

    launch(
        [this, paths = std::move(paths), excludeFilters, excludeFullPath, showMaxModifiedDate,
         countFileTypes = std::move(countFileTypes)](const CancelFlag& cancel, const DedicatedWorker::Reports& reports) {
            AccessDeniedCounter denied;
            UnreadableFoldersLocked unreadable;
            ParallelScanOptions options;
            options.excludeFilters = excludeFilters;
            options.excludeFullPath = excludeFullPath;
            options.workerCount = activeProcessorCount();
            // The scan calls this from its own threads; posting moves applyProgress onto the main
            // thread.
            options.progressCallback = [this, reports](const ScanProgress& p) {
                reports.post([this, p] { applyProgress(p); });
            };
            // `cancel` is captured by reference; that is valid because parallelScanToTree returns
            // before the job does.
            options.isCancelled = [&cancel] { return cancel.isSet(); };
            options.accessDeniedCounter = &denied;
            options.unreadableFolders = &unreadable;
            options.newestDateToFolders = showMaxModifiedDate;
            std::optional<ScanExtensionCounter> types;
            // The extension counter exists only when counting is asked for; otherwise `types`
            // stays empty and so does `counted`.
            if (countFileTypes) options.folderEntries = &types.emplace();
            std::vector<RootRef> nodes = parallelScanToTree(paths, options);
            std::optional<CountedFileTypes> counted;
            if (types) {
                counted.emplace();
                // Only the roots' addresses are kept, so the counts can later be matched to these
                // exact trees.
                for (const RootRef& r : nodes) counted->roots.push_back(r.get());
                counted->counting = *countFileTypes;
                counted->stats = types->finish(countFileTypes->colorBySize, countFileTypes->extensionLists);
            }
            // Cancellation is read once, after the trees are built. A cancelled scan still hands
            // over whatever nodes it built.
            const bool cancelled = cancel.isSet();
            QStringList deniedPaths;
            for (const std::string& p : denied.allPaths()) deniedPaths << QString::fromStdString(p);
            // The lambda is mutable so the captured vectors can be moved again into finishScan.
            reports.post([this, nodes = std::move(nodes), cancelled, deniedPaths, unreadable = unreadable.all(),
                          counted = std::move(counted)]() mutable {
                finishScan(std::move(nodes), cancelled, deniedPaths, std::move(unreadable), std::move(counted));
            });
        },
        false);
}

void ScanViewModel::applyProgress(const ScanProgress& p) {
    Q_ASSERT(QThread::currentThread() == thread());
    // Progress that arrives after the state has left scanning is ignored, so it cannot turn a
    // final state back into scanning.
    if (!scanState_.isScanning()) return;
    setScanState(ScanState::scanning(p));
}

void ScanViewModel::finishScan(std::vector<RootRef> nodes, bool cancelled, const QStringList& denied,
                               std::vector<UnreadableFolder> unreadable, std::optional<CountedFileTypes> counted) {
    Q_ASSERT(QThread::currentThread() == thread());
    // These fields are set before setScanState, so listeners to the final state already see them.
    lastScanUnreadableFolders_ = std::move(unreadable);
    countedFileTypes_ = std::move(counted);
    if (scanStartTime_) setLastScanDuration(scanStartTime_->msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
    setLastScanAccessDeniedPaths(denied);
    if (scanLogToken_) {
        // The log outcome follows the same order of cases as the state chosen below.
        if (cancelled)
            DebugTimingLog::end(*scanLogToken_, QStringLiteral("cancelled"));
        else if (nodes.empty())
            DebugTimingLog::end(*scanLogToken_, QStringLiteral("failed"));
        else
            DebugTimingLog::end(*scanLogToken_);
        scanLogToken_.reset();
    }
    // Cancellation is checked first: a cancelled scan with no nodes becomes cancelled with an
    // empty list, not failed.
    if (cancelled)
        setScanState(ScanState::cancelled(std::move(nodes)));
    else if (nodes.empty())
        setScanState(ScanState::failed(fillPlaceholders(localized("Could not read %@"), {rootLabel_})));
    else
        setScanState(ScanState::completed(std::move(nodes)));
}

void ScanViewModel::startCSVImport(const QString& filePath, bool showMaxModifiedDate) {
    supersedeRunningJob();
    // With no selection left, a later startScan returns at once and hasPendingSelection is false.
    pendingRoot_.reset();
    pendingPaths_.reset();
    lastScanWasCSVImport_ = true;
    setRootLabel(QLatin1Char('[') + filePath + QLatin1Char(']'));
    beginRun(QStringLiteral("CSV Import"));
    launch(
        [this, importer = importer_, path = pathBytesFromQString(filePath), showMaxModifiedDate](
            const CancelFlag& cancel, const DedicatedWorker::Reports& reports) {
            std::optional<ImportOutcome> outcome;
            auto onProgress = [this, reports](const CSVImportProgress& p) {
                // Files, folders and percent come from the import; the third field is given as 0.
                ScanProgress sp{p.files, p.folders, 0, p.percentComplete};
                reports.post([this, sp] { applyProgress(sp); });
            };
            // An error of any kind becomes an absent result, and the error says why.
            CSVImportOutcome imported = importer(path, onProgress, [&cancel] { return cancel.isSet(); });
            // The result is read only when there is no error; with an error, `outcome` stays
            // empty.
            if (!imported.error) {
                CSVImportResult& r = imported.result;
                outcome = ImportOutcome{std::move(r.roots), r.driveCapacity, r.wasCancelled,
                                        ImportShortfall{r.rowsLeftOut, r.endedInsideRow, r.repeatedRows,
                                                        r.rowsInLeftOutFolders}};
                // Folder dates are applied on the worker thread, before the trees reach the model.
                if (showMaxModifiedDate)
                    for (const RootRef& root : outcome->roots) root->applyMaxModifiedDateToFolders();
            }
            // The error travels with the outcome; finishCSVImport turns it into the user's reason.
            reports.post([this, outcome = std::move(outcome), error = imported.error] { finishCSVImport(outcome, error); });
        },
        true);
}

namespace {

// What the first lines of a file without a row that reads show was not understood.
QString noRowHintText(CSVImportError::Hint hint) {
    // Hint::none leaves the switch and returns an empty string, so no hint line is added.
    switch (hint) {
    case CSVImportError::Hint::none: break;
    case CSVImportError::Hint::utf16: return localized("The file is in UTF-16; only UTF-8 text can be imported.");
    case CSVImportError::Hint::utf32: return localized("The file is in UTF-32; only UTF-8 text can be imported.");
    case CSVImportError::Hint::carriageReturnLineEnds:
        return localized("The file's lines end with a carriage return alone; lines must end with a line feed.");
    case CSVImportError::Hint::tabsNotNamedTSV:
        return localized("The file's fields are separated by tabs: give it the extension .tsv to import it.");
    case CSVImportError::Hint::commasNamedTSV:
        return localized("The file's fields are separated by commas: give it the extension .csv to import it.");
    case CSVImportError::Hint::semicolons:
        return localized("The file's fields are separated by semicolons: an import reads fields separated by commas (.csv) or by tabs (.tsv).");
    case CSVImportError::Hint::headerColumns: {
        QStringList columns;
        // The expected column names are joined with ", " into the message.
        for (std::string_view c : kCSVRowColumns) columns << QString::fromLatin1(c.data(), qsizetype(c.size()));
        return fillPlaceholders(localized("The file's header does not begin with the columns of an export, in this order: %@"),
                                {columns.join(QStringLiteral(", "))});
    }
    }
    return {};
}

// Why an import failed, in the user's words.
QString importFailureReason(const std::optional<CSVImportError>& error) {
    // With no error, this is the reason used for a result that has no roots and was not cancelled.
    if (!error) return localized("No valid rows found");
    switch (error->kind) {
    case CSVImportError::Kind::notRegularFile: return localized("Not a regular file (a device, pipe or socket)");
    case CSVImportError::Kind::lineTooLong:
        // Shifting right by 20 divides the byte limit by 1048576, rounding down, to give whole
        // MiB.
        return fillPlaceholders(localized("A line is longer than %d MiB"),
                                {QString::number(CSVLineReader::kMaxLineBytes >> 20)});
    case CSVImportError::Kind::noValidRowsFound: {
        const QString hint = noRowHintText(error->hint);
        return localized("No valid rows found") + (hint.isEmpty() ? QString() : QStringLiteral("\n") + hint);
    }
    // A read failure leaves the switch and is described by the system text for its errno.
    case CSVImportError::Kind::couldNotReadFile: break;
    }
    // Kinds outside the enum also end here.
    return QString::fromLocal8Bit(std::strerror(error->underlyingErrno));
}

}  // namespace

void ScanViewModel::finishCSVImport(const std::optional<ImportOutcome>& result,
                                    const std::optional<CSVImportError>& error) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (scanStartTime_) setLastScanDuration(scanStartTime_->msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
    if (scanLogToken_) {
        // A missing result is checked first, then cancellation, then empty roots; this matches the
        // state branches below.
        if (!result)
            DebugTimingLog::end(*scanLogToken_, QStringLiteral("failed"));
        else if (result->wasCancelled)
            DebugTimingLog::end(*scanLogToken_, QStringLiteral("cancelled"));
        else if (result->roots.empty())
            DebugTimingLog::end(*scanLogToken_, QStringLiteral("failed"));
        else
            DebugTimingLog::end(*scanLogToken_);
        scanLogToken_.reset();
    }
    // An import has no access-denied paths, so an earlier scan's list is cleared.
    setLastScanAccessDeniedPaths({});
    lastImportShortfall_ = result ? result->shortfall : ImportShortfall{};
    // The failure text is built every time but used only by the two failed branches.
    const QString failure =
        fillPlaceholders(localized("Could not import %@: %@"), {rootLabel_, importFailureReason(error)});
    if (!result) {
        setScanState(ScanState::failed(failure));
    } else if (!result->roots.empty()) {
        // The file's own figures take the place of whatever the selection before still waits for.
        ++capacityQuestion_;
        if (result->driveCapacity.isKnown()) {
            const int64_t total = *result->driveCapacity.total;
            const int64_t free = *result->driveCapacity.available;
            totalCapacity_ = total;
            emit totalCapacityChanged(totalCapacity_);
            availableCapacity_ = free;
            emit availableCapacityChanged(availableCapacity_);
            // A single entry, named after the first root's name, carries the figures recorded in
            // the file.
            rootCapacities_ = {RootCapacity{qStringFromPathBytes(result->roots.front()->nameBytes()), total, free,
                                            result->driveCapacity.reserved}};
            // The entry counts as answered with no device, so capacitiesAnswered is true. The
            // totals are set directly above rather than by publishCapacities.
            capacityReplies_ = {CapacityReply{true, std::nullopt}};
            emit rootCapacitiesChanged(rootCapacities_);
        } else {
            // With no capacity in the file, every figure is cleared and no entries remain.
            totalCapacity_.reset();
            emit totalCapacityChanged(totalCapacity_);
            availableCapacity_.reset();
            emit availableCapacityChanged(availableCapacity_);
            rootCapacities_.clear();
            capacityReplies_.clear();
            emit rootCapacitiesChanged(rootCapacities_);
        }
        // A cancelled import that still produced roots keeps them, as a cancelled state.
        if (result->wasCancelled)
            setScanState(ScanState::cancelled(result->roots));
        else
            setScanState(ScanState::completed(result->roots));
    } else if (result->wasCancelled) {
        // A cancelled import with no roots is reported as cancelled, not as a failure.
        setScanState(ScanState::cancelled({}));
    } else {
        setScanState(ScanState::failed(failure));
    }
}

// Only a request: the job's own report later sets the cancelled state through finishScan or
// finishCSVImport.
void ScanViewModel::cancelScan() { runs_.cancel(); }

QStringList ScanViewModel::lastScanFoldersNotRead() const {
    QStringList paths;
    for (const UnreadableFolder& f : lastScanUnreadableFolders_)
        if (f.error == ECANCELED) paths << qStringFromPathBytes(f.pathBytes);
    return paths;
}

// ---- capacities -----------------------------------------------------------------------------

VolumeCapacity ScanViewModel::queryVolumeCapacity(const QString& path) {
    // This blocks for as long as the volume takes to answer; here it is called only from the probe
    // jobs.
    return volumeCapacity(pathBytesFromQString(path));
}

// `device` is filled only when the capacity is known and statPath succeeds.
struct ScanViewModel::CapacityAnswer {
    VolumeCapacity capacity;
    std::optional<uint64_t> device;
};

void ScanViewModel::updateCapacity(const QStringList& paths) {
    rootCapacities_.clear();
    // Each root starts with no figures and zero reserved.
    for (const QString& p : paths) rootCapacities_.push_back({p, std::nullopt, std::nullopt, 0});
    // The replies run parallel to the entries, index for index, and all start unanswered.
    capacityReplies_.assign(rootCapacities_.size(), {});
    // Publishing before asking shows the list at once; the totals stay absent because nothing has
    // answered yet.
    publishCapacities();
    askCapacities();
}

void ScanViewModel::askCapacities() {
    // The number goes up even when nothing is asked, so answers to an earlier question are still
    // dropped.
    const uint64_t question = ++capacityQuestion_;
    // With notAsked, every entry stays unanswered and the totals stay absent.
    if (capacities_ == Capacities::notAsked) return;
    QStringList asked;
    for (const RootCapacity& entry : rootCapacities_) {
        // A path listed twice is asked once; takeCapacity fills in every entry with that path.
        if (asked.contains(entry.path)) continue;
        asked << entry.path;
        const std::string path = pathBytesFromQString(entry.path);
        // A volume that cannot be asked (no thread for it) stays without figures, as one that
        // cannot be read does.
        capacityProbes_.ask(
            path, entry.path,
            [path, key = entry.path] {
                // The device is looked up only for a volume that gave figures, so counting per
                // device applies only to answered volumes.
                CapacityAnswer answer{queryVolumeCapacity(key), std::nullopt};
                if (answer.capacity.isKnown())
                    if (const std::optional<PathStat> st = statPath(path)) answer.device = st->dev;
                return answer;
            },
            [this, question, key = entry.path](const CapacityAnswer& answer) { takeCapacity(question, key, answer); });
    }
}

void ScanViewModel::takeCapacity(uint64_t question, const QString& path, const CapacityAnswer& answer) {
    Q_ASSERT(QThread::currentThread() == thread());
    // An answer to an older question is dropped, so a root selected earlier never fills a newer
    // selection.
    if (question != capacityQuestion_) return;
    // Every entry with this path is filled, which covers duplicate paths.
    for (size_t i = 0; i < rootCapacities_.size(); ++i) {
        if (rootCapacities_[i].path != path) continue;
        rootCapacities_[i].total = answer.capacity.total;
        rootCapacities_[i].available = answer.capacity.available;
        rootCapacities_[i].reserved = answer.capacity.reserved;
        capacityReplies_[i] = {true, answer.device};
    }
    // The totals are recomputed after each answer, so they appear once the last root has answered.
    publishCapacities();
}

void ScanViewModel::publishCapacities() {
    // An empty list never counts as complete, so its totals are absent.
    bool complete = !rootCapacities_.empty();
    int64_t total = 0, available = 0;
    // Roots on one volume (a folder and a folder inside it, two folders of one disk) share its
    // space: each volume is added once, or the box would show a disk twice its size.
    std::unordered_set<uint64_t> countedVolumes;
    // The loop stops at the first entry that is unanswered or has no figures; then both totals are
    // absent.
    for (size_t i = 0; i < rootCapacities_.size() && complete; ++i) {
        const RootCapacity& c = rootCapacities_[i];
        if (!capacityReplies_[i].answered || !c.total || !c.available) {
            complete = false;
            continue;
        }
        const std::optional<uint64_t>& device = capacityReplies_[i].device;
        // For example, two roots on device 5 with 500 GB each add 500 GB once. An entry with no
        // device is added every time.
        if (device && !countedVolumes.insert(*device).second) continue;
        total += *c.total;
        available += *c.available;
    }
    // The list is emitted every time, even when the totals stay absent.
    emit rootCapacitiesChanged(rootCapacities_);
    totalCapacity_ = complete ? std::optional<int64_t>(total) : std::nullopt;
    emit totalCapacityChanged(totalCapacity_);
    availableCapacity_ = complete ? std::optional<int64_t>(available) : std::nullopt;
    emit availableCapacityChanged(availableCapacity_);
}

void ScanViewModel::refreshCapacityForLiveChange() {
    // With nothing selected nothing is asked. The figures already shown stay until new answers
    // replace them.
    if (!rootCapacities_.empty()) askCapacities();
}

}  // namespace zelvane
