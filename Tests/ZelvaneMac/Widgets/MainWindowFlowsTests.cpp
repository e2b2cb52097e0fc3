// Real main windows driven as a user drives them, on folders scanned from disk: the multi-root
// sheet from the keyboard, the File View's order across a restart, the search history's entries,
// the treemap picture's sizes and the maker the window names.

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include <memory>

#include "QtWidgetTestApp.hpp"
#include "TestTrees.hpp"
#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Models/FileListModel.hpp"
#include "ZelvaneMac/Widgets/Common/FilterSyntaxTextField.hpp"
#include "ZelvaneMac/Widgets/Dialogs/ExportTreemapImageView.hpp"
#include "ZelvaneMac/Widgets/Dialogs/SelectMultipleDialog.hpp"
#include "ZelvaneMac/Widgets/FileList/FileListView.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Tabs/AboutPage.hpp"
#include "ZelvaneMac/Widgets/MainWindow/TopBar/BrandingPanel.hpp"
#include "ZelvaneMac/Widgets/MainWindow/ContentView.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Tabs/FileViewTab.hpp"
#include "ZelvaneMac/Widgets/MainWindow/MainWindow.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Menus/MenuBar.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Tabs/TabStrip.hpp"
#include "ZelvaneMac/Widgets/MainWindow/TopBar/TopBar.hpp"
#include "ZelvaneMac/Widgets/Outline/ContextMenuOutlineView.hpp"
#include "ZelvaneMac/Widgets/Treemap/TreemapCanvas.hpp"
#include "ZelvaneMac/Window/ContentTab.hpp"
#include "ZelvaneMac/Window/ScanController.hpp"
#include "ZelvaneMac/Window/WindowStartup.hpp"
#include "ZelvaneMac/Window/MainWindowController.hpp"

namespace zelvane {
namespace {

using fixtures::TempDir;
using fixtures::writeFile;

// Turns a temporary folder's path into a QString for the Qt and preferences APIs.
QString q(const TempDir& dir) { return QString::fromStdString(dir.path().string()); }

// Builds a real MainWindow on the given preferences with default command-line options, and waits
// until it is exposed, active and its startup has run.
std::unique_ptr<MainWindow> openWindow(Preferences& preferences) {
    qtWidgetApp();
    auto window = std::make_unique<MainWindow>(preferences, CLIAutomation::Options{});
    // Keeps Qt from deleting the window on close; the returned unique_ptr owns and deletes it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The appearance steps (volumes, the stored tab) run on the next turn of the event loop.
    pumpWidgetsUntil([&] { return window->startup().hasRun() && !window->controller().isRestoringSelectedTab(); }, 5000);
    return window;
}

// Scans one folder through the window's scan controller and waits for a completed scan with at
// least one effective root; a failed wait ends only this helper, with a fatal failure recorded.
void scan(MainWindow& window, const QString& path) {
    window.scanControl().scanChosenFolder(path);
    ASSERT_TRUE(pumpWidgetsUntil([&] {
        return window.viewModel().scanState().tag() == ScanState::Tag::completed &&
               !window.scanControl().effectiveRoots().empty();
    }));
}

// The multi-root sheet, opened from the menu; null when it did not show.
SelectMultipleDialog* openSelectMultiple(MainWindow& window) {
    // The sheet is created and shown through the event loop, so the helper polls for it after
    // triggering the menu action.
    window.menus().action(ZelvaneMenuAction::selectMultiple)->trigger();
    SelectMultipleDialog* sheet = nullptr;
    pumpWidgetsUntil([&] {
        sheet = window.findChild<SelectMultipleDialog*>();
        return sheet && sheet->isVisible();
    });
    // The wait may time out, so visibility is checked again; a sheet that exists but is hidden
    // yields null.
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

// Returns the first visible message box among the widget's descendants, or null; hidden boxes from
// earlier alerts are skipped.
QMessageBox* visibleBox(QWidget& window) {
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
        if (box->isVisible()) return box;
    return nullptr;
}

TEST(SelectMultipleSheet, TheKeyboardMovesTheHighlightTheButtonsActOnAndSpaceTicks) {
    QTemporaryDir prefsDir;
    Preferences prefs(prefsDir.filePath("prefs.plist"));
    TempDir a, b, c;
    writeFile(a / "one.txt", 1000);
    writeFile(b / "two.txt", 2000);
    writeFile(c / "three/four.txt", 3000);
    // Storing the three folders as custom folders makes the sheet list them without a file dialog.
    prefs.setStringList(PreferenceKeys::selectMultipleCustomFoldersJSON, {q(a), q(b), q(c)});
    auto window = openWindow(prefs);

    SelectMultipleDialog* sheet = openSelectMultiple(*window);
    ASSERT_TRUE(sheet);
    QListWidget* list = sheet->list();
    // Finds a folder's row in the sheet's selection model by its id, the full path, or -1 when it
    // is absent; `checked` assumes the folder is present.
    const auto rowOf = [&](const QString& id) {
        const auto& items = sheet->selection().items();
        for (int i = 0; i < items.size(); ++i)
            if (items[i].id == id) return i;
        return -1;
    };
    const auto checked = [&](const QString& id) { return sheet->selection().items()[rowOf(id)].isChecked; };
    ASSERT_GE(rowOf(q(a)), 0);
    // a and b are adjacent rows, so Down from a lands on b.
    ASSERT_EQ(rowOf(q(b)), rowOf(q(a)) + 1);

    // A click highlights and ticks; the arrow key moves the highlight only.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(rowOf(q(a)))).center());
    EXPECT_TRUE(checked(q(a)));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), rowOf(q(b)));
    EXPECT_FALSE(checked(q(b)));
    // Takes the second push button as Remove Folder; the text check guards that order.
    auto* remove = sheet->findChildren<QPushButton*>().at(1);
    ASSERT_EQ(remove->text(), "Remove Folder");
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    // Remove acts on the highlighted row, b, not on a, which was clicked and ticked.
    EXPECT_EQ(rowOf(q(b)), -1) << "the highlighted folder goes";
    EXPECT_GE(rowOf(q(a)), 0) << "not the one clicked earlier";

