/*
 * Builds context menus of file actions whose items each call a FileActionController with the
 * targets fetched when the item is chosen. The controller uses either desktop services and a
 * prompter the object owns, or ones a test lends. A menu is enabled and its Move item retitled by
 * `updateMenu` from the number of targets, again each time it is about to show. `popUp` builds a
 * menu, appends the owner's items, updates it and shows it, deleting it on close. Quick Look runs
 * through the controller into one reused preview window. `fileActionHooks` wraps a menu getter
 * into hooks that do nothing while it returns null.
 */
#include "ZelvaneMac/Widgets/Common/FileActionMenu.hpp"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "Platform/FileMoves.hpp"
#include "ZelvaneMac/Actions/ActionAlerts.hpp"
#include "ZelvaneMac/Actions/ActionTargets.hpp"
#include "ZelvaneMac/Actions/SystemDesktopServices.hpp"
#include "ZelvaneMac/Actions/TagColors.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Widgets/Dialogs/ActionAlertPrompter.hpp"
#include "ZelvaneMac/Widgets/Preview/PreviewWindow.hpp"
#include "ZelvaneMac/Widgets/Treemap/BusyCursor.hpp"

namespace zelvane {

namespace {

// The object name marks the Move to Trash item so `updateMenu` can find it and change its title.
constexpr const char* kMoveToTrashItem = "moveToTrash";

QIcon tagIcon(const QColor& color) {
    constexpr int kSide = 12;
    QIcon icon;
    // One pixmap at 1x (12 pixels) and one at 2x (24 pixels), so the dot is sharp on either kind
    // of screen.
    for (qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(kSide, kSide) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(0, 0, kSide, kSide));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The busy cursor shows for as long as any copy of the returned pointer lives; the `void` type
// hides the cursor class from the controller.
std::shared_ptr<void> busyPointer() { return std::make_shared<ScopedBusyCursor>(); }

}  // namespace

FileActionMenu::FileActionMenu(QWidget* owner, LiveMonitorController* monitor) : QObject(owner), owner_(owner) {
    // `ownDesktop_` and `ownPrompter_` are declared before `controller_`, so they are destroyed
    // after the controller that refers to them.
    ownDesktop_ = std::make_unique<SystemDesktopServices>();
    ownPrompter_ = std::make_unique<ActionAlertPrompter>(owner);
    controller_ = std::make_unique<FileActionController>(*ownDesktop_, *ownPrompter_, busyPointer, monitor);
}

FileActionMenu::FileActionMenu(QWidget* owner, DesktopServices& desktop, ActionPrompter& prompter)
    : QObject(owner), owner_(owner) {
    // Here the desktop and prompter stay the caller's and must outlive this object; no live
    // monitor is passed.
    controller_ = std::make_unique<FileActionController>(desktop, prompter, busyPointer);
}

FileActionMenu::~FileActionMenu() {
    // The QPointer is null if the window already went with its parent, and deleting null does
    // nothing.
    delete preview_.data();
}

QMenu* FileActionMenu::makeContextMenu(FileActionHooks::Targets targets, QWidget* parent) {
    FileActionHooks::Selection selection;
    selection.nodes = targets;
    // The count calls `targets` again each time, so it follows the current selection.
    selection.count = [targets] { return countActionTargets(targets()); };
    selection.previewed = targets;
    return makeContextMenu(std::move(selection), parent);
}

QMenu* FileActionMenu::makeContextMenu(FileActionHooks::Selection selection, QWidget* parent) {
    auto* menu = new QMenu(parent);
    FileActionController* c = controller_.get();
    // A copy of the node getter for the item lambdas, which call it when triggered rather than
    // when the menu is built.
    const FileActionHooks::Targets targets = selection.nodes;
    auto add = [&](const char* title, auto action) {
        QAction* item = menu->addAction(localized(title));
        connect(item, &QAction::triggered, this, [c, action, targets] { (c->*action)(targets()); });
        return item;
    };
    // The actions that take a selection of any size list a large one on the thread pool.
    using L = FileActionController::ListedAction;
    auto addListed = [&](const char* title, auto action, L listed) {
        // Without a listing, the item falls back to the item-by-item action on `targets`.
        if (!selection.listing) return add(title, action);
        QAction* item = menu->addAction(localized(title));
        connect(item, &QAction::triggered, this, [c, listed, listing = selection.listing] { c->actOnListing(listed, listing()); });
        return item;
    };
    auto addCommand = [&](const char* title, const std::function<void()>& command) {
        // `command` refers to the member, so the item runs whatever command is set when it is
        // clicked, and an empty one does nothing.
        connect(menu->addAction(localized(title)), &QAction::triggered, this, [&command] {
            if (command) command();
        });
    };
    add(textKey("Open"), &FileActionController::open);
    addListed(textKey("Show in File Manager"), &FileActionController::showInFileManager, L::showInFileManager);
    menu->addSeparator();
    addListed(textKey("Move to Trash"), &FileActionController::moveToTrash, L::moveToTrash)
        ->setObjectName(QLatin1String(kMoveToTrashItem));
    menu->addSeparator();
    add(textKey("Get Info"), &FileActionController::getInfo);
    add(textKey("Compress"), &FileActionController::compress);
    add(textKey("Duplicate"), &FileActionController::duplicate);
    add(textKey("Make Link"), &FileActionController::makeLink);
    // Quick Look gets `previewed`, which may be fewer nodes than the item actions get.
    connect(menu->addAction(localized("Quick Look")), &QAction::triggered, this,
            [this, previewed = selection.previewed] { quickLook(previewed()); });
    addListed(textKey("Copy"), &FileActionController::copy, L::copy);
    addListed(textKey("Copy Path"), &FileActionController::copyPath, L::copyPath);
    menu->addSeparator();

    // Each tag item stores its tag name as data; "None" stores an empty string, which the
    // controller's `setTag` receives to clear the tag.
    auto* tags = new QMenu(localized("Tags\u2026"), menu);
    for (const TagColor& tag : tagColors()) {
        QAction* item = tags->addAction(tagIcon(tag.color), tag.title);
        item->setData(QString::fromLatin1(tag.name));
        connect(item, &QAction::triggered, this, [c, targets, name = QString::fromLatin1(tag.name)] { c->setTag(targets(), name); });
    }
    tags->addSeparator();
    QAction* none = tags->addAction(localized("None"));
    none->setData(QString());
    connect(none, &QAction::triggered, this, [c, targets] { c->setTag(targets(), QString()); });
    menu->addMenu(tags);
    menu->addSeparator();

    addListed(textKey("New Terminal at Folder"), &FileActionController::newTerminal, L::newTerminal);
    addCommand(textKey("Export to .CSV file\u2026"), exportToCSV_);
    // The program's own name, the same in every language.
    QAction* instance = menu->addAction(QStringLiteral("Zelvane"));
    // The new instance is asked for with the targets current at the moment of choosing.
    connect(instance, &QAction::triggered, this, [c, targets] { c->launchNewInstance(targets()); });
    menu->addSeparator();
    addCommand(textKey("Zoom in Treemap"), zoomIn_);
    addCommand(textKey("Zoom out Treemap"), zoomOut_);

    QPointer<QMenu> guarded(menu);
    // The count is asked for on every show, so a menu shown again reflects the selection as it is
    // then.
    connect(menu, &QMenu::aboutToShow, this, [guarded, count = selection.count] {
        if (guarded) updateMenu(*guarded, count());
    });
    return menu;
}

void FileActionMenu::updateMenu(QMenu& menu, const std::vector<FileNode*>& targets) {
    updateMenu(menu, countActionTargets(targets));
}

void FileActionMenu::updateMenu(QMenu& menu, size_t targetCount) {
    FileActionMenuState state = FileActionController::menuState(targetCount);
    for (QAction* item : menu.actions()) {
        // Every top-level item, the owner's appended ones included, takes the one enabled state.
        item->setEnabled(state.enabled);
        if (item->objectName() == QLatin1String(kMoveToTrashItem)) item->setText(state.moveToTrashTitle);
    }
}

QMenu* FileActionMenu::popUp(std::vector<FileNode*> nodes, const QPoint& globalPos,
                             const std::function<void(QMenu&)>& appendItems) {
    QMenu* menu = makeContextMenu([nodes] { return nodes; }, owner_);
    // The menu made here is owned by nobody else, so it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (appendItems) appendItems(*menu);
    // Updated before it first appears; `aboutToShow` updates it again from the same nodes.
    updateMenu(*menu, nodes);
    menu->popup(globalPos);
    return menu;
}

void FileActionMenu::quickLook(std::vector<FileNode*> nodes) {
    std::vector<std::string> paths = controller_->quickLook(nodes);
    // When the controller gives no paths, no preview window is opened.
    if (!paths.empty()) showPreview(std::move(paths));
}

void FileActionMenu::showPreview(std::vector<std::string> paths) {
    // The window is made once, over the owner's top-level window, and reused for later previews.
    if (!preview_) {
        preview_ = new PreviewWindow(owner_ ? owner_->window() : nullptr);
        connect(preview_, &PreviewWindow::openRequested, this, [this](const std::string& path) {
            ActionTarget item;
            item.path = path;
            item.givenName = alerts::shownPath(lastComponent(path));
            controller_->openItem(item);
        });
    }
    preview_->showItems(std::move(paths));
}

FileActionHooks fileActionHooks(std::function<FileActionMenu*()> menu) {
    FileActionHooks hooks;
    hooks.makeContextMenu = [menu](QWidget* view, FileActionHooks::Targets targets) -> QMenu* {
        FileActionMenu* m = menu();
        if (!m) return nullptr;
        QMenu* contextMenu = m->makeContextMenu(targets, view);
        // The caller gets a menu already enabled for the current targets.
        FileActionMenu::updateMenu(*contextMenu, targets());
        return contextMenu;
    };
    hooks.makeSelectionMenu = [menu](QWidget* view, FileActionHooks::Selection selection) -> QMenu* {
        FileActionMenu* m = menu();
        if (!m) return nullptr;
        // A selection without a count is treated as empty, so the menu's items start disabled.
        const size_t count = selection.count ? selection.count() : 0;
        QMenu* contextMenu = m->makeContextMenu(std::move(selection), view);
        FileActionMenu::updateMenu(*contextMenu, count);
        return contextMenu;
    };
    hooks.quickLook = [menu](QWidget*, const std::vector<FileNode*>& nodes) {
        if (FileActionMenu* m = menu()) m->quickLook(nodes);
    };
    hooks.rename = [menu](QWidget*, FileNode* node, const QString& name, std::function<void()> renamed) {
        FileActionMenu* m = menu();
        return m && m->performRename(node, name, std::move(renamed));
    };
    return hooks;
}

FileActionHooks fileActionHooks(FileActionMenu& menu) {
    // The QPointer makes the getter return null once the menu is destroyed, which turns every hook
    // into a no-op.
    return fileActionHooks([guarded = QPointer<FileActionMenu>(&menu)] { return guarded.data(); });
}

}  // namespace zelvane
