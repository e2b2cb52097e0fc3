/*
 * Sets up a window the first time it appears, then keeps the volume list and the cached access
 * flag current. runAppearance runs the hooks, raises prompts, copies command-line filter and
 * export options into Preferences and lists the volumes. It then hands what the command line names
 * to takeCommandLine, either at once or when a background lookup through probes_ answers. During
 * that lookup lookingUpCommandLine_ is true and a connection to the view model's rootLabelChanged
 * waits; whichever of a root change or the answer comes first calls endCommandLineLookUp, and the
 * answer is taken only if it came first. handleVolumesChanged reads the same flag.
 */
#include "ZelvaneMac/Window/WindowStartup.hpp"

#include <QSet>

#include "ScanEngine/Scan/FullDiskAccessChecker.hpp"
#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Core/Text/PathText.hpp"
#include "ZelvaneMac/Window/VolumeChoice.hpp"
#include "ZelvaneMac/Window/WindowPrompts.hpp"
#include "ZelvaneMac/Window/ScanController.hpp"
#include "ZelvaneMac/Window/VolumePicker.hpp"
#include "ZelvaneMac/Window/PaneToggles.hpp"

namespace zelvane {

// Only the access check and the volume list are filled here, so runAppearance skips every other
// hook and takes `commandLine` as it is, at once.
WindowStartupHooks systemWindowStartupHooks() {
    WindowStartupHooks hooks;
    hooks.hasFullDiskAccess = [] { return FullDiskAccessChecker::hasFullDiskAccess(); };
    hooks.enumerateVolumes = [] {
        const QVector<VolumeInfo> list = enumerateVolumes();
        return std::vector<VolumeInfo>(list.begin(), list.end());
    };
    return hooks;
}

WindowStartup::WindowStartup(const Parts& parts, WindowStartupHooks hooks, QObject* parent)
    : QObject(parent), parts_(parts), hooks_(std::move(hooks)) {}

void WindowStartup::runAppearance() {
    if (hasRun_) return;
    hasRun_ = true;
    Preferences& prefs = parts_.preferences;
    const CLIAutomation::Options& cli = parts_.cliAutomationOptions;
    const bool exportMode = cli.isExportMode();

    if (exportMode && hooks_.hideAllWindows) hooks_.hideAllWindows();
    if (hooks_.restoreStoredTab) hooks_.restoreStoredTab();
    if (hooks_.checkForUpdates) hooks_.checkForUpdates();

    // An empty hook counts as access granted, so no alert is raised; the result is cached in
    // Preferences either way.
    const bool access = hooks_.hasFullDiskAccess ? hooks_.hasFullDiskAccess() : true;
    prefs.set(PreferenceKeys::hasFullDiskAccessCached, access);
    if (!access && !prefs.value(PreferenceKeys::suppressFullDiskAccessPrompt)) parts_.prompts.setShowFullDiskAccessAlert(true);
    // Raised without regard to the access alert, so both may be set at once; the move offer below
    // then stays down, and its hook is not even called.
    if (hooks_.shouldOfferPortableMode && hooks_.shouldOfferPortableMode()) parts_.prompts.setShowPreparePortableModePrompt(true);
    // The move offer only when neither of the others is up.
    if (!parts_.prompts.showFullDiskAccessAlert() && !parts_.prompts.showPreparePortableModePrompt() &&
        !prefs.value(PreferenceKeys::suppressMoveToApplicationsPrompt) && hooks_.shouldOfferMoveToApplications &&
        hooks_.shouldOfferMoveToApplications())
        parts_.prompts.setShowMoveToApplicationsPrompt(true);

    // Filters apply only outside export mode. With an include filter, the exclude text comes from
    // the command line or is cleared. With only an exclude filter "X", the include text is cleared
    // and the exclude text becomes "X". Either branch opens the filter panel.
    if (!exportMode) {
        const auto text = [](const std::optional<std::string>& s) { return QString::fromStdString(s.value_or(std::string())); };
        if (cli.filter) {
            parts_.panes.setShowFilterPanel(true);
            prefs.set(PreferenceKeys::includeFilterText, text(cli.filter));
            prefs.set(PreferenceKeys::excludeFilterText, text(cli.filterExclude));
        } else if (cli.filterExclude) {
            parts_.panes.setShowFilterPanel(true);
            prefs.set(PreferenceKeys::includeFilterText, QString());
            prefs.set(PreferenceKeys::excludeFilterText, text(cli.filterExclude));
        }
        if (cli.filterFullPathWasSet) {
            prefs.set(PreferenceKeys::filterMatchEntirePath, cli.filterFullPath);
            prefs.set(PreferenceKeys::fileMatchEntirePath, cli.filterFullPath);
        }
    }
    // Export settings are written in every mode, each only when its own WasSet flag is true, so
    // options the command line leaves out keep their stored values.
    if (cli.exportFoldersWasSet) prefs.set(PreferenceKeys::csvExportFolders, cli.exportFolders);
    if (cli.exportFilesWasSet) prefs.set(PreferenceKeys::csvExportFiles, cli.exportFiles);
    if (cli.exportMFTRecNoWasSet) prefs.set(PreferenceKeys::csvExportFileID, cli.exportMFTRecNo);
    if (cli.exportAllDatesWasSet) prefs.set(PreferenceKeys::csvExportDates, cli.exportAllDates);
    if (cli.exportAllSizesWasSet) prefs.set(PreferenceKeys::csvExportFolderSizes, cli.exportAllSizes);
    if (cli.exportSplitFilenameWasSet) prefs.set(PreferenceKeys::csvSplitFilename, cli.exportSplitFilename);
    if (cli.exportDriveCapacityWasSet) prefs.set(PreferenceKeys::csvExportDriveCapacity, cli.exportDriveCapacity);
    if (cli.exportPercentOfParentWasSet) prefs.set(PreferenceKeys::csvExportPercentOfParent, cli.exportPercentOfParent);
    if (cli.exportMaxDepthWasSet) prefs.set(PreferenceKeys::csvMaxDepth, cli.exportMaxDepth);

    // Listed before the command line is taken, because with nothing named takeCommandLine selects
    // the first of these volumes.
    if (hooks_.enumerateVolumes) parts_.volumeChoice.setVolumes(hooks_.enumerateVolumes());

    if (!hooks_.lookUpCommandLine) {
        takeCommandLine(hooks_.commandLine);
        return;
    }
    // Whatever the user chooses meanwhile (a volume, a folder, a CSV file) is newer than the
    // command line and stays.
    lookingUpCommandLine_ = true;
    // Connected before the lookup starts, so any root change from here on ends it;
    // endCommandLineLookUp disconnects again, so this fires at most once.
    userChoiceWhileLookingUp_ =
        connect(&parts_.viewModel, &ScanViewModel::rootLabelChanged, this, &WindowStartup::endCommandLineLookUp);
    const bool asked = probes_.ask("/", QStringLiteral("command line"), hooks_.lookUpCommandLine,
                                   [this](const CommandLineTargets& targets) {
                                       // A root change may have ended the lookup first; the late
                                       // answer is then dropped and the user's selection stays.
                                       if (!lookingUpCommandLine_) return;
                                       // Ended before taking, so the connection is gone by the
                                       // time takeCommandLine changes the root.
                                       endCommandLineLookUp();
                                       takeCommandLine(targets);
                                   });
    // Without a thread to look with, the window starts as it does without arguments.
    if (!asked) {
        endCommandLineLookUp();
        takeCommandLine({});
    }
}

// Called from both the root-change connection and the answer; clearing the flag is what makes the
// answer's guard drop anything arriving afterwards.
void WindowStartup::endCommandLineLookUp() {
    lookingUpCommandLine_ = false;
    disconnect(userChoiceWhileLookingUp_);
}

// Precedence: a CSV file is imported, one folder becomes the root with its own path as label, and
// several folders go to selectPaths; only these last two start a scan. With nothing named, the
// first volume is selected without a scan, and with no volumes nothing is selected. For example,
// folders "/a" and "/b" select the multiple-folders tag and scan both.
void WindowStartup::takeCommandLine(const CommandLineTargets& targets) {
    Preferences& prefs = parts_.preferences;
    QStringList folders;
    for (const std::string& folder : targets.folders) folders << qStringFromPathBytes(folder);
    ScanViewModel& model = parts_.viewModel;
    if (const auto& csv = targets.csvFile) {
        parts_.volumeChoice.setSelectedVolumeID(PickerTag::selectCSV);
        model.startCSVImport(qStringFromPathBytes(*csv), prefs.value(PreferenceKeys::tweakShowMaxModifiedDate));
        return;
    }
    if (folders.isEmpty()) {
        if (parts_.volumeChoice.volumes().empty()) return;
        const VolumeInfo& first = parts_.volumeChoice.volumes().front();
        parts_.volumeChoice.setSelectedVolumeID(first.path);
        model.selectRoot(first.path, first.displayName);
        return;
    }
    if (folders.size() == 1) {
        parts_.volumeChoice.setSelectedVolumeID(PickerTag::selectFolder);
        model.selectRoot(folders.front(), folders.front());
    } else {
        parts_.volumeChoice.setSelectedVolumeID(PickerTag::selectMultiple);
        model.selectPaths(folders);
    }
    parts_.scans.startScan();
}

void WindowStartup::handleApplicationActivated() {
    if (hooks_.hasFullDiskAccess)
        parts_.preferences.set(PreferenceKeys::hasFullDiskAccessCached, hooks_.hasFullDiskAccess());
}

void WindowStartup::handleVolumesChanged() {
    if (!hooks_.enumerateVolumes) return;
    QSet<QString> before;
    for (const VolumeInfo& v : parts_.volumeChoice.volumes()) before.insert(v.path);
    parts_.volumeChoice.setVolumes(hooks_.enumerateVolumes());
    // Nothing is selected yet while the command line is looked up: what it names comes first.
    if (lookingUpCommandLine_) return;
    const QStringList custom = parts_.preferences.stringList(PreferenceKeys::selectMultipleCustomFoldersJSON);
    // The selection moves only when isSelectionOrphaned says so. The first volume in the new list
    // whose path was not listed before is then selected, without a scan. For example, "/" and
    // "/Volumes/A" before, "/" and "/Volumes/B" after, selects "/Volumes/B". When no path is new,
    // the selection stays as it is.
    if (!isSelectionOrphaned(parts_.volumeChoice.selectedVolumeID(), parts_.volumeChoice.volumes(), custom)) return;
    for (const VolumeInfo& v : parts_.volumeChoice.volumes()) {
        if (before.contains(v.path)) continue;
        parts_.volumeChoice.setSelectedVolumeID(v.path);
        parts_.viewModel.selectRoot(v.path, v.displayName);
        return;
    }
}

}  // namespace zelvane