    // Space ticks the highlighted row; Return confirms and the two folders are scanned.
    // Nothing is highlighted after the removal: the first End highlights the first row, as in
    // any list, the second the last.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_End);
    ASSERT_EQ(list->currentRow(), rowOf(q(c)));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(checked(q(c)));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(checked(q(c)));
    // A third Space leaves c ticked before the highlight is cleared.
    QTest::keyClick(list, Qt::Key_Space);
    // Ctrl+Space takes the highlight away in a list: then nothing is highlighted to remove.
    QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    // With no current row, Remove is disabled, and clicking it removes nothing.
    EXPECT_FALSE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_GE(rowOf(q(c)), 0);
    // Return confirms with a and c ticked; both become scan roots, and the stored custom list is
    // left with only the remaining a and c.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(pumpWidgetsUntil([&] {
        return window->viewModel().scanState().tag() == ScanState::Tag::completed &&
               window->scanControl().effectiveRoots().size() == 2;
    }));
    QStringList scanned;
    for (const RootRef& root : window->scanControl().effectiveRoots())
        scanned << QString::fromStdString(root->fullPath());
    // Roots come back in the sheet's order, a before c.
    EXPECT_EQ(scanned, (QStringList{q(a), q(c)}));
    EXPECT_EQ(prefs.stringList(PreferenceKeys::selectMultipleCustomFoldersJSON), (QStringList{q(a), q(c)}));
}

