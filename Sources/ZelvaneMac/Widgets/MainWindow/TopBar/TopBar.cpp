/*
 * Builds the header row of a main window and ties its controls to the state it shares with the
 * window through `Parts`. The picker's rows and selection come from `VolumeChoice` and the
 * custom-folder preference. The Scan button cancels a running scan, starts one, or opens a folder
 * or CSV panel. The capsule and progress bar follow `ScanViewModel`. The constructor lays out the
 * widgets before `connectControls`, `installReturnKeys` and `followState`, since all three reach
 * `picker_`, `capsule_` and `statusLine_`; `followState` then fills the picker and scan state
 * once, so the bar is right before any signal arrives.
 */
#include "ZelvaneMac/Widgets/MainWindow/TopBar/TopBar.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "ZelvaneMac/Core/Scanning/LiveMonitorController.hpp"
#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Widgets/Common/DeterminateProgressBar.hpp"
#include "ZelvaneMac/Widgets/Common/OpenPanels.hpp"
#include "ZelvaneMac/Widgets/Common/TextStyles.hpp"
#include "ZelvaneMac/Widgets/MainWindow/TopBar/BrandingPanel.hpp"
#include "ZelvaneMac/Widgets/MainWindow/TopBar/ScanCapsule.hpp"
#include "ZelvaneMac/Widgets/MainWindow/TopBar/ScanStatusLine.hpp"
#include "ZelvaneMac/Widgets/MainWindow/TopBar/SelectionsBox.hpp"
#include "ZelvaneMac/Widgets/MainWindow/TopBar/VolumeDropdown.hpp"
#include "ZelvaneMac/Window/ViewCommands.hpp"
#include "ZelvaneMac/Window/VolumeChoice.hpp"
#include "ZelvaneMac/Window/PanelFolders.hpp"
#include "ZelvaneMac/Window/RelaunchCommands.hpp"
#include "ZelvaneMac/Window/ScanController.hpp"
#include "ZelvaneMac/Window/ScanStatusTexts.hpp"
#include "ZelvaneMac/Window/VolumePicker.hpp"

namespace zelvane {

namespace {

// Text fields take Return for themselves, an editable combo box's field among them. A pop-up
// picker does not: once its list is closed, Return presses Scan as it does beside it.
bool focusTakesReturn() {
    // With no focus widget every cast below yields null, so the answer is false and Return goes to
    // Scan.
    QWidget* focus = QApplication::focusWidget();
    // A combo box that is not editable is a pop-up picker: it falls through to false.
    const auto* combo = qobject_cast<QComboBox*>(focus);
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
           qobject_cast<QAbstractSpinBox*>(focus) || (combo && combo->isEditable());
}

// The open list of a combo box picks its row on Return and closes while the key is still being
// matched against the shortcuts, so the window's Return would take the same key once more (a
// scan, or the folder panel again). Accepting the key's shortcut check in the list keeps it the
// list's own; the list still picks its row.
class ListReturnClaim final : public QObject {
public:
    using QObject::QObject;

    // Whether `focus` is the list in the pop-up of a combo box of `window`.
    static bool isComboListOf(const QWidget* focus, const QWidget* window) {
        // For a combo box's list, the top-level window is a `Qt::Popup` whose parent widget is the
        // combo box itself.
        const QWidget* popup = focus ? focus->window() : nullptr;
        if (!popup || popup->windowType() != Qt::Popup) return false;
        const auto* combo = qobject_cast<const QComboBox*>(popup->parentWidget());
        // Only combo boxes in the bar's own window count, so lists in other windows keep Qt's
        // usual key handling.
        return combo && combo->window() == window;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Accepting `ShortcutOverride` tells Qt the focus widget wants the key, so no shortcut
        // matches it; the following `KeyPress` still reaches the list.
        if (event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) event->accept();
        }
        // The base filter returns false, so the event goes on to the list either way.
        return QObject::eventFilter(watched, event);
    }
};

// The palette is taken by value: only the returned copy gets the secondary text color.
QPalette secondaryTextPalette(QPalette palette) {
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    return palette;
}

}  // namespace

// `customFolders_` is built from the preferences in `parts`, so it watches the same store that
// `refreshPicker` reads.
TopBar::TopBar(const Parts& parts, QWidget* parent) : QWidget(parent), parts_(parts), customFolders_(parts.preferences) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The scan column is built first: it creates `picker_`, `capsule_`, `statusLine_` and
    // `progress_`, which every later step uses.
    row->addWidget(buildScanColumn(), 0, Qt::AlignTop);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setForegroundRole(QPalette::Mid);
    row->addWidget(separator);
    selections_ = new SelectionsBox(parts_.preferences, parts_.viewModel, parts_.volumeChoice, this);
    row->addWidget(selections_, 0, Qt::AlignTop);
    row->addStretch(1);
    row->addWidget(new BrandingPanel(parts_.services, this), 0, Qt::AlignTop);

    // Signals are connected before `followState` runs its first refresh, so state changes after
    // construction are not missed.
    connectControls();
    installReturnKeys();
    followState();
}

