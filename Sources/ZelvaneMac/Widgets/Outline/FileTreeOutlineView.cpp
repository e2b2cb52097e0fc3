/*
 * Wraps a `ContextMenuOutlineView` over a `FileTreeOutlineModel` and keeps open rows, selection,
 * sort and inline rename in step with the inputs pushed through `update`. `update` is the entry
 * point for new data: it applies display options, notes open folders before a regrouping, lets the
 * model update, then reopens rows, runs the expand, collapse and rename commands, and finally
 * shows the requested selection through `rowSelection_`. Outline signals come back out as hovered
 * nodes, selection changes, Quick Look and context menus. File work goes through the
 * `fileActions_` hooks. Selections are read as row runs, so action targets can be capped or
 * gathered later.
 */
#include "ZelvaneMac/Widgets/Outline/FileTreeOutlineView.hpp"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>


#include "ZelvaneMac/Core/Diagnostics/DebugTimingLog.hpp"
#include "ZelvaneMac/Core/Text/Utf8Text.hpp"
#include "ZelvaneMac/Models/FileTypeIcons.hpp"
#include "ZelvaneMac/Models/ResultTableRoles.hpp"
#include "ZelvaneMac/Widgets/Common/FolderIconCache.hpp"
#include "ZelvaneMac/Widgets/Common/ResultTableDelegate.hpp"
#include "ZelvaneMac/Widgets/Common/ResultTableSetup.hpp"
#include "ZelvaneMac/Widgets/Outline/ContextMenuOutlineView.hpp"
#include "ZelvaneMac/Widgets/Outline/SelectedRowRuns.hpp"