// The refusal of two folders one inside the other names them as they are, even where their names
// look like markup.
TEST(SelectMultipleSheet, TheOverlapAlertNamesTheFoldersAsWritten) {
    QTemporaryDir prefsDir;
    Preferences prefs(prefsDir.filePath("prefs.plist"));
    TempDir a;
    // One write creates both nested folders whose names hold angle brackets.
    writeFile(a / "<h1>Outer/<b>Inner/f.txt", 10);
    const QString outer = q(a) + "/<h1>Outer", inner = outer + "/<b>Inner";
    prefs.setStringList(PreferenceKeys::selectMultipleCustomFoldersJSON, {outer, inner});
    auto window = openWindow(prefs);

    SelectMultipleDialog* sheet = openSelectMultiple(*window);
    ASSERT_TRUE(sheet);
    QListWidget* list = sheet->list();
    list->setFocus();
    const auto& items = sheet->selection().items();
    // Ticks only the two nested folders and leaves any other rows the sheet lists unticked.
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].id != outer && items[i].id != inner) continue;
        list->setCurrentRow(i);
        QTest::keyClick(list, Qt::Key_Space);
    }
    QTest::keyClick(list, Qt::Key_Return);
    QMessageBox* alert = nullptr;
    // The alert is looked for under the sheet, not the window.
    ASSERT_TRUE(pumpWidgetsUntil([&] { return (alert = visibleBox(*sheet)) != nullptr; }));
    // The title above, the folders below it.
    EXPECT_EQ(alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text(), "Cannot select these items");
    const auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(label);
    // Reads the label as a user would see it: rich text, or auto text that Qt would treat as rich,
    // goes through an HTML fragment, and plain text is taken as is. The expected string then holds
    // only if the names survive markup parsing.
    const bool drawnAsMarkup = label->textFormat() == Qt::RichText ||
                               (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    const QString shown = drawnAsMarkup ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
    // The inner folder is named first and the outer second, each in quotes.
    EXPECT_EQ(shown, "\"" + inner + "\"\nis included within\n\"" + outer + "\"\n\nThey cannot both be selected.");
    // Dismisses the alert so the window can close cleanly.
    alert->buttons().first()->click();
}