QWidget* TopBar::buildScanColumn() {
    auto* column = new QWidget(this);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    rows->addLayout(buildPickerRow(column));
    statusLine_ = new ScanStatusLine(parts_.viewModel, parts_.panes, column);
    // The status line's two note signals are re-emitted as the bar's own, so the window connects
    // only to `TopBar`.
    connect(statusLine_, &ScanStatusLine::accessDeniedFoldersAsked, this, &TopBar::accessDeniedFoldersAsked);
    connect(statusLine_, &ScanStatusLine::foldersNotReadAsked, this, &TopBar::foldersNotReadAsked);
    rows->addWidget(statusLine_);
    progress_ = new DeterminateProgressBar(column);
    rows->addWidget(progress_);
    // A fixed horizontal policy keeps the column at its size hint; the stretch in the outer row
    // takes the spare width instead.
    column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return column;
}

QLayout* TopBar::buildPickerRow(QWidget* column) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* selectLabel = new QLabel(localized("Select:"), column);
    selectLabel->setPalette(secondaryTextPalette(palette()));
    row->addWidget(selectLabel);
    picker_ = new VolumeDropdown(column);
    // A fixed width keeps the picker from resizing as its row labels change.
    picker_->setFixedWidth(279);
    row->addWidget(picker_);
    capsule_ = new ScanCapsule(column);
    row->addWidget(capsule_);
    row->addStretch(0);
    return row;
}

void TopBar::connectControls() {
    connect(picker_, &VolumeDropdown::rowPicked, this, &TopBar::handlePickerSelection);
    // The button's click goes through `pressScanButton`, the same path the Return keys and menu
    // callers use.
    connect(capsule_->scanButton(), &QPushButton::clicked, this, &TopBar::pressScanButton);
    connect(capsule_, &ScanCapsule::scanAsAdminRequested, this,
            [this] { performRestartAsAdministrator(parts_.prompts, parts_.preferences, window()->frameGeometry()); });
    connect(capsule_, &ScanCapsule::scanAsNonAdminRequested, this,
            [this] { performRestartWithoutAdministrator(parts_.prompts, parts_.preferences); });
}

void TopBar::installReturnKeys() {
    // Return presses the Scan button anywhere in the window except in text fields. A shortcut
    // that matches takes the key even when it then does nothing, and a one-line field does not
    // claim Return ahead of shortcuts: so the keys stand aside while a text field has the focus,
    // and the field (an inline rename, a search) gets its Return.
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this, nullptr, nullptr, Qt::WindowShortcut);
    auto* enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), this, nullptr, nullptr, Qt::WindowShortcut);
    for (QShortcut* key : {returnKey, enterKey})
        connect(key, &QShortcut::activated, this, [this] {
            // A disabled Scan button or a hidden bar leaves Return doing nothing; the focus test
            // is repeated in case the shortcut fires before the enabled state catches up.
            if (focusTakesReturn() || !scanButton()->isEnabled() || !isVisible()) return;
            pressScanButton();
        });
    auto* listClaim = new ListReturnClaim(this);
    // `focusChanged` fires for every focus move in the application, including other windows; `now`
    // may be null.
    connect(qApp, &QApplication::focusChanged, this, [this, returnKey, enterKey, listClaim](QWidget*, QWidget* now) {
        // A disabled shortcut never matches, so a text field with the focus receives Return
        // instead of having it consumed.
        const bool scanKeys = !focusTakesReturn();
        returnKey->setEnabled(scanKeys);
        enterKey->setEnabled(scanKeys);
        // Installed afresh each time the list takes the focus: the last filter installed runs
        // first, before the list's own, which ends the key's way there.
        if (ListReturnClaim::isComboListOf(now, window())) now->installEventFilter(listClaim);
    });
}

void TopBar::followState() {
    ScanViewModel& model = parts_.viewModel;
    // Any of the three sources changing rebuilds the picker wholesale from current state.
    connect(&parts_.volumeChoice, &VolumeChoice::volumesChanged, this, &TopBar::refreshPicker);
    connect(&parts_.volumeChoice, &VolumeChoice::selectedVolumeIDChanged, this, &TopBar::refreshPicker);
    connect(&customFolders_, &SettingsWatch::changed, this, &TopBar::refreshPicker);
    connect(&model, &ScanViewModel::scanStateChanged, this, &TopBar::refreshScanState);
    // The capsule is dimmed for as long as an inline rename is being typed.
    connect(&parts_.commands, &ViewCommands::isRenamingInlineChanged, this,
            [this] { capsule_->setDimmed(parts_.commands.isRenamingInline()); });
    // Initial sync, so the bar is correct before any of the signals above fire.
    refreshPicker();
    refreshScanState();
    capsule_->setDimmed(parts_.commands.isRenamingInline());
}

