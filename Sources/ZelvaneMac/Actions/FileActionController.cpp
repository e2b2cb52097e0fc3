/*
 * Carries out the window's file actions on selected nodes. Each action resolves its nodes to
 * targets, tells the user what its rules refused, then acts on the GUI thread or hands the work to
 * jobs_, which runs it on the thread pool or a thread of its own and ends the job when the result
 * comes back. Large selections arrive as listings and are listed on the pool; small ones are
 * listed at once. Erasing and copying go to erasing_ and copies_, which share jobs_ and the
 * prompter; what went or was renamed is emitted as signals, to the live monitor first when one is
 * given.
 */
#include "ZelvaneMac/Actions/FileActionController.hpp"

#include <fcntl.h>

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <utility>

#include "Platform/FileMoves.hpp"
#include "Platform/ItemAccess.hpp"
#include "ZelvaneMac/Actions/ActionAlerts.hpp"
#include "ZelvaneMac/Actions/FileNaming.hpp"
#include "ZelvaneMac/Actions/FileOperations.hpp"
#include "ZelvaneMac/Actions/ItemArchive.hpp"
#include "ZelvaneMac/Actions/TargetChecks.hpp"
#include "ZelvaneMac/Core/Scanning/LiveMonitorController.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Core/Text/PathText.hpp"
#include "ZelvaneMac/Core/Text/VisibleText.hpp"