TEST(FileView, TheOrderChosenByAHeaderClickIsKeptForTheNextRun) {
    QTemporaryDir prefsDir;
    const QString file = prefsDir.filePath("prefs.plist");
    TempDir tree;
    // Largest-first order and ascending name order agree (a, b, c), so only a descending sort by
    // name puts c-small.dat first.
    writeFile(tree / "b-middle.dat", 20000);
    writeFile(tree / "c-small.dat", 1000);
    writeFile(tree / "a-large.dat", 90000);
    const auto names = [](MainWindow& w) {
        QStringList out;
        for (const FileNode* n : w.contentView()->fileViewTab()->fileList().pipeline().displayed())
            out << QString::fromStdString(std::string(n->name()));
        return out;
    };
    // Selects the File View tab before scanning, then waits until all three files are displayed.
    const auto showFileView = [&](MainWindow& w) {
        QTest::mouseClick(w.contentView()->tabStrip()->button(ContentTab::fileView), Qt::LeftButton);
        scan(w, q(tree));
        return pumpWidgetsUntil([&] { return names(w).size() == 3; });
    };
    {
        Preferences prefs(file);
        auto window = openWindow(prefs);
        ASSERT_TRUE(showFileView(*window));
        EXPECT_EQ(names(*window), (QStringList{"a-large.dat", "b-middle.dat", "c-small.dat"})) << "largest first";
        QHeaderView* header = window->contentView()->fileViewTab()->fileList().outline().header();
        // x is the middle of the Name section in the header viewport, where a click sorts by that
        // column.
        const int x = header->sectionViewportPosition(FileListModel::nameColumn) +
                      header->sectionSize(FileListModel::nameColumn) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        // Two clicks on the same section end in descending name order, which is what the restart
        // must restore.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        ASSERT_TRUE(pumpWidgetsUntil([&] { return names(*window).front() == "c-small.dat"; }));
        // The window is destroyed first so its last settings are written, then synchronize flushes
        // them to the file; an empty result is taken as success.
        window.reset();
        ASSERT_EQ(prefs.synchronize(), QString());
    }
    // The next run reads the settings from disk, as a new process would.
    Preferences prefs(file);
    auto window = openWindow(prefs);
    ASSERT_TRUE(showFileView(*window));
    EXPECT_EQ(names(*window), (QStringList{"c-small.dat", "b-middle.dat", "a-large.dat"}));
    const QHeaderView* header = window->contentView()->fileViewTab()->fileList().outline().header();
    // The header's sort indicator is restored as well as the row order.
    EXPECT_EQ(header->sortIndicatorSection(), int(FileListModel::nameColumn));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST(FilterHistory, AnEntryWithAnAmpersandReadsAsItWasTyped) {
    QTemporaryDir prefsDir;
    Preferences prefs(prefsDir.filePath("prefs.plist"));
    auto window = openWindow(prefs);
    QTest::mouseClick(window->contentView()->tabStrip()->button(ContentTab::fileView), Qt::LeftButton);
    FileViewTab* tab = window->contentView()->fileViewTab();
    FilterSyntaxTextField& field = tab->searchField();
    ASSERT_TRUE(pumpWidgetsUntil([&] { return field.hasFocus(); })) << "the tab gives the field the focus";
    QTest::keyClicks(&field, "name&co");
    // Moving focus away with Tab records the typed text in the history.
    QTest::keyClick(&field, Qt::Key_Tab);  // leaving the field records the search

    // Clicking the history button opens its menu as a child; the poll takes whichever child menu
    // is visible.
    QTest::mouseClick(&tab->historyMenu(), Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(pumpWidgetsUntil([&] {
        for (QMenu* m : tab->historyMenu().findChildren<QMenu*>())
            if (m->isVisible()) menu = m;
        return menu != nullptr;
    }));
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 3) << "the entry, a separator and Clear";
    // A lone & in a menu title would mark a mnemonic letter; the entry has none, and with "&&"
    // read back as "&" it equals the typed text.
    EXPECT_TRUE(QKeySequence::mnemonic(entries[0]->text()).isEmpty()) << "no letter taken for a shortcut";
    EXPECT_EQ(entries[0]->text().replace("&&", "&"), "name&co") << "every character is shown";
    EXPECT_TRUE(menu->grab().save(grabPath("search-history-menu.png")));
    entries[0]->trigger();
    EXPECT_EQ(field.text(), "name&co");
    menu->close();

    // A pasted tab shows as its mark: in a menu it would start the shortcut's column.
    field.setFocus();
    field.selectAll();
    // The paste replaces the selected earlier search with text that holds a tab.
    QGuiApplication::clipboard()->setText(QStringLiteral("left\tright"));
    field.paste();
    QTest::keyClick(&field, Qt::Key_Tab);
    QTest::mouseClick(&tab->historyMenu(), Qt::LeftButton);
    menu = nullptr;
    ASSERT_TRUE(pumpWidgetsUntil([&] {
        for (QMenu* m : tab->historyMenu().findChildren<QMenu*>())
            if (m->isVisible()) menu = m;
        return menu != nullptr;
    }));
    ASSERT_GE(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("left\u2409right"));
    // Only the title is changed: choosing the entry puts the real tab back in the field.
    menu->actions()[0]->trigger();
    EXPECT_EQ(field.text(), QStringLiteral("left\tright")) << "the entry itself is kept as pasted";
    menu->close();
}

// Opens the treemap export from the menu, types the size into the dialog's fields as a user
// would, and saves under `path`. Returns once the dialog is closed.
void exportTreemap(MainWindow& window, const QString& width, const QString& height, const QString& path) {
    // The 20 ms timer is started before the trigger because the trigger does not return while the
    // dialog is open; the timer's slot runs inside the dialog's event loop.
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        if (!dialog) return;
        // Stops first so that a later tick cannot drive the same dialog again.
        driver.stop();
        auto* options = dialog->findChild<ExportTreemapImageView*>();
        ASSERT_TRUE(options);
        const std::pair<QLineEdit*, QString> fields[] = {{options->widthField(), width}, {options->heightField(), height}};
        for (const auto& [field, text] : fields) {
            field->setFocus();
            field->selectAll();
            // Select-all and Backspace empty the field, so an empty argument leaves it blank, as
            // in the first refused case.
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, text);
        }
        dialog->selectFile(path);
        // Accepts through the slot by name, as the dialog's OK button would.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    driver.start();
    window.menus().action(ZelvaneMenuAction::exportTreemapImage)->trigger();
}