namespace zelvane {

FileTreeOutlineView::FileTreeOutlineView(const FileTreeOutlineInputs& initial, FileActionHooks fileActions,
                                         Preferences& preferences, std::optional<std::pair<OutlineSortKey, bool>> initialSort,
                                         QWidget* parent)
    : QWidget(parent), fileActions_(std::move(fileActions)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    outline_ = new ContextMenuOutlineView(this);
    layout->addWidget(outline_);

    FileTreeOutlineInputs seed = initial;
    seed.roots.clear();  // the first update brings the roots, as a load
    model_ = new FileTreeOutlineModel(seed, this);
    // Without a saved sort, rows sort by allocated size, descending.
    const OutlineSortKey key = initialSort ? initialSort->first : OutlineSortKey::allocated;
    const bool ascending = initialSort ? initialSort->second : false;
    model_->setSort(key, ascending);

    delegate_ = new ResultTableDelegate(outline_);
    // Checks run in order: access denied, volume boundary, synthetic group, folder, file type,
    // then the style's generic file icon. A denied folder therefore shows the access-denied icon
    // even though it is a directory.
    delegate_->setIconProvider([this](const QModelIndex& index) -> QIcon {
        if (index.column() != FileTreeOutlineModel::nameColumn) return {};
        const FileNode* n = model_->nodeAt(index);
        if (!n) return {};
        if (n->accessDenied()) return FolderIconCache::shared().accessDeniedIcon();
        if (n->isDir() && n->isVolumeBoundary()) return FolderIconCache::shared().volumeBoundaryIcon();
        // A group row is no folder on disk: its made-up path is never looked up.
        if (n->isSyntheticGroup()) return FolderIconCache::shared().genericIcon();
        // Folder icons come from the shared cache by full path; when one becomes ready,
        // `iconReady` repaints the whole viewport.
        if (n->isDir()) return FolderIconCache::shared().iconFor(qStringFromUtf8(n->fullPath()));
        QIcon icon = fileTypeIcon(qStringFromUtf8(n->detectedExtension()));
        if (!icon.isNull()) return icon;
        // The style makes its icon anew on each call, reading its images: kept for every row.
        if (fileIcon_.isNull()) fileIcon_ = outline_->style()->standardIcon(QStyle::SP_FileIcon);
        return fileIcon_;
    });
    // The viewport is the context object, so the connection goes away with the outline.
    connect(&FolderIconCache::shared(), &FolderIconCache::iconReady, outline_->viewport(), [this] {
        outline_->viewport()->update();
    });

    outline_->setModel(model_);
    // `selectAll` asks the model for the shown open rows instead of walking the tree.
    outline_->setOpenRowsSource([this] {
        return model_->shownOpenRows([this](const QModelIndex& row) { return outline_->isExpanded(row); });
    });
    rowSelection_.emplace(*outline_, *model_, kExpandAllRows);
    // The row selection is held across a model relayout and restored once it ends.
    connect(model_, &FileTreeOutlineModel::rowsAboutToBeLaidOutAgain, this, [this] { rowSelection_->holdForLayout(); });
    connect(model_, &FileTreeOutlineModel::rowsLaidOutAgain, this, [this] { rowSelection_->restoreAfterLayout(); });
    setUpResultOutline(*outline_, *delegate_, FileTreeOutlineModel::columns(), options_.altRowColors,
                       options_.showHorizontalLines, options_.enableDragDrop);

    QHeaderView* header = outline_->header();
    header->setSortIndicator(FileTreeOutlineModel::columnFor(key), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Column widths and order are saved in preferences under this key.
    autosaveColumnLayout(*header, QStringLiteral("ZelvaneMac.FileTreeOutlineView.columns"), preferences);
    widenColumnsToFit(*header, outline_->font(), FileTreeOutlineModel::columns());
    // Deep names need the room: the folder column takes what the other columns leave.
    giveSpareWidthToColumn(*outline_, FileTreeOutlineModel::nameColumn);
    connect(header, &QHeaderView::sectionClicked, this, &FileTreeOutlineView::onHeaderClicked);

    connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FileTreeOutlineView::onOutlineSelectionChanged);
    connect(outline_, &ContextMenuOutlineView::rowHovered, this,
            [this](const QModelIndex& index) { emit hoveredNode(model_->nodeAt(index)); });
    connect(outline_, &ContextMenuOutlineView::quickLookRequested, this, [this] {
        if (fileActions_.quickLook) fileActions_.quickLook(outline_, actionTargets());
    });
    connect(outline_, &ContextMenuOutlineView::menuRequested, this, &FileTreeOutlineView::openContextMenu);
    connect(outline_, &ContextMenuOutlineView::expandBelowRequested, this,
            [this](const QModelIndex& index) { outline_->expandRows(model_->rowsToExpandAll(kExpandAllRows, index).rows); });
}

FileTreeOutlineView::~FileTreeOutlineView() {
    // The outline is taken down while this object is whole: what it does on the way out (a last
    // selection change, a layout asking the delegate for icons) reaches no half-destroyed owner.
    fileActions_ = {};
    disconnect(outline_, nullptr, this, nullptr);
    disconnect(outline_->selectionModel(), nullptr, this, nullptr);
    // The provider captures `this`, so it is cleared before the outline and delegate go.
    delegate_->setIconProvider({});
    // Deleted here by hand, before the `QWidget` base would delete it as a child after this
    // object's members are gone.
    delete outline_;
    outline_ = nullptr;
}

template <class Visit>
void FileTreeOutlineView::forEachOpenRow(Visit visit) const {
    // Top-level rows seed the stack whatever their kind; closed rows are popped and skipped, and
    // each open row's node is passed to `visit`.
    std::vector<QModelIndex> stack;
    for (int r = 0; r < model_->rowCount(); ++r) stack.push_back(model_->index(r, 0));
    while (!stack.empty()) {
        const QModelIndex i = stack.back();
        stack.pop_back();
        if (!outline_->isExpanded(i)) continue;
        FileNode* n = model_->nodeAt(i);
        if (!n) continue;
        visit(n);
        // Only a folder's or a group's row opens: the rows of files are not asked about.
        for (int r = 0; r < model_->rowCount(i); ++r) {
            const QModelIndex child = model_->index(r, 0, i);
            const FileNode* c = model_->nodeAt(child);
            if (c && c->isDir() && c->childCount() > 0) stack.push_back(child);
        }
    }
}


void FileTreeOutlineView::update(const FileTreeOutlineInputs& inputs, const FileTreeOutlineOptions& options,
                                 const NodeSet& selection, const OutlineCommands& commands) {
    // Options are compared whole, and table settings are reapplied only when they changed.
    if (!(options == options_)) {
        options_ = options;
        applyResultTableSettings(*outline_, *delegate_, options.altRowColors, options.showHorizontalLines);
        outline_->setDragEnabled(options.enableDragDrop);
    }
    model_->setDragEnabled(options.enableDragDrop);

    // `newRoots` means different roots; `rebuilding` can also be true for the same roots, for
    // example a regrouping.
    const bool newRoots = inputs.roots != model_->roots();
    const bool rebuilding = model_->rebuildsFor(inputs);
    std::optional<QUuid> load;
    if (newRoots) load = DebugTimingLog::begin(QStringLiteral("Tree View load"));
    // Folders open before a regrouping of the same roots are opened again afterwards (only real
    // folders: group rows are made anew).
    std::vector<FileNode*> reopen;
    // A rebuild may make the edited row anew, so the rename is ended uncommitted first.
    if (rebuilding && outline_->isRenaming()) outline_->endRenaming(false, {});
    if (rebuilding && !newRoots) {
        // Open folders are collected before `model_->update`, while their rows still exist; they
        // are found again by node afterwards.
        forEachOpenRow([&](FileNode* n) {
            if (!n->isSyntheticGroup()) reopen.push_back(n);
        });
    }
    const OutlineUpdateActions actions = model_->update(inputs);
    // A reload makes the row selection forget what it remembered.
    if (actions.reloaded) rowSelection_->forget();
    if (actions.rootsChanged) setExpandAllLeftRowsClosed(false);
    if (actions.expandSingleRoot) reopenSingleRoot();
    // Reopening happens only for a reload with the same roots; with new roots `reopen` is empty
    // anyway.
    if (actions.reloaded && !actions.rootsChanged) {
        const QModelIndexList again = model_->indexesForNodes(reopen);
        outline_->expandRows(std::vector<QModelIndex>(again.begin(), again.end()));
    }
    outline_->expandRows(model_->indexesToExpand(commands.expandFolders, commands.expandGroupsOf));
    if (commands.expandAll) {
        const QUuid token = DebugTimingLog::begin(QStringLiteral("Expand All"));
        // The expansion is capped at `kExpandAllRows`; `leftClosed` reports that rows stayed shut,
        // and it is passed on through the signal.
        const FileTreeOutlineModel::RowsToExpand expand = model_->rowsToExpandAll(kExpandAllRows);
        outline_->expandRows(expand.rows);
        DebugTimingLog::end(token);
        setExpandAllLeftRowsClosed(expand.leftClosed);
    }
    if (commands.collapseAll) {
        // The edited row folds away with the rest; its field would float over other rows.
        if (outline_->isRenaming()) outline_->endRenaming(false, {});
        // After collapsing everything, a lone root is opened again so its contents stay in view.
        outline_->collapseAll();
        reopenSingleRoot();
        setExpandAllLeftRowsClosed(false);
    }
    if (commands.rename) startRename(commands.renameTarget);
    if (load) DebugTimingLog::end(*load);
    // The selection is shown last, once every expansion has made its rows.
    rowSelection_->show(selection, inputs.trees);
}

void FileTreeOutlineView::setExpandAllLeftRowsClosed(bool closed) {
    // The signal fires only when the value changes.
    if (closed == expandAllLeftRowsClosed_) return;
    expandAllLeftRowsClosed_ = closed;
    emit expandAllLeftRowsClosed(closed);
}

void FileTreeOutlineView::reopenSingleRoot() {
    if (model_->rowCount() == 1) outline_->expand(model_->index(0, 0));
}

void FileTreeOutlineView::startRename(FileNode* target) {
    // `ended` may run after this view is gone; the guard turns it into a no-op then.
    auto ended = [guard = QPointer<FileTreeOutlineView>(this)] {
        if (guard) emit guard->renameEditingEnded();
    };
    // A group row has no name on disk: its made-up name never reaches a file action.
    if (!target || target->isSyntheticGroup() || model_->isRetiredGroup(target)) {
        ended();
        return;
    }
    const QModelIndex index = model_->indexForNode(target);
    const QString current = qStringFromUtf8(target->name());
    // The commit returns false when the view is gone or has no rename hook; on success the model
    // re-reads the node.
    auto commit = [guard = QPointer<FileTreeOutlineView>(this), target](const QString& newName) {
        if (!guard || !guard->fileActions_.rename) return false;
        return guard->fileActions_.rename(guard->outline_, target, newName, [guard, target] {
            if (guard) guard->model_->refreshNode(target);
        });
    };
    // When `beginRenaming` refuses (wrong column, collapsed parent, no visible rect), `ended` runs
    // at once so the caller's editing state is cleared.
    if (!outline_->beginRenaming(index, current, commit, ended)) ended();
}

bool FileTreeOutlineView::isNodeExpanded(const FileNode* node) const {
    // A file's row has nothing to open; asked for every file of a clipboard listing.
    if (!outline_ || !node || !node->isDir()) return false;
    const QModelIndex i = model_->existingIndexForNode(const_cast<FileNode*>(node));
    // A node with no valid index counts as closed.
    return i.isValid() && outline_->isExpanded(i);
}

bool FileTreeOutlineView::isGroupExpanded(const FileNode* folder) const {
    if (!outline_) return false;
    const QModelIndex f = model_->existingIndexForNode(const_cast<FileNode*>(folder));
    if (!f.isValid() || !outline_->isExpanded(f)) return false;
    // The folder must be open, and its first synthetic-group child decides the answer; with no
    // group child the answer is false.
    for (int r = 0; r < model_->rowCount(f); ++r) {
        const QModelIndex i = model_->index(r, 0, f);
        const FileNode* n = model_->nodeAt(i);
        if (n && n->isSyntheticGroup()) return outline_->isExpanded(i);
    }
    return false;
}

OpenTreeRows FileTreeOutlineView::openRows() const {
    OpenTreeRows open;
    if (!outline_) return open;
    // Only rows whose own rows were made can be open: those are asked, not every row shown. A
    // row counts when every row above it is open too (a group row's is its folder's).
    for (const QModelIndex& row : model_->shownOpenRows([this](const QModelIndex& i) { return outline_->isExpanded(i); })) {
        const FileNode* n = model_->nodeAt(row);
        if (!n) continue;
        // A group row is recorded by its parent folder in `groupsOf`, not as a node of its own.
        if (!n->isSyntheticGroup()) open.folders.insert(n);
        else if (n->parent()) open.groupsOf.insert(n->parent());
    }
    return open;
}

std::vector<FileNode*> FileTreeOutlineView::selectedNodes() const { return rowSelection_->nodes(); }

// The model maps the selected rows to the nodes file actions should act on.
std::vector<FileNode*> FileTreeOutlineView::actionTargets() const { return model_->nodesForActions(selectedNodes()); }

std::vector<FileNode*> FileTreeOutlineView::firstActionTargets(size_t most) const {
    const SelectedRowRuns runs(outline_->selectionModel()->selection(), *model_);
    // A cancel flag that is never set lets the runs be read to the end, stopping at `most` nodes.
    const CancelFlag never;
    return FileTreeOutlineModel::nodesForActionsOfRows(runs.inRowOrder(never, most), nullptr, most);
}

NodeListing::Gathering FileTreeOutlineView::actionTargetsLater() const {
    // The selection runs are taken now and shared into the returned callable, so it can run later
    // against this snapshot.
    auto runs = std::make_shared<const SelectedRowRuns>(outline_->selectionModel()->selection(), *model_);
    return [runs, groups = model_->groupNodesHeld()](const CancelFlag& cancel) {
        // The caller's cancel flag is passed through, so a long gathering can stop early.
        return FileTreeOutlineModel::nodesForActionsOfRows(runs->inRowOrder(cancel), &cancel);
    };
}

void FileTreeOutlineView::sortBy(OutlineSortKey key, bool ascending) {
    model_->setSort(key, ascending);
    outline_->header()->setSortIndicator(FileTreeOutlineModel::columnFor(key),
                                         ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void FileTreeOutlineView::dropGoneRows() {
    const QItemSelection selected = outline_->selectionModel()->selection();
    const int lastColumn = FileTreeOutlineModel::kColumnCount - 1;
    QItemSelection kept;
    bool anyGone = false;
    for (const QItemSelectionRange& range : selected) {
        // Only ranges that start at column 0 are checked; others, and invalid ones, are dropped
        // from `kept`.
        if (range.left() > 0 || !range.isValid()) continue;
        const QModelIndex parent = range.parent();
        const std::span<FileNode* const> rows = model_->madeRows(parent);
        int first = -1;
        // The loop runs one row past the bottom, to close the last run. For example, rows 2–6 with
        // row 4 deleted give 2–3 and 5–6.
        for (int row = range.top(); row <= range.bottom() + 1; ++row) {
            const bool inRange = row <= range.bottom();
            // A row beyond the made rows, or with no node, counts as not gone.
            const bool gone = inRange && size_t(row) < rows.size() && rows[size_t(row)] && rows[size_t(row)]->isDeleted();
            anyGone = anyGone || gone;
            if (inRange && !gone) {
                if (first < 0) first = row;
                continue;
            }
            if (first >= 0) kept.append(QItemSelectionRange(model_->index(first, 0, parent), model_->index(row - 1, lastColumn, parent)));
            first = -1;
        }
    }
    // The selection is replaced only when some row was gone.
    if (anyGone) outline_->replaceSelection(kept);
}

void FileTreeOutlineView::onHeaderClicked(int column) {
    const OutlineSortKey key = outlineSortKeyFromIdentifier(FileTreeOutlineModel::columns().identifier(column));
    bool ascending = FileTreeOutlineModel::columns().firstSortOrder(column) == Qt::AscendingOrder;
    // Clicking the column already sorted flips the order; another column starts at its own first
    // order.
    if (key == model_->sortKey()) ascending = !model_->sortAscending();
    sortBy(key, ascending);
}

void FileTreeOutlineView::onOutlineSelectionChanged() {
    // Changes made while `rowSelection_` is showing a selection are not reported back out.
    if (rowSelection_->isShowing()) return;
    const std::vector<FileNode*> nodes = selectedNodes();
    emit selectionChanged(nodes, rowSelection_->remember(nodes));
}

void FileTreeOutlineView::openContextMenu(const QPoint& globalPos) {
    QMenu* menu = nullptr;
    // When `largeSelection_` returns a selection and a selection-menu hook exists, that menu is
    // used instead of the per-node one.
    std::optional<FileActionHooks::Selection> many = largeSelection_ ? largeSelection_() : std::nullopt;
    if (many && fileActions_.makeSelectionMenu) {
        menu = fileActions_.makeSelectionMenu(outline_, std::move(*many));
    } else if (fileActions_.makeContextMenu) {
        QPointer<FileTreeOutlineView> guard(this);
        // The targets are computed only when the menu asks, and are empty if the view is gone by
        // then.
        menu = fileActions_.makeContextMenu(outline_, [guard] { return guard ? guard->actionTargets() : std::vector<FileNode*>{}; });
    }
    if (!menu) return;
    // An empty menu is not shown; in both cases it is deleted later.
    if (!menu->isEmpty()) menu->exec(globalPos);
    menu->deleteLater();
}

}  // namespace zelvane
