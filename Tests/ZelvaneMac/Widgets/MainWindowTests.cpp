/*
 * Tests for the main window. They check the rows it opens with and that switching tabs keeps each
 * page's state, the about page's date text, and that the empty-state view fits its image and
 * centres its description. They also check that, without any icon theme, the empty-state view
 * draws its own scan-state symbols in the palette's secondary text colour. Each widget test calls
 * qtWidgetApp() before making widgets, and pictures of the views are saved through grabPath for a
 * person to look at.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "QtWidgetTestApp.hpp"
#include "ShownWindow.hpp"
#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Widgets/Common/EmptyStateView.hpp"
#include "ZelvaneMac/Widgets/Common/TextStyles.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Tabs/AboutPage.hpp"
#include "ZelvaneMac/Widgets/MainWindow/ContentView.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Tabs/FileViewTab.hpp"
#include "ZelvaneMac/Widgets/MainWindow/MainWindow.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Tabs/TabStrip.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Tabs/TreeViewTab.hpp"
#include "ZelvaneMac/Window/ContentTab.hpp"
#include "ZelvaneMac/Window/MainWindowController.hpp"
#include "ZelvaneMac/Window/PaneToggles.hpp"
#include "ZelvaneMac/Window/ScanController.hpp"

using namespace zelvane;

namespace {

// Pictures of the views land here for a person to look at.
}  // namespace

TEST(MainWindow, OpensWithItsRowsAndSwitchesTabsKeepingEachPage) {
    // Called before any widget is made, as every widget test in this file does.
    qtWidgetApp();
    QTemporaryDir dir;
    // The preferences live in a temporary directory, so what the test writes, such as the selected
    // tab, never reaches lasting settings and is removed with the directory.
    Preferences preferences(dir.filePath("prefs.plist"));
    MainWindow window(preferences, {});
    window.resize(window.sizeHint());
    window.show();
    // The visibility checks below need an exposed window, because a child of a hidden window never
    // reports itself visible.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ContentView* view = window.contentView();
    // The first volume is selected when the window appears, so its label follows the name.
    EXPECT_TRUE(window.windowTitle().startsWith("ZelvaneMac")) << window.windowTitle().toStdString();
    EXPECT_GE(window.minimumSizeHint().width(), 1000);
    EXPECT_GE(window.minimumSizeHint().height(), 650);
    EXPECT_FALSE(view->updateBannerRow()->isVisible());
    EXPECT_TRUE(view->headerRow()->isVisible());
    EXPECT_FALSE(view->filterPanelRow()->isVisible());
    // The tree view is the page shown at start.
    EXPECT_EQ(view->pages()->currentWidget(), view->treeViewTab());

    // A page's own widgets keep their state while another tab is shown.
    auto* probe = new QLineEdit(view->fileViewTab());
    probe->setText(QStringLiteral("kept"));
    // One click updates the controller's selected tab, the stack's current page, the button's
    // selected state and the stored "fileView" preference.
    QTest::mouseClick(view->tabStrip()->button(ContentTab::fileView), Qt::LeftButton);
    EXPECT_EQ(window.controller().selectedTab(), ContentTab::fileView);
    EXPECT_EQ(view->pages()->currentWidget(), view->fileViewTab());
    EXPECT_TRUE(view->tabStrip()->button(ContentTab::fileView)->isSelected());
    EXPECT_EQ(preferences.value(PreferenceKeys::selectedTab), "fileView");
    QTest::mouseClick(view->tabStrip()->button(ContentTab::about), Qt::LeftButton);
    EXPECT_EQ(view->pages()->currentWidget(), view->aboutPage());
    // The stack hides every page but the current one.
    EXPECT_FALSE(view->fileViewTab()->isVisible());
    QTest::mouseClick(view->tabStrip()->button(ContentTab::fileView), Qt::LeftButton);
    EXPECT_EQ(probe->text(), "kept");

    // Pane toggles show and hide rows directly; they are set back afterwards so the grabs below
    // show the default layout.
    window.panes().setShowHeader(false);
    window.panes().setShowFilterPanel(true);
    EXPECT_FALSE(view->headerRow()->isVisible());
    EXPECT_TRUE(view->filterPanelRow()->isVisible());
    window.panes().setShowHeader(true);
    window.panes().setShowFilterPanel(false);

    window.controller().setSelectedTab(ContentTab::treeView);
    EXPECT_TRUE(window.grab().save(grabPath("main-window.png")));
    window.controller().setSelectedTab(ContentTab::about);
    EXPECT_TRUE(window.grab().save(grabPath("about-page.png")));
}

TEST(AboutPage, DateIsTheBuildDateTextRearranged) {
    // Eight digits are split 4/2/2 with slashes; a text of any other shape, like "2026", is
    // returned as it is.
    EXPECT_EQ(aboutPageDateText("20260916"), "2026/09/16");
    EXPECT_EQ(aboutPageDateText("2026"), "2026");
}

TEST(EmptyStateView, FitsImagesAndCentresItsTexts) {
    qtWidgetApp();
    // A 2:1 image: fitted to a width of 48 it becomes 48x24, so the aspect ratio is kept.
    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    EmptyStateView view(QStringLiteral("No Scan Results"), wide,
                        QStringLiteral("A rather long description that has to wrap over more than one line when the "
                                       "space offered is narrow, and stays centred."));
    view.resize(320, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QPixmap icon = view.iconPixmap();
    EXPECT_EQ(icon.deviceIndependentSize().toSize(), QSize(48, 24)) << "fitted keeping its aspect ratio";
    // A description of the host's own making: two wrapped texts that take the column's width.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    // After the loop this points at the last, longer label, the one that has to wrap.
    QLabel* second = nullptr;
    for (const char* text : {"Choose a volume or folder above, then click Scan.",
                             "Select the 'Tree View' tab to view the scan results as a tree and treemap, or the "
                             "'File View' tab to view the scan results as a searchable list."}) {
        second = new QLabel(QString::fromUtf8(text));
        second->setWordWrap(true);
        second->setAlignment(Qt::AlignHCenter);
        column->addWidget(second);
    }
    view.setDescriptionWidget(box);
    // Widened so the wrapped label can grow past 400 pixels.
    view.resize(700, 400);
    // Laid out over later turns of the event loop.
    pumpWidgetsUntil([&] {
        return second->height() >= second->heightForWidth(second->width()) && second->width() > 400 &&
               std::abs(box->geometry().center().x() - box->parentWidget()->width() / 2) <= 2;
    });
    EXPECT_GE(second->height(), second->heightForWidth(second->width())) << "wrapped text is not clipped";
    EXPECT_GT(second->width(), 400) << "the text takes the column's width";
    EXPECT_NEAR(box->geometry().center().x(), box->parentWidget()->width() / 2, 2);
    EXPECT_TRUE(view.grab().save(grabPath("empty-state.png")));
}

namespace {

// The ink of a drawn symbol: its colour where it is most opaque, how opaque that is, whether every
// visible pixel has that one colour, and how much of the square it covers.
struct SymbolInk {
    QColor color;
    int maxAlpha = 0;
    bool oneColour = true;
    double coverage = 0;
};

// The first pass counts every non-transparent pixel and keeps the most opaque one's colour. The
// second pass sets oneColour false if any pixel with alpha 64 or more differs from that colour by
// over 6 in a channel. Coverage is inked pixels over all pixels: 320 of a 40x40 image gives 0.2.
SymbolInk inkOf(const QPixmap& pixmap) {
    // A fixed format, so every source pixmap is read alike.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    SymbolInk ink;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            ++inked;
            // Strictly greater: among equally opaque pixels the first in row order gives the
            // colour.
            if (c.alpha() > ink.maxAlpha) {
                ink.maxAlpha = c.alpha();
                ink.color = c;
            }
        }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Faint edge pixels lose precision to premultiplication.
            if (c.alpha() < 64) continue;
            if (std::abs(c.red() - ink.color.red()) > 6 || std::abs(c.green() - ink.color.green()) > 6 ||
                std::abs(c.blue() - ink.color.blue()) > 6)
                ink.oneColour = false;
        }
    // A null image would divide by zero.
    ink.coverage = image.isNull() ? 0 : double(inked) / (image.width() * image.height());
    return ink;
}

// What the tests leave of the icon theme is put back when they end.
struct IconThemeKept {
    // The members capture the theme settings as they are at construction; the destructor writes
    // them back.
    QStringList searchPaths = QIcon::themeSearchPaths();
    QStringList fallbackPaths = QIcon::fallbackSearchPaths();
    QString name = QIcon::themeName();
    QString fallback = QIcon::fallbackThemeName();
    ~IconThemeKept() {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setFallbackSearchPaths(fallbackPaths);
        QIcon::setFallbackThemeName(fallback);
        QIcon::setThemeName(name);
    }
};

}  // namespace

// Outside a desktop session there is no icon theme, yet the tabs still show the symbols of a scan
// under way, cancelled or failed: the program draws its own, each state its own symbol, 40 points
// high in the secondary text colour of the palette, light or dark.
TEST(EmptyStateView, DrawsItsOwnSymbolsWithoutAnIconTheme) {
    qtWidgetApp();
    // Made before any change, so its destructor restores the theme even when an ASSERT ends the
    // test early.
    const IconThemeKept kept;
    QTemporaryDir noThemes;
    // An empty search directory and a theme named "none" leave no theme icon to find, so the view
    // has to draw its symbols itself.
    QIcon::setThemeSearchPaths({noThemes.path()});
    QIcon::setFallbackSearchPaths({});
    QIcon::setFallbackThemeName(QStringLiteral("none"));
    QIcon::setThemeName(QStringLiteral("none"));

    fixtures::ShownWindow shown;
    MainWindow& window = shown.window();
    // The import stands until the window cancels it, or fails at once.
    std::atomic<bool> failing{false};
    window.viewModel().setCSVImportFunction(
        [&failing](const std::string&, const CSVImportProgressHandler&, const CSVImportCancelQuery& cancelled) {
            CSVImportOutcome outcome;
            if (failing) {
                outcome.error = CSVImportError{CSVImportError::Kind::noValidRowsFound};
                return outcome;
            }
            while (!cancelled()) std::this_thread::yield();
            outcome.result.wasCancelled = true;
            return outcome;
        });
    QTemporaryDir dir;
    const QString csv = dir.filePath("scan.csv");
    EmptyStateView* treeEmpty = shown.tree().findChild<EmptyStateView*>();
    EmptyStateView* fileEmpty = window.contentView()->fileViewTab()->findChild<EmptyStateView*>();
    ASSERT_TRUE(treeEmpty && fileEmpty);
    // The colour each symbol's ink must have.
    const QColor secondary = secondaryTextColor(treeEmpty->palette());
    std::vector<QImage> symbols;
    // Checks that the state's title label is shown and that the symbol is 40x40 in one colour with
    // the secondary rgb, within 3 of its alpha, covering 8% to 60% of the square. It then keeps
    // the image so the states can be told apart.
    const auto expectSymbol = [&](EmptyStateView* view, const char* title, const char* picture) {
        SCOPED_TRACE(title);
        EXPECT_TRUE(window.grab().save(grabPath(picture)));
        const QLabel* shownTitle = nullptr;
        for (const QLabel* label : view->findChildren<QLabel*>())
            if (label->text() == QString::fromUtf8(title)) shownTitle = label;
        EXPECT_NE(shownTitle, nullptr) << "the state's title is shown";
        const QPixmap symbol = view->iconPixmap();
        ASSERT_FALSE(symbol.isNull()) << "no symbol";
        EXPECT_EQ(symbol.deviceIndependentSize().toSize(), QSize(40, 40));
        const SymbolInk ink = inkOf(symbol);
        EXPECT_TRUE(ink.oneColour);
        EXPECT_EQ(ink.color.rgb(), secondary.rgb());
        // Alpha is compared on its own because rgb() leaves it out.
        EXPECT_NEAR(ink.maxAlpha, secondary.alpha(), 3);
        EXPECT_GT(ink.coverage, 0.08) << "a symbol, not a speck";
        EXPECT_LT(ink.coverage, 0.6) << "a symbol, not a blot";
        symbols.push_back(symbol.toImage());
    };

    window.scanControl().importChosenCSV(csv);
    ASSERT_TRUE(window.viewModel().scanState().isScanning());
    // Makes the tree tab show the new scan state before it is grabbed.
    shown.tree().refreshNow();
    expectSymbol(treeEmpty, "Scanning…", "empty-state-scanning.png");

    window.viewModel().cancelScan();
    // The cancel ends on another turn of the event loop, so the test waits for the cancelled tag.
    ASSERT_TRUE(pumpWidgetsUntil([&] { return window.viewModel().scanState().tag() == ScanState::Tag::cancelled; }));
    shown.tree().refreshNow();
    expectSymbol(treeEmpty, "Scan Cancelled", "empty-state-cancelled.png");

    // The next import returns noValidRowsFound at once, which ends in the failed state.
    failing = true;
    window.scanControl().importChosenCSV(csv);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return window.viewModel().scanState().tag() == ScanState::Tag::failed; }));
    shown.tree().refreshNow();
    expectSymbol(treeEmpty, "Scan Failed", "empty-state-failed.png");
    window.controller().setSelectedTab(ContentTab::fileView);
    expectSymbol(fileEmpty, "Scan Failed", "empty-state-failed-file-view.png");
    // Scanning, cancelled, failed in the tree tab, and failed in the File View.
    ASSERT_EQ(symbols.size(), 4u);
    EXPECT_NE(symbols[0], symbols[1]);
    EXPECT_NE(symbols[1], symbols[2]);
    EXPECT_NE(symbols[0], symbols[2]);
    EXPECT_EQ(symbols[2], symbols[3]) << "a failure has one symbol in both tabs";

    // A dark palette draws them in its own secondary colour.
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
    // The palette set on the window reaches the empty-state views inside it, so their symbols are
    // drawn again in its colours.
    window.setPalette(dark);
    const SymbolInk darkInk = inkOf(fileEmpty->iconPixmap());
    EXPECT_TRUE(darkInk.oneColour);
    // The test expects the ink's rgb to be the text colour f0f0f0 itself.
    EXPECT_EQ(darkInk.color.rgb(), QColor(0xf0, 0xf0, 0xf0).rgb());
    EXPECT_TRUE(window.grab().save(grabPath("empty-state-failed-dark.png")));
    window.controller().setSelectedTab(ContentTab::treeView);
    // The tree tab's symbol, checked once that tab is shown again.
    EXPECT_EQ(inkOf(treeEmpty->iconPixmap()).color.rgb(), QColor(0xf0, 0xf0, 0xf0).rgb());
}
