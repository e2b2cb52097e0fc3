/*
 * Binds a window's scan-related sheets to its `WindowSheets`. The select-multiple sheet and the
 * full disk access alert follow flags in `WindowPrompts`. The access-denied and folders-not-read
 * lists are asked-for sheets. The closures keep pointers to the passed objects, so those objects
 * must outlive the bindings.
 */
#include "ZelvaneMac/Widgets/MainWindow/Sheets/ScanSheets.hpp"

#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Widgets/Common/OpenPanels.hpp"
#include "ZelvaneMac/Widgets/Dialogs/AccessDeniedFoldersDialog.hpp"
#include "ZelvaneMac/Widgets/Dialogs/FullDiskAccessPromptDialog.hpp"
#include "ZelvaneMac/Widgets/Dialogs/SelectMultipleDialog.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Sheets/WindowSheets.hpp"
#include "ZelvaneMac/Window/VolumeChoice.hpp"
#include "ZelvaneMac/Window/WindowPrompts.hpp"
#include "ZelvaneMac/Window/PanelFolders.hpp"
#include "ZelvaneMac/Window/ScanController.hpp"

namespace zelvane {

void bindScanSheets(WindowSheets& sheets, VolumeChoice& volumeChoice, Preferences& preferences, ScanController& scans,
                    const ScanViewModel& viewModel, std::function<bool()> isPortable) {
    // The stored closures outlive this call, so they keep pointers to the caller's objects rather
    // than the references.
    VolumeChoice* choice = &volumeChoice;
    Preferences* prefs = &preferences;
    ScanController* s = &scans;
    const ScanViewModel* model = &viewModel;
    sheets.bindSheet(
        &WindowPrompts::showSelectMultipleSheet, &WindowPrompts::setShowSelectMultipleSheet,
        &WindowPrompts::showSelectMultipleSheetChanged,
        [choice, prefs](QWidget* window) -> QDialog* {
            // The sheet opens with the current volumes and the paths that were checked before.
            auto* dialog = new SelectMultipleDialog(choice->volumes(), choice->selectMultipleCheckedPaths(), *prefs, window);
            // "Add Folder…" starts where the window's last open panel ended, and ends there.
            dialog->setFolderChooser([choice](QWidget* owner) {
                // The folder panel starts where the window's last open panel left off, and the
                // chosen path is recorded for the next one.
                const QString path = chooseFolderIn(owner, QString(), openPanelStartFolder(*choice));
                rememberOpenPanelChoice(*choice, path);
                return path;
            });
            return dialog;
        },
        [s](QDialog& dialog) {
            // The cast holds because the make closure above only ever produces a
            // `SelectMultipleDialog`.
            s->finishSelectMultiple(static_cast<SelectMultipleDialog&>(dialog).confirmedPaths());
        },
        [s](QDialog&) { s->resumeLiveMonitoringForCurrentRoots(); });

    // The paths are read from the view model each time the sheet is asked for, so the dialog shows
    // the latest scan's lists.
    sheets.bindAskedSheet(AskedSheet::accessDeniedFolders, [model](QWidget* window) -> QDialog* {
        return new AccessDeniedFoldersDialog(model->lastScanAccessDeniedPaths(), window);
    });
    sheets.bindAskedSheet(AskedSheet::foldersNotRead, [model](QWidget* window) -> QDialog* {
        return new AccessDeniedFoldersDialog(model->lastScanFoldersNotRead(), window, AccessDeniedFoldersDialog::Kind::notRead);
    });

    // The same handler serves both answers, so "don't ask again" is stored however the prompt
    // closes. Any other answer stores nothing.
    const auto answered = [prefs](QDialog& dialog) {
        if (static_cast<FullDiskAccessPromptDialog&>(dialog).answer() == FullDiskAccessPromptDialog::Answer::dontAskAgain)
            prefs->set(PreferenceKeys::suppressFullDiskAccessPrompt, true);
    };
    sheets.bindSheet(
        &WindowPrompts::showFullDiskAccessAlert, &WindowPrompts::setShowFullDiskAccessAlert,
        &WindowPrompts::showFullDiskAccessAlertChanged,
        [isPortable](QWidget* window) -> QDialog* { return new FullDiskAccessPromptDialog(isPortable && isPortable(), window); },
        answered, answered);
}

}  // namespace zelvane