QPushButton* TopBar::scanButton() const { return capsule_->scanButton(); }
QToolButton* TopBar::adminChevron() const { return capsule_->chevron(); }
QLabel* TopBar::statusLabel() const { return statusLine_->statusLabel(); }
QPushButton* TopBar::accessDeniedNote() const { return statusLine_->accessDeniedNote(); }
QPushButton* TopBar::notReadNote() const { return statusLine_->notReadNote(); }
QToolButton* TopBar::filterToggle() const { return statusLine_->filterToggle(); }

void TopBar::refreshPicker() {
    // Custom folders are read from preferences on every refresh rather than cached.
    const QStringList custom = parts_.preferences.stringList(PreferenceKeys::selectMultipleCustomFoldersJSON);
    picker_->setRows(volumePickerRows(parts_.volumeChoice.volumes(), custom), parts_.volumeChoice.volumes());
    // No selected volume leaves the picker with an empty selection.
    picker_->setSelection(parts_.volumeChoice.selectedVolumeID().value_or(QString()));
}

void TopBar::refreshScanState() {
    const ScanState& scanState = parts_.viewModel.scanState();
    capsule_->setScanning(scanState.isScanning());
    // The fraction is derived from the whole scan state by `scanProgressFraction`.
    progress_->setFraction(scanProgressFraction(scanState));
}

void TopBar::handlePickerSelection(const QString& tag) {
    const QStringList custom = parts_.preferences.stringList(PreferenceKeys::selectMultipleCustomFoldersJSON);
    // The choice depends on the picked tag, the current volumes, the custom folders and the
    // auto-scan preference, all read at the moment of the pick.
    const PickerChoice choice = decidePickerChoice(tag, parts_.volumeChoice.volumes(), custom,
                                                   parts_.preferences.value(PreferenceKeys::autoScanAfterSelection));
    switch (choice.action) {
    case PickerChoice::Action::none:
        break;
    case PickerChoice::Action::selectFolder:
        selectFolder();
        break;
    case PickerChoice::Action::selectMultiple:
        parts_.scans.requestSelectMultiple();
        break;
    case PickerChoice::Action::selectCSV:
        selectCSVFile();
        break;
    case PickerChoice::Action::selectRoot:
        // The chosen ID is stored before the root is selected on the view model, and a scan starts
        // only when the choice asks for one.
        parts_.volumeChoice.setSelectedVolumeID(tag);
        parts_.viewModel.selectRoot(choice.path, choice.label);
        if (choice.scan) parts_.scans.startScan();
        break;
    }
    // Runs after every action, `none` and panel rows included, so the picker shows the stored
    // selection again and not a row such as "Select Folder" that was just clicked.
    refreshPicker();
}

void TopBar::pressScanButton() {
    // A disabled button ignores presses from every route, not only mouse clicks.
    if (!scanButton()->isEnabled()) return;
    // While scanning, the same button cancels; this is checked before the selection is looked at.
    if (parts_.viewModel.scanState().isScanning()) {
        parts_.viewModel.cancelScan();
        return;
    }
    // `scanButtonAction` maps the stored selection: panel rows reopen their panel, and every other
    // selection starts a scan.
    switch (scanButtonAction(parts_.volumeChoice.selectedVolumeID())) {
    case PickerChoice::Action::selectFolder: selectFolder(); break;
    case PickerChoice::Action::selectMultiple: parts_.scans.requestSelectMultiple(); break;
    case PickerChoice::Action::selectCSV: selectCSVFile(); break;
    default: parts_.scans.startScan(); break;
    }
}

void TopBar::selectFolder() {
    actOnPanelChoice(
        [this] {
            // A chooser set through `setFolderChooser` replaces the standard panel; otherwise the
            // panel opens at the folder `openPanelStartFolder` gives.
            return chooseFolder_ ? chooseFolder_(window())
                                 : chooseFolderIn(window(), localized("Select Folder"),
                                                  openPanelStartFolder(parts_.volumeChoice));
        },
        &ScanController::scanChosenFolder);
}

void TopBar::selectCSVFile() {
    actOnPanelChoice(
        [this] {
            // Same as the folder panel, with a filter for CSV and TSV files.
            return chooseCSV_ ? chooseCSV_(window())
                              : chooseFileIn(window(), localized("Select CSV File"), openPanelStartFolder(parts_.volumeChoice),
                                             localized("CSV or TSV files (*.csv *.tsv);;All files (*)"));
        },
        &ScanController::importChosenCSV);
}

void TopBar::actOnPanelChoice(const std::function<QString()>& choose, void (ScanController::*act)(const QString&)) {
    // The live monitor rests while the panel is up; a cancelled panel resumes it.
    parts_.liveMonitor.stop();
    const QString path = choose();
    // `rememberOpenPanelChoice` is called even when the panel was cancelled and the path is empty.
    rememberOpenPanelChoice(parts_.volumeChoice, path);
    if (path.isEmpty())
        parts_.scans.resumeLiveMonitoringForCurrentRoots();
    else
        (parts_.scans.*act)(path);
}

}  // namespace zelvane
