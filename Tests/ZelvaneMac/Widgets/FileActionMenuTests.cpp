/*
 * Drives FileActionMenu and ActionAlertPrompter as real widgets over temporary folders loaded from
 * disk, with a RecordingDesktop and a ScriptedPrompter in place of system services. The tests
 * cover several things: the context menu's titles and enabling through the static updateMenu, the
 * Quick Look preview window's order and content kinds, hooks from fileActionHooks that do nothing
 * once their FileActionMenu is destroyed, and the alert's plain-text message and its buttons.
 * Grabbed pictures are saved to the working directory.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "../Actions/ActionTestSupport.hpp"
#include "QtWidgetTestApp.hpp"
#include "ZelvaneMac/Widgets/Common/FileActionMenu.hpp"
#include "ZelvaneMac/Widgets/Dialogs/ActionAlertPrompter.hpp"
#include "ZelvaneMac/Widgets/Preview/PreviewWindow.hpp"

namespace zelvane {
namespace {

using namespace zelvane::testing;
using fixtures::TempDir;

// Flattens a menu's top-level actions into titles, with "-" for each separator, so one EXPECT_EQ
// checks the whole layout; submenus appear only as their own title.
QStringList titles(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST(FileActionMenu, ItemsTitlesAndEnablingFollowTheTargets) {
    qtWidgetApp();
    TempDir dir;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) writeText(dir / n, n);
    RootRef root = fixtures::loadTreeFromDisk(dir.path());
    // Keeps the three loaded files as targets; later steps use them only by index.
    std::vector<FileNode*> nodes(root->children().begin(), root->children().end());
    RecordingDesktop desktop;
    ScriptedPrompter prompter;
    QWidget owner;
    FileActionMenu menus(&owner, desktop, prompter);

    std::vector<FileNode*> current;
    // Each call builds a separate menu; the second one's provider always returns no nodes, and it
    // is checked again after the first menu has been updated.
    std::unique_ptr<QMenu> menu(menus.makeContextMenu([&] { return current; }));
    std::unique_ptr<QMenu> other(menus.makeContextMenu([] { return std::vector<FileNode*>{}; }));
    EXPECT_NE(menu.get(), other.get());
    const QStringList expected = {
        "Open", "Show in File Manager", "-", "Move to Trash", "-", "Get Info", "Compress", "Duplicate", "Make Link",
        "Quick Look", "Copy", "Copy Path", "-", "Tags\u2026", "-", "New Terminal at Folder",
        "Export to .CSV file\u2026", "Zelvane", "-", "Zoom in Treemap", "Zoom out Treemap"};
    EXPECT_EQ(titles(*menu), expected);

    // The tags submenu: seven colours carrying their English names, a separator, "None".
    QMenu* tags = menu->actions()[13]->menu();
    ASSERT_NE(tags, nullptr);
    ASSERT_EQ(tags->actions().size(), 9);
    const char* colours[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
    for (int i = 0; i < 7; ++i) {
        // Each colour action carries its English name as data, in this order, and has some icon
        // set.
        EXPECT_EQ(tags->actions()[i]->data().toString(), QLatin1String(colours[i]));
        EXPECT_FALSE(tags->actions()[i]->icon().isNull());
    }
    EXPECT_TRUE(tags->actions()[7]->isSeparator());
    EXPECT_EQ(tags->actions()[8]->text(), QStringLiteral("None"));
    EXPECT_EQ(tags->actions()[8]->data().toString(), QString());

    // Appended items follow the same rule; no targets disables everything.
    menu->addSeparator();
    QAction* own = menu->addAction(QStringLiteral("Owner's item"));
    // updateMenu works on any QMenu, including actions appended after it was built: with no
    // targets, every action, the owner's too, is disabled and the trash title stays singular.
    FileActionMenu::updateMenu(*menu, current);
    for (QAction* a : menu->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("Move to Trash"));

    current = {nodes[0]};
    FileActionMenu::updateMenu(*menu, current);
    // One plain file as target enables every item, the appended one included.
    for (QAction* a : menu->actions()) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("Move to Trash"));
    EXPECT_TRUE(own->isEnabled());

    current = nodes;
    FileActionMenu::updateMenu(*menu, current);
    EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("Move 3 Items to Trash"));
    // A deleted node is no target: the title counts what the action will really touch.
    nodes[1]->flagDeletedRecursively();
    // `current` still holds three pointers, but the title counts 2, so a node flagged as deleted
    // is left out of the count.
    FileActionMenu::updateMenu(*menu, current);
    EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("Move 2 Items to Trash"));
    // The other menu is independent and untouched.
    EXPECT_EQ(other->actions()[3]->text(), QStringLiteral("Move to Trash"));

    // The views' entry point: a menu for these nodes, with the owner's items, deleting itself.
    QMenu* shown = menus.popUp({nodes[0], nodes[2]}, QPoint(10, 10), [](QMenu& m) {
        m.addSeparator();
        m.addAction(QStringLiteral("Treemap item"));
    });
    // The menu becomes visible through the event loop, so the test pumps before reading it.
    ASSERT_TRUE(pumpWidgetsUntil([&] { return shown->isVisible(); }));
    EXPECT_EQ(shown->actions()[3]->text(), QStringLiteral("Move 2 Items to Trash"));
    EXPECT_TRUE(shown->actions().back()->isEnabled());
    QImage picture = shown->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    picture.save(QStringLiteral("file-action-menu.png"));
    shown->close();
}

TEST(FileActionMenu, QuickLookFillsThePreviewWindowInTargetOrder) {
    qtWidgetApp();
    TempDir dir;
    writeText(dir / "notes\xff.txt", "first line\nsecond line\n");
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString((dir / "picture.png").string())));
    // The explicit length of 10 keeps the leading zero bytes that a C-string constructor would
    // stop at; the facts view later reports exactly that size.
    writeText(dir / "data.bin", std::string("\x00\x01\x02 binary", 10));
    RootRef root = fixtures::loadTreeFromDisk(dir.path());
    RecordingDesktop desktop;
    ScriptedPrompter prompter;
    QWidget owner;
    FileActionMenu menus(&owner, desktop, prompter);

    // An empty request creates no preview window.
    menus.quickLook({});
    EXPECT_EQ(menus.previewWindow(), nullptr);

    FileNode* text = child(root.get(), "notes\xff.txt");
    FileNode* picture = child(root.get(), "picture.png");
    FileNode* binary = child(root.get(), "data.bin");
    // The paths come back in the order the nodes were given, not sorted by name or type.
    EXPECT_EQ(menus.actions().quickLook({text, picture, binary}),
              (std::vector<std::string>{(dir / "notes\xff.txt").native(), (dir / "picture.png").native(), (dir / "data.bin").native()}));
    menus.quickLook({text, picture, binary});
    PreviewWindow* window = menus.previewWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->itemCount(), 3);
    EXPECT_TRUE(window->isVisible());
    // Content loads asynchronously, so each check waits for loading() to turn false.
    ASSERT_TRUE(pumpWidgetsUntil([&] { return !window->loading(); }));
    EXPECT_EQ(window->currentContent().kind, PreviewContent::Kind::text);
    EXPECT_EQ(window->currentContent().text, QStringLiteral("first line\nsecond line\n"));
    window->grab().save(QStringLiteral("preview-text.png"));

    window->showItem(1);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return !window->loading(); }));
    EXPECT_EQ(window->currentContent().kind, PreviewContent::Kind::image);
    EXPECT_EQ(window->currentContent().image.size(), QSize(64, 32));
    window->showItem(2);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return !window->loading(); }));
    // A file that is neither text nor an image shows as facts, here its byte size.
    EXPECT_EQ(window->currentContent().kind, PreviewContent::Kind::facts);
    EXPECT_EQ(window->currentContent().size, 10);
    window->grab().save(QStringLiteral("preview-facts.png"));

    // An empty Quick Look leaves the window as it was.
    menus.quickLook({});
    EXPECT_EQ(window->itemCount(), 3);
}

TEST(FileActionMenu, HooksOfAMenuThatIsGoneDoNothing) {
    qtWidgetApp();
    TempDir dir;
    writeText(dir / "a.txt", "a");
    RootRef root = fixtures::loadTreeFromDisk(dir.path());
    FileNode* file = child(root.get(), "a.txt");
    RecordingDesktop desktop;
    ScriptedPrompter prompter;
    QWidget owner;
    auto menus = std::make_unique<FileActionMenu>(&owner, desktop, prompter);
    // The hooks are taken while the FileActionMenu exists and are kept after it is destroyed.
    const FileActionHooks hooks = fileActionHooks(*menus);

    std::unique_ptr<QMenu> menu(hooks.makeContextMenu(&owner, [file] { return std::vector<FileNode*>{file}; }));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().front()->isEnabled());

    // A view may outlive its menu while the window closes; a late key or click must not reach it.
    menus.reset();
    // Once the menu object is gone, each hook answers null, false or nothing.
    EXPECT_EQ(hooks.makeContextMenu(&owner, [file] { return std::vector<FileNode*>{file}; }), nullptr);
    EXPECT_FALSE(hooks.rename(&owner, file, QStringLiteral("b.txt"), [] {}));
    hooks.quickLook(&owner, {file});
    // The file is still there, so neither the refused rename nor the Quick Look touched the disk.
    EXPECT_TRUE(std::filesystem::exists(dir / "a.txt"));
}

TEST(ActionAlertPrompter, ShowsNamesAsPlainTextAndOnlyTheFirstButtonProceeds) {
    qtWidgetApp();
    QWidget owner;
    ActionAlertPrompter prompter(&owner);
    // Markup and an ampersand in the message would render differently in a rich-text label than in
    // a plain one.
    AlertRequest alert{QStringLiteral("Move \"<b>bold</b> & \uFFFD\" to the Trash?"),
                       QStringLiteral("You can recover this from the Trash until it's emptied."),
                       {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")}};
    QStringList seen;
    // A zero-delay timer runs once ask() has opened its modal box. It records each non-empty label
    // as its format number followed by its text, then clicks the named button, or for "grab" saves
    // a picture and rejects.
    auto answer = [&](const QString& button) {
        QTimer::singleShot(0, [&, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QLabel* l : box->findChildren<QLabel*>())
                if (!l->text().isEmpty()) seen << QString::number(int(l->textFormat())) + l->text();
            if (button == QLatin1String("grab")) {
                box->grab().save(QStringLiteral("file-action-alert.png"));
                box->reject();
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) b->click();
        });
    };
    answer(QStringLiteral("Move to Trash"));
    EXPECT_TRUE(prompter.ask(alert));
    // This matches only a label that shows the message unchanged in PlainText.
    EXPECT_TRUE(seen.contains(QString::number(int(Qt::PlainText)) + alert.message));
    answer(QStringLiteral("Cancel"));
    EXPECT_FALSE(prompter.ask(alert));
    answer(QStringLiteral("grab"));  // closed with Escape
    // reject() stands in for Escape and, like Cancel, answers false.
    EXPECT_FALSE(prompter.ask(alert));
}

}  // namespace
}  // namespace zelvane
