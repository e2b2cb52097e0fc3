/*
 * Dialog for ticking several volumes and folders to scan, a view over model_, which holds the
 * items, their checks, the highlighted row and the user's added folders. Every action (row click,
 * Space, add, remove, select all or none) goes to the model first, then refresh() rebuilds the
 * whole list from it, so the widget keeps no state of its own. OK asks the model's attemptOK: an
 * overlap warning opens an alert and leaves the dialog open; otherwise the user's folders are
 * stored in preferences, the checked paths kept in confirmed_, and the dialog accepted.
 */
#include "ZelvaneMac/Widgets/Dialogs/SelectMultipleDialog.hpp"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Core/Text/ToolTipText.hpp"
#include "ZelvaneMac/Core/Text/VisibleText.hpp"
#include "ZelvaneMac/Widgets/Common/AlertText.hpp"

namespace zelvane {

SelectMultipleDialog::SelectMultipleDialog(std::span<const VolumeInfo> volumes, const QStringList& initiallyCheckedPaths,
                                           Preferences& preferences, QWidget* parent)
    : QDialog(parent), preferences_(preferences) {
    setWindowTitle(localized("Select Multiple"));
    setWindowModality(Qt::WindowModal);
    // A replaceable callback; an empty answer, as when the picker is cancelled, makes addFolder
    // return with nothing changed.
    chooseFolder_ = [](QWidget* owner) { return QFileDialog::getExistingDirectory(owner); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto* title = new QLabel(localized("Select Multiple"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);

    list_ = new QListWidget(this);
    list_->setMinimumSize(480, 300);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setUniformItemSizes(true);
    // The row handles the click; the check box is only drawn. The keyboard moves the highlight
    // the list draws, and Space ticks the highlighted row: what the buttons act on is always the
    // row the user sees highlighted.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { clickRow(list_->row(item)); });
    // An empty selection sends -1 to the model, and the Remove button follows what the model then
    // allows.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = list_->selectedItems();
        model_.highlightRow(selected.isEmpty() ? -1 : list_->row(selected.first()));
        removeButton_->setEnabled(model_.canRemoveListSelection());
    });
    list_->installEventFilter(this);
    layout->addWidget(list_, 1);

    auto* editRow = new QHBoxLayout;
    auto* add = new QPushButton(localized("Add Folder\u2026"), this);
    removeButton_ = new QPushButton(localized("Remove Folder"), this);
    auto* all = new QPushButton(localized("Select All"), this);
    auto* none = new QPushButton(localized("Select None"), this);
    // Without autoDefault a focused edit button does not become the default, so Return still goes
    // to OK.
    for (QPushButton* b : {add, removeButton_, all, none}) b->setAutoDefault(false);
    editRow->addWidget(add);
    editRow->addWidget(removeButton_);
    editRow->addStretch(1);
    editRow->addWidget(all);
    editRow->addWidget(none);
    layout->addLayout(editRow);
    connect(add, &QPushButton::clicked, this, &SelectMultipleDialog::addFolder);
    connect(removeButton_, &QPushButton::clicked, this, &SelectMultipleDialog::removeSelectedFolder);
    connect(all, &QPushButton::clicked, this, [this] { setAllChecked(true); });
    connect(none, &QPushButton::clicked, this, [this] { setAllChecked(false); });

    auto* endRow = new QHBoxLayout;
    auto* cancel = new QPushButton(localized("Cancel"), this);
    auto* ok = new QPushButton(localized("OK"), this);
    cancel->setAutoDefault(false);
    ok->setDefault(true);
    endRow->addStretch(1);
    endRow->addWidget(cancel);
    endRow->addWidget(ok);
    layout->addLayout(endRow);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &SelectMultipleDialog::attemptOK);

    // Loaded before the first refresh; removeButton_ already exists here because refresh enables
    // it.
    model_.load(volumes, preferences_.stringList(PreferenceKeys::selectMultipleCustomFoldersJSON), initiallyCheckedPaths);
    refresh();
}

void SelectMultipleDialog::refresh() {
    // Keeps the rebuild's own clearing and reselecting from reaching the selection handler, which
    // would write those passing highlights back into model_.
    const QSignalBlocker block(list_);
    list_->clear();
    int selectedRow = -1;
    for (int i = 0; i < model_.items().size(); ++i) {
        const auto& item = model_.items()[i];
        auto* row = new QListWidgetItem(shownName(item.displayName, layoutDirection()), list_);
        // ItemIsUserCheckable is left out so Qt never flips the box itself; the check comes only
        // from the model through CheckStateRole.
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        row->setData(Qt::CheckStateRole, item.isChecked ? Qt::Checked : Qt::Unchecked);
        row->setToolTip(plainToolTip(shownName(item.id, layoutDirection())));
        // The highlight is matched by item id, not by row number, so it stays on the same item
        // when rows shift in a rebuild.
        if (model_.listSelection() && *model_.listSelection() == item.id) selectedRow = i;
    }
    if (selectedRow >= 0) list_->setCurrentRow(selectedRow);
    else list_->clearSelection();
    removeButton_->setEnabled(model_.canRemoveListSelection());
}

bool SelectMultipleDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare Space (the keypad flag allowed) ticks; Shift+Space and the like go on to the
        // list. Returning true keeps the list from acting on the Space as well.
        if (key->key() == Qt::Key_Space && !(key->modifiers() & ~Qt::KeypadModifier)) {
            model_.toggleHighlightedRow();
            refresh();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SelectMultipleDialog::clickRow(int row) {
    model_.clickRow(row);
    refresh();
}

void SelectMultipleDialog::addFolder() {
    const QString path = chooseFolder_ ? chooseFolder_(this) : QString();
    if (path.isEmpty()) return;
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/'))) clean.chop(1);
    if (model_.addFolder(clean)) refresh();
}

void SelectMultipleDialog::removeSelectedFolder() {
    model_.removeSelectedFolder();
    refresh();
}

void SelectMultipleDialog::setAllChecked(bool checked) {
    model_.setAllChecked(checked);
    refresh();
}

void SelectMultipleDialog::attemptOK() {
    const auto outcome = model_.attemptOK();
    if (outcome.overlapWarning) {
        // An alert left from an earlier OK is scheduled for deletion before a new one replaces it.
        if (overlapAlert_) overlapAlert_->deleteLater();
        // The title stands in the alert itself, as in every alert of the window: a window title
        // alone is not shown where no window manager draws one.
        const QString title = localized("Cannot select these items");
        overlapAlert_ = new QMessageBox(this);
        overlapAlert_->setIcon(QMessageBox::Warning);
        overlapAlert_->setWindowTitle(title);
        overlapAlert_->setText(title);
        // The message names the two folders: shown as they are, never as markup.
        overlapAlert_->setTextFormat(Qt::PlainText);
        setPlainInformativeText(*overlapAlert_, *outcome.overlapWarning);
        overlapAlert_->addButton(localized("OK"), QMessageBox::AcceptRole);
        overlapAlert_->setAttribute(Qt::WA_DeleteOnClose);
        overlapAlert_->setWindowModality(Qt::WindowModal);
        // open() returns at once: the dialog stays up with the user's ticks, and confirmed_ and
        // preferences stay untouched until an OK without overlap.
        overlapAlert_->open();
        return;
    }
    preferences_.setStringList(PreferenceKeys::selectMultipleCustomFoldersJSON, outcome.userFolders);
    // Set before accept(), so a caller reading the result once the dialog returns sees the checked
    // paths.
    confirmed_ = outcome.checkedPaths;
    accept();
}

}  // namespace zelvane