TEST(TreemapImageExport, TheFieldsSizeIsTheOneUsedAndAnUnusableSizeIsRefusedWithItsLimits) {
    // The US English locale fixes the group separators in the numbers of the expected message.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir prefsDir;
    Preferences prefs(prefsDir.filePath("prefs.plist"));
    prefs.set(PreferenceKeys::treemapExportWidth, 320);
    prefs.set(PreferenceKeys::treemapExportHeight, 200);
    TempDir tree;
    fixtures::writePhotosMusicAndNotes(tree.path());
    auto window = openWindow(prefs);
    scan(*window, q(tree));
    const QString limits = "The width and height must each be between 1 and 32,768 pixels, and the picture at most "
                           "268,435,456 pixels in all.";

    struct Case {
        const char* width;
        const char* height;
    } refused[] = {{"", "200"}, {"0", "200"}, {"320", "40000"}};  // the last is stored: there is no upper limit
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        const QString path = prefsDir.filePath("refused.png");
        exportTreemap(*window, c.width, c.height, path);
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(pumpWidgetsUntil([&] { return (alert = visibleBox(*window)) != nullptr; }));
        EXPECT_EQ(alert->text(), "Couldn't Export");
        EXPECT_EQ(alert->informativeText(), "Couldn't render the treemap image.\n\n" + limits);
        alert->buttons().first()->click();
        // A refused size writes no file.
        EXPECT_FALSE(QFile::exists(path));
    }
    // The width stays 320 after all three refusals.
    EXPECT_EQ(prefs.value(PreferenceKeys::treemapExportWidth), 320) << "an empty or zero field stores nothing";

    // A size the fields show is the picture's size; the picture is written in the background.
    const QString path = prefsDir.filePath("map.png");
    exportTreemap(*window, "640", "360", path);
    // Waits up to 30 s because the picture is written in the background; a missing or partly
    // written file reads as a null QImage.
    ASSERT_TRUE(pumpWidgetsUntil([&] { return !QImage(path).isNull(); }, 30000));
    EXPECT_EQ(QImage(path).size(), QSize(640, 360));
    EXPECT_EQ(visibleBox(*window), nullptr);
    // An accepted size brings no alert and becomes the stored width.
    EXPECT_EQ(prefs.value(PreferenceKeys::treemapExportWidth), 640);

    // Exported at the size of the window's treemap, the file holds the picture the window shows:
    // every box, label and bevel, on the background where the window shows its own.
    auto* canvas = window->findChild<TreemapCanvas*>();
    ASSERT_TRUE(canvas);
    const TreemapCanvasModel& model = canvas->model();
    // Waits until overlays are drawn and no regeneration is pending, so model.image() is the
    // finished picture.
    ASSERT_TRUE(pumpWidgetsUntil([&] { return model.overlaysShown() && model.busyRegenerationCount() == 0; }, 30000));
    const QImage shown = model.image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A ratio of 1.0 means the window's image pixels map one to one onto the exported ones.
    ASSERT_EQ(shown.devicePixelRatio(), 1.0);
    const QString same = prefsDir.filePath("same.png");
    exportTreemap(*window, QString::number(shown.width()), QString::number(shown.height()), same);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return !QImage(same).isNull(); }, 30000));
    const QImage written = QImage(same).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(written.size(), shown.size());
    int boxes = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            // Only fully opaque pixels of the window's picture are compared; elsewhere the
            // window's own background shows, and the file may differ there.
            if (qAlpha(shown.pixel(x, y)) != 255) continue;
            ++boxes;
            ASSERT_EQ(written.pixel(x, y), shown.pixel(x, y)) << x << "," << y;
        }
    // More than half the pixels must be opaque, so the comparison cannot pass on a mostly empty
    // picture.
    EXPECT_GT(boxes, shown.width() * shown.height() / 2);
}

TEST(Branding, TheAboutPageAndTheTopBarNameTheSameMaker) {
    QTemporaryDir prefsDir;
    Preferences prefs(prefsDir.filePath("prefs.plist"));
    auto window = openWindow(prefs);
    const auto notices = [](QWidget* within) {
        QStringList out;
        for (const QLabel* label : within->findChildren<QLabel*>())
            if (label->text().startsWith(QChar(0x00A9))) out << label->text();
        return out;
    };
    const QStringList about = notices(window->contentView()->aboutPage());
    const QStringList top = notices(window->contentView()->topBar());
    ASSERT_EQ(about.size(), 1);
    ASSERT_EQ(top.size(), 1);
    // Each place shows exactly one notice, and the two are identical.
    EXPECT_EQ(about.front(), top.front());
    EXPECT_TRUE(about.front().endsWith(" Zelvane Software")) << about.front().toStdString();
}

}  // namespace
}  // namespace zelvane
