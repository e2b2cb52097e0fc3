/*
 * A tree view that emits signals for a context menu, Quick Look (Space), expand-below (asterisk)
 * and row hover, and adds an inline rename field and faster bulk selection. Right-clicking a row
 * that is not selected selects it first, so the menu acts on it. Renaming places a `QLineEdit`
 * over the row's name and keeps it in place on scroll and relayout. `session_` tracks the edit:
 * `beginRenaming` starts it, Return/Enter or focus loss commits, Escape cancels, and `endRenaming`
 * removes the field before the session's callbacks run. `selectAll` and `replaceSelection` build
 * selections from whole ranges and clear a large old selection with its signals blocked.
 */
#include "ZelvaneMac/Widgets/Outline/ContextMenuOutlineView.hpp"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QSignalBlocker>

namespace zelvane {

ContextMenuOutlineView::ContextMenuOutlineView(QWidget* parent) : QTreeView(parent) {
    // Tracking makes `mouseMoveEvent` fire without a button held, which `rowHovered` needs.
    setMouseTracking(true);
    // No built-in editors: the only editing is the field opened by `beginRenaming`.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void ContextMenuOutlineView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex at = indexAt(event->pos());
    if (!at.isValid()) return;
    QItemSelectionModel* sel = selectionModel();
    if (!sel) return;
    // An already-selected row keeps the current selection. Otherwise Control adds the row, and a
    // plain right click replaces the selection with it.
    if (!sel->isRowSelected(at.row(), at.parent())) {
        const auto flags = (event->modifiers() & Qt::ControlModifier) ? QItemSelectionModel::Select
                                                                       : QItemSelectionModel::ClearAndSelect;
        sel->select(at, flags | QItemSelectionModel::Rows);
        // `NoUpdate` moves the current index without undoing the selection just made.
        sel->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    }
    if (sel->hasSelection()) emit menuRequested(event->globalPos());
}

void ContextMenuOutlineView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && selectionModel() && selectionModel()->hasSelection()) {
        emit quickLookRequested();
        event->accept();
        return;
    }
    // The asterisk is taken only when something listens to `expandBelowRequested`; otherwise
    // `QTreeView` handles it as usual.
    if (event->key() == Qt::Key_Asterisk && isSignalConnected(QMetaMethod::fromSignal(&ContextMenuOutlineView::expandBelowRequested))) {
        // Column 0 is used because tree structure and expansion hang off the first column.
        if (currentIndex().isValid()) emit expandBelowRequested(currentIndex().siblingAtColumn(0));
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ContextMenuOutlineView::mousePressEvent(QMouseEvent* event) {
    // A right click outside the rows opens no menu and keeps the selection; the tree view would
    // clear it when the button comes up.
    rightPressBelowRows_ = event->button() == Qt::RightButton && !indexAt(event->position().toPoint()).isValid();
    if (rightPressBelowRows_) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void ContextMenuOutlineView::mouseReleaseEvent(QMouseEvent* event) {
    if (rightPressBelowRows_ && event->button() == Qt::RightButton) {
        rightPressBelowRows_ = false;
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void ContextMenuOutlineView::mouseMoveEvent(QMouseEvent* event) {
    QTreeView::mouseMoveEvent(event);
    // Over empty space `indexAt` is invalid, and that invalid index is reported as well.
    emit rowHovered(indexAt(event->position().toPoint()));
}

bool ContextMenuOutlineView::viewportEvent(QEvent* event) {
    const bool handled = QTreeView::viewportEvent(event);
    // Leaving the rows' area (to the header, a scroll bar or out of the view) reports no row.
    if (event->type() == QEvent::Leave) emit rowHovered({});
    return handled;
}

bool ContextMenuOutlineView::beginRenaming(const QModelIndex& index, const QString& currentName,
                                           InlineRenameSession::Commit onCommit, InlineRenameSession::Ended onEditingEnded) {
    // Only a column-0 index of this view's own model can be renamed.
    if (!index.isValid() || index.model() != model() || index.column() != 0) return false;
    // Every ancestor must be expanded, or the row is not shown and the field would have nowhere to
    // sit.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        if (!isExpanded(p)) return false;
    if (visualRect(index).isEmpty() && !isRowHidden(index.row(), index.parent())) scrollTo(index);
    scrollTo(index);
    // If the row still has no rectangle after scrolling, for example a hidden row, the rename is
    // refused.
    if (visualRect(index).isEmpty()) return false;
    // An edit already running is ended uncommitted with its original text before the new session
    // begins.
    if (session_.isEditing()) endRenaming(false, session_.originalText());
    session_.begin(currentName, std::move(onCommit), std::move(onEditingEnded));
    renameIndex_ = index;
    // The field is a child of the viewport, so it is drawn over the rows; `placeRenameField`
    // positions it.
    auto* field = new QLineEdit(viewport());
    renameField_ = field;
    field->setText(currentName);
    field->setFrame(true);
    // This filter routes Return/Enter, Escape and focus loss into `endRenaming`.
    field->installEventFilter(this);
    placeRenameField();
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    // The whole name is selected so typing replaces it.
    field->selectAll();
    return true;
}

void ContextMenuOutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    constexpr qsizetype kRangesByRegion = 64;
    // The base class repaints per range. Past 64 ranges one whole-viewport repaint is used
    // instead: for example, 40 selected plus 30 deselected is 70, which takes the full update.
    if (selected.size() + deselected.size() <= kRangesByRegion) {
        QTreeView::selectionChanged(selected, deselected);
        return;
    }
    if (isVisible() && updatesEnabled()) viewport()->update();
}

void ContextMenuOutlineView::expandRows(const std::vector<QModelIndex>& rows) {
    if (rows.empty()) return;
    // While a layout is pending the view only notes each row as open; the one layout below then
    // lays out every open row once.
    scheduleDelayedItemsLayout();
    for (const QModelIndex& i : rows) expand(i);
    executeDelayedItemsLayout();
}

void ContextMenuOutlineView::selectAll() {
    QAbstractItemModel* m = model();
    QItemSelectionModel* selection = selectionModel();
    // Single or no selection mode leaves the selection untouched.
    if (!m || !selection || selectionMode() == SingleSelection || selectionMode() == NoSelection) return;
    QItemSelection all;
    // One range per parent covers all its rows and columns: a parent with 5 rows and 4 columns
    // gives (0,0)–(4,3); an empty parent adds nothing.
    const auto selectRowsOf = [&](const QModelIndex& parent) {
        const int rows = m->rowCount(parent);
        const int columns = m->columnCount(parent);
        if (rows > 0 && columns > 0)
            all.append(QItemSelectionRange(m->index(0, 0, parent), m->index(rows - 1, columns - 1, parent)));
    };
    // With a source set and the whole model shown, the source lists the open rows and the tree
    // walk below is skipped.
    if (openRowsSource_ && !rootIndex().isValid()) {
        selectRowsOf(QModelIndex());
        for (const QModelIndex& parent : openRowsSource_()) selectRowsOf(parent);
        if (!all.isEmpty()) replaceSelection(all);
        return;
    }
    // Depth-first walk from the root, descending only into expanded rows; each child of an open
    // parent is asked `isExpanded`.
    std::vector<QModelIndex> open{rootIndex()};
    while (!open.empty()) {
        const QModelIndex parent = open.back();
        open.pop_back();
        selectRowsOf(parent);
        for (int r = m->rowCount(parent) - 1; r >= 0; --r)
            if (const QModelIndex child = m->index(r, 0, parent); isExpanded(child)) open.push_back(child);
    }
    if (!all.isEmpty()) replaceSelection(all);
}

void ContextMenuOutlineView::replaceSelection(const QItemSelection& rows) {
    QItemSelectionModel* sel = selectionModel();
    if (!sel) return;
    // A few milliseconds of comparisons at most.
    constexpr qsizetype kRangePairsCompared = 1 << 16;
    // For example, 300 old ranges times 300 new is 90,000, over 65,536: the old selection is
    // cleared first so `select` compares against almost nothing.
    if (sel->selection().size() * rows.size() > kRangePairsCompared) {
        {
            const QSignalBlocker quiet(sel);
            // With signals blocked no `selectionChanged` reports the clear, so the viewport is
            // repainted by hand.
            sel->clearSelection();
        }
        if (isVisible() && updatesEnabled()) viewport()->update();
    }
    sel->select(rows, QItemSelectionModel::ClearAndSelect);
}

void ContextMenuOutlineView::placeRenameField() {
    if (!renameField_) return;
    QRect r = visualRect(renameIndex_);
    // The name's text starts after the 16-point icon and its gap.
    r.setLeft(r.left() + 22);
    // The field keeps at least 80 points: a row spanning 0–50 gives left 22 and right max(102, 48)
    // = 102.
    r.setRight(std::max(r.left() + 80, r.right() - 2));
    renameField_->setGeometry(r);
}

void ContextMenuOutlineView::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    // Scrolling moves rows under the field, so it is placed again.
    if (renameField_) placeRenameField();
}

// Rows opened or closed above the edited one (Expand All) move it without a scroll.
void ContextMenuOutlineView::updateGeometries() {
    QTreeView::updateGeometries();
    if (renameField_) placeRenameField();
}

void ContextMenuOutlineView::endRenaming(bool commit, const QString& newText) {
    if (!session_.isEditing()) return;
    // `renameField_` is cleared before hiding, so the focus-out that hiding may cause is ignored
    // by `eventFilter`, which checks the member.
    QPointer<QLineEdit> field = renameField_;
    renameField_ = nullptr;
    if (field) {
        field->removeEventFilter(this);
        field->hide();
        // `deleteLater` rather than `delete`, since this can run inside the field's own key event
        // through the filter.
        field->deleteLater();
    }
    // The focus returns to the tree before the session's callbacks run.
    setFocus(Qt::OtherFocusReason);
    // A persistent index stays valid across model changes; the callback checks it before
    // repainting.
    const QPersistentModelIndex index = renameIndex_;
    session_.end(commit, newText, [this, index](const QString&) {
        // The model reads the node again: its name as the disk has it (a rename under way redraws
        // the row once done).
        if (index.isValid()) viewport()->update(visualRect(index));
    });
}

bool ContextMenuOutlineView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == renameField_ && renameField_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Returning true consumes the key, so it reaches neither the field nor the
                // window's Return shortcuts.
                endRenaming(true, renameField_->text());
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                endRenaming(false, renameField_->text());
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            endRenaming(true, renameField_->text());
            // Focus loss commits, but the event is still passed on so the field handles its own
            // focus-out.
            return false;
        }
    }
    return QTreeView::eventFilter(watched, event);
}

}  // namespace zelvane