namespace zelvane {

namespace {

// Fewer than this many windows open without asking: 5 open at once, 6 ask first.
constexpr int kFirstCountThatAsks = 6;

// One URL per target, in the targets' order.
QList<QUrl> urlsOf(const std::vector<ActionTarget>& items) {
    QList<QUrl> urls;
    for (const auto& t : items) urls << fileUrlFromPathBytes(t.path);
    return urls;
}

}  // namespace

// The items of Show in File Manager or New Terminal, and what they could not reach.
struct FileActionController::Reached {
    std::vector<ActionTarget> items;
    std::vector<Failure> refused;
    // The items' trees, whose names the alerts show.
    std::shared_ptr<const void> trees;
};

// jobs_ is built from the prompter and busy indicator and handed to erasing_ and copies_; erasing_
// reports what it removed through nodesDeleted.
FileActionController::FileActionController(DesktopServices& desktop, ActionPrompter& prompter,
                                           ActionJobs::BusyIndicator busy, LiveMonitorController* monitor, QObject* parent)
    : QObject(parent), desktop_(desktop), prompter_(prompter), jobs_(prompter, std::move(busy)),
      erasing_(prompter, jobs_, [this](const NodesGone& gone) { emit nodesDeleted(gone); }),
      copies_(desktop, prompter, jobs_) {
    // Without a monitor nothing is connected here; the signals are still emitted.
    if (!monitor) return;
    // Before any other receiver: the views redraw what the monitor marked.
    connect(this, &FileActionController::nodesDeleted, monitor, [monitor](const NodesGone& gone) { monitor->markGoneLocally(gone); });
    connect(this, &FileActionController::nodesRenamed, monitor,
            [monitor](const std::vector<FileNode*>& nodes) { monitor->markRenamedLocally(nodes); });
}

FileActionController::~FileActionController() = default;

// The refusals are told here, so callers get only the targets that could be reached.
std::vector<ActionTarget> FileActionController::reachableTargets(const Nodes& nodes) {
    std::vector<Failure> refused;
    std::vector<ActionTarget> items = resolveTargets(nodes, Change::reach, refused);
    tellFailures(prompter_, Change::reach, refused);
    return items;
}

std::vector<ActionTarget> FileActionController::touchableTargets(const Nodes& nodes, Change change,
                                                                 std::vector<Failure>& refused) {
    // Both resolveTargets and refuseUntouchable append to `refused`; the caller tells them.
    return refuseUntouchable(resolveTargets(nodes, change, refused), change, refused);
}

FileActionMenuState FileActionController::menuState(const Nodes& nodes) { return menuState(countActionTargets(nodes)); }

FileActionMenuState FileActionController::menuState(size_t n) {
    // Enabled for one item or more; the title is "Move to Trash" for 0 or 1 and filled with the
    // count from 2, e.g. n = 3 gives "Move 3 Items to Trash".
    FileActionMenuState state;
    state.enabled = n >= 1;
    state.moveToTrashTitle = n < 2 ? localized("Move to Trash") : alerts::fillCount(localized("Move %d Items to Trash"), (long long)n);
    return state;
}

bool FileActionController::confirmOpeningManyWindows(int count, const QString& windowKind) {
    // True without asking below kFirstCountThatAsks; otherwise the user's answer.
    return count < kFirstCountThatAsks || prompter_.ask(alerts::manyWindowsQuestion(count, windowKind));
}

void FileActionController::open(const Nodes& nodes) {
    // An opener that cannot be started would fail the same for every other item: it is told once.
    for (const auto& t : reachableTargets(nodes))
        if (!openItem(t)) return;
}

bool FileActionController::openItem(const ActionTarget& item) {
    OpenFailure failure;
    const QString name = item.displayName();
    // A failure comes either at once, with `started` false and `failure` filled, or later through
    // the callback, which the QPointer skips once this controller is gone.
    const bool started = desktop_.openUrl(fileUrlFromPathBytes(item.path), failure,
                                          [self = QPointer<FileActionController>(this), name](const OpenFailure& why) {
                                              if (self) self->tellOpenFailure(name, why);
                                          });
    if (!started) tellOpenFailure(name, failure);
    return started;
}

void FileActionController::tellOpenFailure(const QString& name, const OpenFailure& why) {
    // A failure that arrives while an alert is being shown, reentering here, is only queued: the
    // loop tells it in the next round, so one alert is up at a time, naming the first failure and
    // the count, e.g. three queued give one alert with count 3.
    openFailures_.emplace_back(name, why);
    if (tellingOpenFailures_) return;
    tellingOpenFailures_ = true;
    while (!openFailures_.empty()) {
        const auto told = std::exchange(openFailures_, {});
        prompter_.ask(alerts::cannotOpenAlert(told.front().first, told.size(), told.front().second));
    }
    tellingOpenFailures_ = false;
}

void FileActionController::showInFileManager(const Nodes& nodes) {
    Reached reached;
    reached.items = reachableTargets(nodes);
    showReached(reached);
}

// Taken by reference: for a large list its items are moved into the job.
void FileActionController::showReached(Reached& reached) {
    const std::vector<ActionTarget>& items = reached.items;
    if (items.empty()) return;
    // The count is clamped to INT_MAX for the question.
    if (!confirmOpeningManyWindows(int(std::min<size_t>(items.size(), INT_MAX)), localized("File Manager windows"))) return;
    // Up to kItemsCopiedInPlace items the URLs are made here on the GUI thread.
    if (items.size() <= kItemsCopiedInPlace) return showItems(urlsOf(items), items);
    // The URLs of millions take seconds and gigabytes: made on the thread pool once the user
    // said yes.
    const auto job = jobs_.start({});
    runInBackground(
        jobs_.context(), listingJobs_,
        [items = std::make_shared<std::vector<ActionTarget>>(std::move(reached.items))](const CancelFlag& cancel) {
            auto urls = std::make_shared<QList<QUrl>>();
            urls->reserve(qsizetype(items->size()));
            // The cancel flag is read at i = 0, 65536, 131072…; once it is set no more URLs are
            // made.
            for (size_t i = 0; i < items->size() && !(i % 65536 == 0 && cancel.isSet()); ++i)
                *urls << fileUrlFromPathBytes((*items)[i].path);
            return std::make_pair(urls, items);
        },
        [this, job](std::pair<std::shared_ptr<QList<QUrl>>, std::shared_ptr<std::vector<ActionTarget>>> made) {
            // The job ends before the file manager is called; letGo then takes the URLs and items
            // so they are freed off this thread, as reachListing does with its result.
            jobs_.end(job);
            showItems(*made.first, *made.second);
            jobs_.letGo(std::move(made));
        },
        [this, job] { jobs_.end(job); });
}

void FileActionController::showItems(const QList<QUrl>& urls, const std::vector<ActionTarget>& items) {
    // True when the file manager took the URLs.
    if (desktop_.showItems(urls)) return;
    // Without a file manager on the bus, each containing folder is opened once.
    std::set<std::string> opened;
    bool shown = false;
    for (const auto& t : items) {
        std::string folder = parentPath(t.path);
        if (opened.insert(folder).second) shown |= desktop_.openUrl(fileUrlFromPathBytes(folder));
    }
    if (!shown) prompter_.ask(alerts::noFileManagerAlert());
}

void FileActionController::getInfo(const Nodes& nodes) {
    auto items = reachableTargets(nodes);
    if (items.empty()) return;
    if (!confirmOpeningManyWindows(int(items.size()), localized("Get Info windows"))) return;
    bool shown = false;
    for (const auto& t : items) {
        QUrl url = fileUrlFromPathBytes(t.path);
        // Each item gets its properties window, or else its parent folder opened; folders are not
        // deduplicated here.
        shown |= desktop_.showItemProperties({url}) || desktop_.openUrl(fileUrlFromPathBytes(parentPath(t.path)));
    }
    if (!shown) prompter_.ask(alerts::noFileManagerAlert());
}

void FileActionController::newTerminal(const Nodes& nodes) { openTerminals(reachableTargets(nodes)); }

void FileActionController::openTerminals(const std::vector<ActionTarget>& items) {
    if (items.empty()) return;
    std::string terminal = desktop_.terminalProgram();
    // Without a terminal program one alert is shown and nothing starts.
    if (terminal.empty()) return (void)prompter_.ask(alerts::noTerminalAlert());
    if (!confirmOpeningManyWindows(int(std::min<size_t>(items.size(), INT_MAX)), localized("Terminal windows"))) return;
    // One that cannot be started would fail the same for every other folder: it is told once.
    for (const auto& t : items)
        if (int err = desktop_.startDetached(terminal, {}, t.isDir ? t.path : parentPath(t.path)))
            return (void)prompter_.ask(alerts::noTerminalAlert(terminal, err));
}

void FileActionController::copySelection(Nodes nodes, Ordering order, std::shared_ptr<const void> trees) {
    if (nodes.empty()) return;
    // Above kItemsCopiedInPlace without given trees, the trees are held here so the nodes stay
    // valid until the listing runs.
    if (!trees && nodes.size() > kItemsCopiedInPlace) trees = std::make_shared<HeldTrees>(holdTrees(nodes));
    Listing listing;
    listing.count = nodes.size();
    // The gather ignores its cancel flag and moves the nodes out of the shared vector.
    listing.gather = [listed = std::make_shared<Nodes>(std::move(nodes))](const CancelFlag&) { return std::move(*listed); };
    listing.order = std::move(order);
    listing.trees = std::move(trees);
    actOnListing(ListedAction::copy, std::move(listing));
}

void FileActionController::copyPath(const Nodes& nodes) { actOnListing(ListedAction::copyPath, NodeListing::of(nodes)); }

void FileActionController::actOnListing(ListedAction action, Listing listing) {
    if (listing.count == 0) return;
    // A few items are listed at once and take the road of the nodes.
    if (listing.count <= kItemsCopiedInPlace && action != ListedAction::copy && action != ListedAction::copyPath) {
        const Nodes nodes = listing.list(CancelFlag());
        switch (action) {
        case ListedAction::showInFileManager: return showInFileManager(nodes);
        case ListedAction::newTerminal: return newTerminal(nodes);
        case ListedAction::moveToTrash: return moveToTrash(nodes);
        case ListedAction::deleteImmediately: return deleteImmediately(nodes);
        // Never reached: the condition above keeps these two out.
        case ListedAction::copy:
        case ListedAction::copyPath: break;
        }
    }
    switch (action) {
    case ListedAction::showInFileManager:
        // Larger listings are listed and resolved on the pool, and acted on when they come back.
        return reachListing(std::move(listing), [this](Reached& reached) { showReached(reached); });
    case ListedAction::newTerminal:
        return reachListing(std::move(listing), [this](Reached& reached) { openTerminals(reached.items); });
    case ListedAction::copy: return copies_.copy(std::move(listing));
    case ListedAction::copyPath: return copies_.copyPath(std::move(listing));
    case ListedAction::moveToTrash: return erasing_.moveToTrash(std::move(listing));
    case ListedAction::deleteImmediately: return erasing_.deleteImmediately(std::move(listing));
    }
}

void FileActionController::reachListing(Listing listing, std::function<void(Reached&)> act) {
    // The job has no panel text; listing and resolving run on the pool under its cancel flag.
    const auto job = jobs_.start({});
    runInBackground(
        jobs_.context(), listingJobs_,
        [listing = std::move(listing)](const CancelFlag& cancel) {
            auto reached = std::make_shared<Reached>();
            reached->trees = listing.trees;
            const Listing::Listed nodes = listing.listWithPaths(cancel);
            // Cancelled after listing: no items, so `act` returns at once, as showReached and
            // openTerminals do on an empty list.
            if (cancel.isSet()) return reached;
            // The paths the listing made are passed on with the nodes.
            reached->items = resolveTargets(nodes.nodes, Change::reach, reached->refused, &cancel, &nodes.paths);
            return reached;
        },
        [this, job, act = std::move(act)](std::shared_ptr<Reached> reached) {
            jobs_.end(job);
            // Refusals are told on the GUI thread before the action runs.
            tellFailures(prompter_, Change::reach, reached->refused);
            act(*reached);
            // Whatever still holds the trees (a scan may have replaced them) goes on the pool too.
            jobs_.letGo(std::move(reached));
        },
        [this, job] { jobs_.end(job); });
}

void FileActionController::compress(const Nodes& nodes) {
    std::vector<Failure> refused;
    auto items = touchableTargets(nodes, Change::compress, refused);
    tellFailures(prompter_, Change::compress, refused);
    // Names handed out in this action, per folder: two items with one stem get two archives.
    std::map<std::string, std::set<std::string>> reserved;
    auto archives = std::make_shared<std::map<std::string, std::string>>();
    for (const auto& t : items) {
        std::string folderPath = parentPath(t.path);
        std::string stem = splitExtension(lastComponent(t.path)).stem;
        FileDescriptor folder;
        if (openFolderAt(AT_FDCWD, folderPath, folder) != 0) continue;
        std::string archive = firstFreeName(folder.get(), [&](int n) { return archiveName(stem, n); }, reserved[folderPath]);
        if (archive.empty()) continue;
        reserved[folderPath].insert(archive);
        (*archives)[t.path] = archive;
    }
    jobs_.runEach(Change::compress, std::move(items), [archives, watch = copyWatch_](const ActionTarget& t, const auto& cancelled) {
        const std::string stem = splitExtension(lastComponent(t.path)).stem;
        auto chosen = archives->find(t.path);
        // An item without an entry falls back to archiveName(stem, 1).
        return compressToZip(t.path, stem, chosen != archives->end() ? chosen->second : archiveName(stem, 1), &cancelled,
                             shownFileSystem(t), &watch);
    });
}

void FileActionController::duplicate(const Nodes& nodes) {
    std::vector<Failure> refused;
    auto items = touchableTargets(nodes, Change::duplicate, refused);
    tellFailures(prompter_, Change::duplicate, refused);
    jobs_.runEach(Change::duplicate, std::move(items), [watch = copyWatch_](const ActionTarget& t, const std::atomic<bool>& cancelled) {
        const NameParts parts = splitExtension(lastComponent(t.path));
        // The " copy" name for each n is asked of siblingName; duplicateItem picks the n.
        return duplicateItem(t.path, [&](int n) { return siblingName(parts, " copy", n); }, &cancelled, shownFileSystem(t),
                             &watch);
    });
}

void FileActionController::makeLink(const Nodes& nodes) {
    std::vector<Failure> refused;
    auto items = touchableTargets(nodes, Change::link, refused);
    tellFailures(prompter_, Change::link, refused);
    // Making a link looks at its item, which may be on a mount that does not answer.
    jobs_.runEach(Change::link, std::move(items), [](const ActionTarget& t, const std::atomic<bool>&) {
        const NameParts parts = splitExtension(lastComponent(t.path));
        MadeItem made;
        // The link is named like a duplicate, with " alias" instead of " copy".
        made.error = makeLinkBeside(t.path, [&](int n) { return siblingName(parts, " alias", n); });
        return made;
    });
}

std::vector<std::string> FileActionController::quickLook(const Nodes& nodes) {
    std::vector<std::string> paths;
    // Only the paths go back; refusals are told by reachableTargets.
    for (const auto& t : reachableTargets(nodes)) paths.push_back(t.path);
    return paths;
}

void FileActionController::setTag(const Nodes& nodes, const QString& tagName) {
    std::vector<Failure> refused;
    auto items = touchableTargets(nodes, Change::tags, refused);
    tellFailures(prompter_, Change::tags, refused);
    std::vector<std::string> tags;
    // An empty tag name gives an empty list of tags.
    if (!tagName.isEmpty()) tags.push_back(tagName.toStdString());
    // Setting an attribute waits for the item's file system, which may not answer.
    jobs_.runEach(Change::tags, std::move(items), [tags = std::move(tags)](const ActionTarget& t, const std::atomic<bool>&) {
        MadeItem made;
        made.error = setTags(t.path, tags);
        return made;
    });
}

void FileActionController::launchNewInstance(const Nodes& nodes) {
    auto items = reachableTargets(nodes);
    if (items.empty()) return;
    std::string program = desktop_.ownProgram();
    // Without its own program one alert with no name and error 0 is shown.
    if (program.empty()) return (void)prompter_.ask(alerts::noNewInstanceAlert({}, 0));
    // Each item starts a new instance with its path as the one argument; the first error stops the
    // loop.
    for (const auto& t : items)
        if (int err = desktop_.startDetached(program, {t.path}, {}))
            return (void)prompter_.ask(alerts::noNewInstanceAlert(program, err));
}

bool FileActionController::refuseRename(const QString& shownName, const QString& reason) {
    // A target with only a shown name, so the alert names the item as the user saw it; always
    // false, so callers can return it.
    ActionTarget shown;
    shown.givenName = shownName;
    tellFailures(prompter_, Change::rename, {{shown, reason}});
    return false;
}

bool FileActionController::performRename(FileNode* node, const QString& newName, std::function<void()> renamed) {
    if (!node) return false;
    const std::u16string units = node->name16();
    const std::u16string edited = editedName(units, newName);
    const QString trimmed = trimmedNewName(QString(reinterpret_cast<const QChar*>(edited.data()), qsizetype(edited.size())));
    const QString currentUnits(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
    // Compared in NFD: a name that differs only in composed against decomposed form (é as one unit
    // or as e and an accent) counts as unchanged, and nothing is told.
    if (trimmed.normalized(QString::NormalizationForm_D) == currentUnits.normalized(QString::NormalizationForm_D))
        return false;

    // The current name as shown, control characters made visible, names the item in every refusal
    // below.
    const QString current = withVisibleControlCharacters(QString::fromStdString(node->name()));
    // A root's name is its whole path: renaming it would turn every path below it relative.
    if (node->isRoot()) return refuseRename(current, alerts::cannotRenameRootReason());
    // Group rows and nodes already marked gone cannot be renamed.
    if (node->isSyntheticGroup() || node->isDeleted()) return refuseRename(current, alerts::goneMissingReason());
    if (const char* reason = invalidNameReason(trimmed)) return refuseRename(current, localized(reason));
    // An erasing action under way reaches its items by the paths it was asked about: a rename
    // would leave one behind under a name nobody was asked about, and have its row shown gone.
    if (prompter_.erasingClaims().reaches(node)) return refuseRename(current, alerts::erasingReachesReason());

    std::vector<Failure> refused;
    const std::vector<ActionTarget> resolved = touchableTargets({node}, Change::rename, refused);
    // Only the first refusal's reason is told.
    if (!refused.empty()) return refuseRename(current, refused.front().reason);
    if (resolved.empty()) return refuseRename(current, alerts::goneMissingReason());
    struct Outcome {
        int error = 0;
        bool mountPoint = false;  // EBUSY because a file system is mounted there
    };
    // The rename waits for the item's file system, which may not answer: on a thread of its own,
    // the item's tree held (a scan that ends meanwhile cannot free the node the result names).
    const ActionJobs::JobHandle job = jobs_.start({}, std::make_shared<HeldTrees>(holdTrees({node})));
    runOnThreadOfItsOwn(
        jobs_.context(),
        [path = resolved.front().path, newBytes = pathBytesFromQString(trimmed)] {
            Outcome out;
            out.error = renameItem(path, newBytes);
            // EBUSY is checked for a mount point, so the refusal can say why.
            if (out.error == EBUSY) {
                ItemInFolder item;
                out.mountPoint = openItemFolder(path, item) == 0 && checkMounts(item, path).isMountPoint;
            }
            return out;
        },
        [this, job, node, current, trimmed, renamed = std::move(renamed)](Outcome out) {
            // `held` keeps the tree through this handler, so `node` stays valid.
            const std::shared_ptr<void> held = jobs_.end(job);
            const int err = out.error;
            // EEXIST and ENOTEMPTY both mean the new name is taken.
            if (err == EEXIST || err == ENOTEMPTY) return (void)refuseRename(current, alerts::nameTakenReason(trimmed));
            if (err == EBUSY && out.mountPoint)
                return (void)refuseRename(current, node->isVolumeBoundary() ? alerts::mountPointReason() : alerts::mountedHereReason());
            if (err) return (void)refuseRename(current, alerts::errorText(err));
            // A node marked gone meanwhile (its folder went) stays as it is shown: gone.
            if (node->isDeleted()) return;
            // The tree is renamed only after the disk was; the signal reaches the monitor first,
            // then `renamed` runs.
            node->rename(std::u16string_view(reinterpret_cast<const char16_t*>(trimmed.utf16()), size_t(trimmed.size())));
            emit nodesRenamed({node});
            if (renamed) renamed();
        });
    // True means the rename started and its result comes later; false means refused or unchanged.
    return true;
}

}  // namespace zelvane
