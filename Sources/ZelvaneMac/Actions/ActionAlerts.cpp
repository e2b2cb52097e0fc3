/*
 * Builds the user-facing texts and alert requests for file actions. These cover reasons an item
 * could not be changed, questions asked before trashing or erasing, and notices when a helper
 * program cannot be started. Error numbers go through errorText, which turns the action's own
 * codes into sentences and otherwise uses the system's description. Paths are shown with control
 * characters made visible. Questions that touch the disk append an on-disk total summed from a
 * survey, and failure alerts name up to kNamedFailures items with their reasons and count the
 * rest.
 */
#include "ZelvaneMac/Actions/ActionAlerts.hpp"

#include <QLocale>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include "ScanEngine/Tree/ByteSizeFormatting.hpp"
#include "ZelvaneMac/Actions/ItemArchive.hpp"
#include "ZelvaneMac/Actions/ItemCopy.hpp"
#include "ZelvaneMac/Actions/ItemRemoval.hpp"
#include "ZelvaneMac/Actions/TargetChecks.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Core/Text/VisibleText.hpp"

namespace zelvane {

namespace alerts {

namespace {

// An alert names this many items with their reasons, and counts the rest.
constexpr size_t kNamedFailures = 8;

// Sizes are shown in decimal units, with the display mode chosen dynamically.
QString sizeText(int64_t bytes) {
    return QString::fromStdString(humanBytes(bytes, ByteUnitBase::decimal, ByteSizeDisplayMode::dynamic, 1));
}

// "\n\nOn disk now: ..." when something was read.
QString onDiskSuffix(const DiskTotals& disk, const std::vector<ActionTarget>& items) {
    const QString onDisk = onDiskText(disk, items);
    // Nothing is appended when no surveyed item matched, so the question ends with its own
    // sentence.
    return onDisk.isEmpty() ? QString() : QStringLiteral("\n\n") + onDisk;
}

}  // namespace

// Passes the count to fillFormat as a single int64_t argument.
QString fillCount(const QString& format, long long count) { return fillFormat(format, {int64_t(count)}); }

// Decodes the bytes as UTF-8 and makes control characters visible, so a newline inside a name
// shows as a mark instead of breaking the line.
QString shownPath(const std::string& bytes) { return withVisibleControlCharacters(QString::fromStdString(bytes)); }

// The action's own error codes are checked first; any other value gets the C library's message,
// decoded from the local 8-bit encoding.
QString errorText(int err) {
    if (err == kSourceChangedError) return localized("It changed while it was being copied, so the unfinished copy was removed.");
    if (err == kArchiveSourceChangedError)
        return localized("It changed while it was being compressed, so the unfinished archive was removed.");
    if (err == kArchiveItemGoneError) return localized("It was deleted while it was being compressed.");
    if (err == kArchiveFolderGoneError) return localized("The folder that holds it was deleted while it was being compressed.");
    if (err == kFolderKeptFillingError) return localized("New items kept appearing in it while it was being deleted");
    if (err == kItemReplacedError) return replacedReason();
    if (err == kFolderMoveLosesContentsError)
        return localized("The driver of its file system loses what a folder holds when the folder is renamed or moved, "
                         "so it stays where it is.");
    return QString::fromLocal8Bit(std::strerror(err));
}

QString topFolderReason() { return localized("\"/\" is the top folder of the system: no file action changes or copies it."); }

// Names the folder that became a link, shown through shownPath.
QString linkAboveReason(const std::string& linkAt) {
    return fillPlaceholders(localized("The folder \"%@\" above it has been replaced by a "
                                      "link since the scan; the window never showed where it leads."),
                            {shownPath(linkAt)});
}

QString impliedFolderReason() {
    return localized("The imported file has no row of its own for this folder, so "
                     "what it holds on disk was never shown.");
}

QString withoutFullPathReason() {
    return localized("The imported file gives only a relative path for it, so where it is on disk is unknown.");
}

QString mountPointReason() {
    return localized("Another file system is mounted at this folder, and the window shows it empty. Unmount it first.");
}

QString mountedHereReason() {
    return localized("A file system is mounted at this folder, so the folder can't be deleted, moved or renamed.");
}

QString mountBelowReason(const std::string& relativePath) {
    return fillPlaceholders(localized("Another file system is mounted inside it, at \"%@\", and the window shows that "
                                      "folder empty. Unmount it first."),
                            {shownPath(relativePath)});
}

// Fills in the failing path and the error's text, e.g. What it holds on disk now can't be read:
// "a/b": Permission denied.
QString unreadableBelowReason(const std::string& failedPath, int err) {
    return fillPlaceholders(localized("What it holds on disk now can't be read: \"%@\": %@."), {shownPath(failedPath), errorText(err)});
}

QString noTrashReason(const std::string& failedPath, int err) {
    // Without a path, only the error text is shown, since there is no location to name.
    if (failedPath.empty()) return errorText(err);
    return fillPlaceholders(localized("Its volume has no Trash, and none can be made at \"%@\": %@."),
                            {shownPath(failedPath), errorText(err)});
}

QString trashInsideReason() { return localized("The Trash is inside it, and a folder can't be moved into itself."); }

QString trashMoveReason(int err) {
    // The raw "Invalid cross-device link" would send the user looking for a second volume: the
    // trash lies on the item's own mount, but the file system keeps the item apart from it.
    if (err == EXDEV) return localized("The Trash of its file system can't take it: the file system won't move it there.");
    return errorText(err);
}

QString goneMissingReason() { return localized("The item is no longer there."); }

QString replacedReason() {
    return localized("Another item has taken its place since you were asked about it, and was left as it is.");
}

QString movedAwayReason() {
    return localized("It was moved elsewhere while it was being deleted: what it held went, and the emptied folder "
                     "remains at its new place.");
}

QString movedAwayAndReplacedReason() {
    return localized("It was moved elsewhere while it was being deleted: what it held went, and the emptied folder "
                     "remains at its new place. Another item has taken its place since you were asked about it, and "
                     "was left as it is.");
}

QString erasingReachesReason() {
    return localized("It, a folder that holds it or an item inside it is being deleted or moved to the Trash. "
                     "Rename it once that has ended.");
}

QString cannotRenameRootReason() { return localized("A scanned folder itself can't be renamed here."); }

// The name is already a QString, so it gets the visible-control treatment directly rather than
// through shownPath.
QString nameTakenReason(const QString& name) {
    return fillPlaceholders(localized("An item named \"%@\" already exists in this location."), {withVisibleControlCharacters(name)});
}

// When the failure is at the item itself, or no path was given, the error alone is shown; a path
// elsewhere is named before the error.
QString madeItemReason(const MadeItem& made, const std::string& itemName) {
    if (made.failedPath.empty() || made.failedPath == itemName) return errorText(made.error);
    return fillPlaceholders(localized("\"%@\": %@"), {shownPath(made.failedPath), errorText(made.error)});
}

QString removalReason(const RemovalResult& removal) {
    // EBUSY with nothing remaining is read as something mounted on the folder itself.
    if (removal.error == EBUSY && removal.remaining == 0) return mountPointReason();
    // A file system mounted inside it since it was shown stays, and so does the item.
    if ((removal.firstError ? removal.firstError : removal.error) == EXDEV && !removal.firstRemaining.empty())
        return mountBelowReason(removal.firstRemaining);
    // With a single remaining item, or no path to name, only the error is shown; firstError is
    // preferred over error when it is set.
    if (removal.remaining <= 1 || removal.firstRemaining.empty())
        return errorText(removal.firstError ? removal.firstError : removal.error);
    // For example, 3 remaining items with "a/b" first and EACCES give: 3 items remain, among them
    // "a/b": Permission denied.
    return fillFormat(localized("%d items remain, among them \"%@\": %@."),
                      {int64_t(removal.remaining), shownPath(removal.firstRemaining), errorText(removal.firstError)});
}

QString reasonsText(const std::vector<Failure>& failures) {
    // A lone failure shows only its reason, since the alert's message already names the item.
    if (failures.size() == 1) return failures.front().reason;
    QStringList lines;
    // With 11 failures, 8 named lines are followed by "and 3 more."; an empty list gives an empty
    // string.
    for (size_t i = 0; i < failures.size() && i < kNamedFailures; ++i)
        lines << fillPlaceholders(localized("\"%@\": %@"), {failures[i].target.displayName(), failures[i].reason});
    if (failures.size() > kNamedFailures)
        lines << fillCount(localized("and %d more."), (long long)(failures.size() - kNamedFailures));
    return lines.join(QLatin1Char('\n'));
}

QString onDiskText(const DiskTotals& disk, const std::vector<ActionTarget>& items) {
    // No survey at all, or no item of this action found in it, yields an empty string, so callers
    // add nothing.
    if (disk.surveyed.empty()) return {};
    bool any = false;
    DiskTotals::Counts sum;
    for (const ActionTarget& t : items) {
        auto found = disk.surveyed.find(t.node);
        if (found == disk.surveyed.end()) continue;
        any = true;
        // Items missing from the survey are skipped, so the total covers only what was read.
        sum.items += found->second.items;
        sum.bytes += found->second.bytes;
    }
    if (!any) return {};
    // Exactly one item takes the singular wording; other counts are formatted for the current
    // locale.
    if (sum.items == 1) return fillFormat(localized("On disk now: 1 item, %@"), {sizeText(sum.bytes)});
    return fillFormat(localized("On disk now: %@ items, %@"), {QLocale().toString(qlonglong(sum.items)), sizeText(sum.bytes)});
}

AlertRequest failureAlert(Change change, const std::vector<Failure>& failures) {
    const bool one = failures.size() == 1;
    // An empty list leaves the name empty and takes the plural forms with a count of 0.
    const QString name = failures.empty() ? QString() : failures.front().target.displayName();
    const auto n = (long long)failures.size();
    AlertRequest alert;
    switch (change) {
    case Change::trash:
        alert.message = one ? fillPlaceholders(localized("\"%@\" can't be moved to the Trash."), {name})
                            : fillCount(localized("%d items can't be moved to the Trash."), n);
        break;
    case Change::erase:
        alert.message = one ? fillPlaceholders(localized("\"%@\" can't be deleted."), {name})
                            : fillCount(localized("%d items can't be deleted."), n);
        break;
    case Change::rename:
        // Rename works on one item, so its message always names the first failure.
        alert.message = fillPlaceholders(localized("Couldn't rename \"%@\""), {name});
        break;
    case Change::duplicate:
        alert.message = one ? fillPlaceholders(localized("Couldn't duplicate \"%@\""), {name})
                            : fillCount(localized("%d items couldn't be duplicated."), n);
        break;
    case Change::compress:
        alert.message = one ? fillPlaceholders(localized("Couldn't compress \"%@\""), {name})
                            : fillCount(localized("%d items couldn't be compressed."), n);
        break;
    case Change::link:
        alert.message = one ? fillPlaceholders(localized("Couldn't make a link to \"%@\""), {name})
                            : fillCount(localized("Links to %d items couldn't be made."), n);
        break;
    case Change::tags:
        alert.message = one ? fillPlaceholders(localized("Couldn't change the tags of \"%@\""), {name})
                            : fillCount(localized("The tags of %d items couldn't be changed."), n);
        break;
    case Change::reach:
        alert.message = one ? fillPlaceholders(localized("\"%@\" can't be found on disk."), {name})
                            : fillCount(localized("%d items can't be found on disk."), n);
        break;
    }
    // The details under the message come from reasonsText, whatever the kind of change.
    alert.informativeText = reasonsText(failures);
    alert.buttons = {localized("OK")};
    return alert;
}

AlertRequest trashQuestion(const std::vector<ActionTarget>& items, const DiskTotals& disk) {
    AlertRequest alert;
    // A single item is named; more items are counted.
    alert.message = items.size() == 1 ? fillPlaceholders(localized("Move \"%@\" to the Trash?"), {items.front().displayName()})
                                      : fillCount(localized("Move %d items to the Trash?"), (long long)items.size());
    // The recovery note comes first, followed after a blank line by the on-disk total when one is
    // known.
    alert.informativeText = localized("You can recover this from the Trash until it's emptied.") + onDiskSuffix(disk, items);
    alert.buttons = {localized("Move to Trash"), localized("Cancel")};
    return alert;
}

AlertRequest eraseQuestion(const std::vector<ActionTarget>& items, const DiskTotals& disk) {
    AlertRequest alert;
    alert.message = items.size() == 1 ? fillPlaceholders(localized("Permanently erase \"%@\"?"), {items.front().displayName()})
                                      : fillCount(localized("Permanently erase %d items?"), (long long)items.size());
    alert.informativeText = localized("You can't undo this action.") + onDiskSuffix(disk, items);
    alert.buttons = {localized("Delete Immediately"), localized("Cancel")};
    alert.defaultButton = 1;  // what cannot be undone is never one key press away
    return alert;
}

AlertRequest eraseInsteadQuestion(const std::vector<Failure>& offered, const std::vector<ActionTarget>& items,
                                  const DiskTotals& disk) {
    AlertRequest alert;
    // The message counts only the items the Trash refused, while the on-disk total is summed over
    // all items of the action.
    alert.message = offered.size() == 1
        ? fillPlaceholders(localized("\"%@\" can't be moved to the Trash."), {offered.front().target.displayName()})
        : fillCount(localized("%d items can't be moved to the Trash."), (long long)offered.size());
    alert.informativeText = reasonsText(offered) + QStringLiteral("\n\n") +
                            localized("Do you want to delete the item immediately instead? You can't undo this action.") +
                            onDiskSuffix(disk, items);
    alert.buttons = {localized("Delete Immediately"), localized("Cancel")};
    // Index 1 is Cancel, as in eraseQuestion.
    alert.defaultButton = 1;
    return alert;
}

AlertRequest manyWindowsQuestion(int count, const QString& windowKind) {
    AlertRequest alert;
    // The count and the kind of window are filled into one template.
    alert.message = fillFormat(localized("You are about to open %d %@ - are you sure?"), {int64_t(count), windowKind});
    alert.buttons = {localized("Open"), localized("Cancel")};
    return alert;
}

AlertRequest clipboardLimitAlert(int64_t limit) {
    AlertRequest alert;
    // The limit is shown in the same decimal form as other sizes.
    alert.message = fillPlaceholders(localized("The clipboard carries at most %@. Select fewer items and copy again."),
                                     {sizeText(limit)});
    alert.buttons = {localized("OK")};
    return alert;
}

AlertRequest jobFailureAlert(int err) {
    AlertRequest alert;
    alert.message = localized("The file action stopped before it was done.");
    // Only the error's text explains the stop; no per-item list is given.
    alert.informativeText = errorText(err);
    alert.buttons = {localized("OK")};
    return alert;
}

AlertRequest noFileManagerAlert() {
    AlertRequest alert;
    alert.message = localized("No file manager could be started.");
    alert.informativeText = localized("None answers on the session bus, and no program that opens folders (xdg-open) was found.");
    alert.buttons = {localized("OK")};
    return alert;
}

AlertRequest noTerminalAlert(const std::string& program, int err) {
    AlertRequest alert;
    alert.message = localized("No terminal program could be started.");
    // An empty program means no candidate was found at all; otherwise the one that failed is named
    // with its error.
    alert.informativeText = program.empty()
        ? localized("Neither x-terminal-emulator nor the program that TERMINAL names was found.")
        : fillPlaceholders(localized("\"%@\": %@"), {shownPath(program), errorText(err)});
    alert.buttons = {localized("OK")};
    return alert;
}

AlertRequest cannotOpenAlert(const QString& name, size_t count, const OpenFailure& why) {
    AlertRequest alert;
    alert.message = count == 1 ? fillPlaceholders(localized("\"%@\" could not be opened."), {name})
                               : fillCount(localized("%d items could not be opened."), (long long)count);
    // Three cases: no opener was found, the opener could not be run (err set), or it ran and its
    // exit status is shown as a number.
    if (why.program.empty()) alert.informativeText = localized("No program that opens files (xdg-open) was found.");
    else if (why.err) alert.informativeText = fillPlaceholders(localized("\"%@\": %@"), {shownPath(why.program), errorText(why.err)});
    else
        alert.informativeText = fillPlaceholders(localized("\"%@\" ended with exit status %@."),
                                                 {shownPath(why.program), QString::number(why.exitStatus)});
    alert.buttons = {localized("OK")};
    return alert;
}

AlertRequest noNewInstanceAlert(const std::string& program, int err) {
    AlertRequest alert;
    alert.message = localized("No new instance of ZelvaneMac could be started.");
    // Without a program name, the alert carries only its message.
    if (!program.empty()) alert.informativeText = fillPlaceholders(localized("\"%@\": %@"), {shownPath(program), errorText(err)});
    alert.buttons = {localized("OK")};
    return alert;
}

// Status lines for the panel shown while an action runs, each ending in an ellipsis character.
QString readingPanelText() { return localized("Reading what is on disk now\u2026"); }
QString deletingPanelText() { return localized("Deleting\u2026"); }
QString trashingPanelText() { return localized("Moving to the Trash\u2026"); }

}  // namespace alerts

void tellFailures(ActionPrompter& prompter, Change change, const std::vector<Failure>& failures) {
    // Nothing is shown for an empty list, which also keeps failureAlert from building a message
    // with an empty name.
    if (!failures.empty()) prompter.ask(alerts::failureAlert(change, failures));
}

}  // namespace zelvane
