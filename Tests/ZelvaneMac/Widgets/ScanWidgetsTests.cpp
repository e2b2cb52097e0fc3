#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ProgramEnvironment.hpp"
#include "QtWidgetTestApp.hpp"
#include "ScriptedUser.hpp"
#include "TempFolder.hpp"
#include "Watchdog.hpp"
#include "Platform/JobRunner.hpp"
#include "TestTrees.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Core/Text/PathText.hpp"
#include "ZelvaneMac/Core/Scanning/LiveMonitorController.hpp"
#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Widgets/Common/DeterminateProgressBar.hpp"
#include "ZelvaneMac/Widgets/Common/FilterIcon.hpp"
#include "ZelvaneMac/Widgets/Dialogs/AccessDeniedFoldersDialog.hpp"
#include "ZelvaneMac/Widgets/Dialogs/FullDiskAccessPromptDialog.hpp"
#include "ZelvaneMac/Widgets/Dialogs/SelectMultipleDialog.hpp"
#include "ZelvaneMac/Core/Settings/SizeTextFormat.hpp"
#include "ZelvaneMac/Widgets/Common/FilterSyntaxTextField.hpp"
#include "ZelvaneMac/Models/FileListModel.hpp"
#include "ZelvaneMac/Models/FileTreeOutlineModel.hpp"
#include "ZelvaneMac/Widgets/FileList/FileListOutlineView.hpp"
#include "ZelvaneMac/Widgets/FileList/FileListView.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Tabs/FileViewTab.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Tabs/TreeViewTab.hpp"
#include "ZelvaneMac/Widgets/Outline/ContextMenuOutlineView.hpp"
#include "ZelvaneMac/Widgets/Outline/FileTreeOutlineView.hpp"
#include "ZelvaneMac/Widgets/Common/FolderIconCache.hpp"
#include "ZelvaneMac/Widgets/Common/ResultTableDelegate.hpp"
#include "ZelvaneMac/Widgets/Common/TextStyles.hpp"
#include "ZelvaneMac/Widgets/MainWindow/ContentView.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Filter/FilterPanel.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Menus/MenuBar.hpp"
#include "ZelvaneMac/Widgets/MainWindow/MainWindow.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Sheets/WindowSheets.hpp"
#include "ZelvaneMac/Widgets/MainWindow/TopBar/SelectionsBox.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Status/StatusBar.hpp"
#include "ZelvaneMac/Widgets/MainWindow/TopBar/TopBar.hpp"
#include "ZelvaneMac/Widgets/MainWindow/TopBar/VolumeDropdown.hpp"
#include "ZelvaneMac/Window/ContentTab.hpp"
#include "ZelvaneMac/Window/MainWindowController.hpp"
#include "ZelvaneMac/Window/ViewCommands.hpp"
#include "ZelvaneMac/Window/PaneToggles.hpp"
#include "ZelvaneMac/Window/VolumeChoice.hpp"
#include "ZelvaneMac/Window/HoverPathState.hpp"
#include "ZelvaneMac/Window/NodeSelection.hpp"
#include "ZelvaneMac/Window/WindowPrompts.hpp"
#include "ZelvaneMac/Window/ScanController.hpp"
#include "ZelvaneMac/Window/Treemap/TreemapCanvasModel.hpp"
#include "ZelvaneMac/Widgets/Treemap/TreemapCanvas.hpp"
#include "ZelvaneMac/Window/VolumePicker.hpp"
#include "ZelvaneMac/Window/WindowStartup.hpp"

namespace zelvane {
namespace {

using fixtures::TempDir;
using fixtures::writeFile;
namespace fs = std::filesystem;

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// A window whose start-up lists two made-up volumes and names what `arguments` says.
struct TestWindow {
    bool appReady = (qtWidgetApp(), true);
    QTemporaryDir prefsDir;
    Preferences prefs{prefsDir.filePath("prefs.plist")};
    std::vector<VolumeInfo> volumes{{"/", "System", true, true, 1'000'000'000, 250'000'000},
                                    {"/mnt/data", "data", false, true, {}, {}}};
    MainWindow window{prefs, {}};
    TopBar* top = window.contentView()->topBar();

    explicit TestWindow(QStringList arguments = {}, std::vector<VolumeInfo> moreVolumes = {}) {
        qtWidgetApp();
        volumes.insert(volumes.end(), moreVolumes.begin(), moreVolumes.end());
        WindowStartupHooks hooks;
        hooks.enumerateVolumes = [this] { return volumes; };
        hooks.hasFullDiskAccess = [] { return true; };
        std::vector<std::string> bytes;
        for (const QString& argument : arguments) bytes.push_back(pathBytesFromQString(argument));
        hooks.commandLine = commandLineTargets(bytes, std::filesystem::current_path().string());
        window.setStartupHooks(std::move(hooks));
        window.resize(1436, 758);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(pumpWidgetsUntil([this] { return window.startup().hasRun(); }));
    }
    // The run ended, and the selected roots' volumes answered.
    bool finished() const {
        const auto tag = window.viewModel().scanState().tag();
        return tag != ScanState::Tag::scanning && tag != ScanState::Tag::idle && window.viewModel().capacitiesAnswered();
    }
};

TEST(TopBar, PickerRowsChoicesAndTheScanButton) {
    TestWindow w;
    VolumeDropdown* picker = w.top->picker();
    // Appearance selected the first volume, without scanning.
    EXPECT_EQ(w.window.volumeChoice().selectedVolumeID(), QStringLiteral("/"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("System"));
    EXPECT_EQ(w.top->statusLabel()->text(), QStringLiteral("Ready..."));
    EXPECT_EQ(w.top->filterToggle()->toolTip(), QStringLiteral("Filter Scan Results"));
    EXPECT_EQ(picker->count(), 6) << "two volumes, a separator, three commands";
    const int rebuilds = picker->rebuildCount();
    w.window.volumeChoice().setSelectedVolumeID(QStringLiteral("/mnt/data"));
    EXPECT_EQ(picker->rebuildCount(), rebuilds) << "same rows: the menu is kept";
    EXPECT_EQ(picker->currentText(), QStringLiteral("data"));
    w.window.volumeChoice().setSelectedVolumeID(QStringLiteral("/nowhere"));
    EXPECT_EQ(picker->currentIndex(), -1) << "a selection without a row shows none";

    // Custom folders appear after a separator and scan when picked, whatever the setting.
    TempDir dir;
    writeFile(dir / "x/a.txt", 10);
    w.prefs.set(PreferenceKeys::autoScanAfterSelection, false);
    w.prefs.setStringList(PreferenceKeys::selectMultipleCustomFoldersJSON, {q(dir / "x")});
    EXPECT_EQ(picker->count(), 8);
    EXPECT_EQ(picker->rebuildCount(), rebuilds + 1);
    picker->pick(q(dir / "x"));
    EXPECT_EQ(w.window.volumeChoice().selectedVolumeID(), q(dir / "x"));
    EXPECT_TRUE(w.window.viewModel().scanState().isScanning());
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    EXPECT_TRUE(w.top->statusLabel()->text().startsWith(QStringLiteral("Scan complete in ")));

    // A volume with scanning after selection off only selects it.
    picker->pick(QStringLiteral("/mnt/data"));
    EXPECT_EQ(w.window.volumeChoice().selectedVolumeID(), QStringLiteral("/mnt/data"));
    EXPECT_EQ(w.window.viewModel().scanState().tag(), ScanState::Tag::idle);

    // A cancelled folder panel leaves the previous choice on display.
    int asked = 0;
    w.top->setFolderChooser([&](QWidget*) { ++asked; return QString(); });
    picker->pick(PickerTag::selectFolder);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w.window.volumeChoice().selectedVolumeID(), QStringLiteral("/mnt/data"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("data"));

    // A folder chosen in the panel is scanned at once; Scan then opens the panel again.
    w.top->setFolderChooser([&](QWidget*) { ++asked; return q(dir.path()); });
    picker->pick(PickerTag::selectFolder);
    EXPECT_EQ(w.window.volumeChoice().selectedVolumeID(), PickerTag::selectFolder);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    QTest::mouseClick(w.top->scanButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 3);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));

    // "<Select Multiple...>" stops monitoring and raises the sheet.
    EXPECT_TRUE(w.window.liveMonitor().isWatching());
    picker->pick(PickerTag::selectMultiple);
    EXPECT_FALSE(w.window.liveMonitor().isWatching());
    EXPECT_TRUE(w.window.prompts().showSelectMultipleSheet());
    ASSERT_NE(w.window.sheets().sheet(&WindowPrompts::showSelectMultipleSheet), nullptr);
    w.window.sheets().sheet(&WindowPrompts::showSelectMultipleSheet)->reject();
    EXPECT_FALSE(w.window.prompts().showSelectMultipleSheet());
    EXPECT_TRUE(w.window.liveMonitor().isWatching()) << "cancelled: monitoring resumes";
}

// Choosing a volume whose FUSE program stopped answering froze the window in statfs until it
// answered, and keys typed meanwhile acted afterwards. The window answers at once: the box names
// the volume without figures, a key chooses another volume at once and shows that one's figures,
// the stopped volume's late answer never shows under the newer choice, and chosen again while it
// does not answer, the volume's figures appear once it answers.
TEST(TopBar, AVolumeThatStoppedAnsweringLeavesThePickerAndTheBoxAnswering) {
    TempDir dir;
    testing::TmpfsMount served(dir / "served", "size=8m,mode=0755");
    testing::TmpfsMount other(dir / "other", "size=16m,mode=0755");
    if (!served.mounted() || !other.mounted()) GTEST_SKIP() << "no tmpfs mounts here (needs root)";
    fs::create_directories(dir / "stopped");
    testsupport::StoppableFuseMount mount((dir / "served").string(), (dir / "stopped").string());
    if (!mount.mounted()) GTEST_SKIP() << mount.whyNot();
    TestWindow w({}, {{q(dir / "stopped"), "stopped", false, true, {}, {}}, {q(dir / "other"), "other", false, true, {}, {}}});
    w.prefs.set(PreferenceKeys::autoScanAfterSelection, false);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.window.viewModel().capacitiesAnswered(); }));
    SelectionsBox* box = w.top->selectionsBox();
    const int64_t servedTotal = 8 << 20, otherTotal = 16 << 20;
    const auto showsTotal = [&](int64_t total) {
        const QStringList lines = box->lines();
        return lines.size() == 4 && lines[1].contains(SizeTextFormat::of(w.prefs)(total));
    };
    const auto queuedCallRuns = [&] {
        bool ran = false;
        QMetaObject::invokeMethod(&w.window, [&] { ran = true; }, Qt::QueuedConnection);
        return pumpWidgetsUntil([&] { return ran; });
    };
    mount.stop();
    const testsupport::StoppedMountWatchdog watchdog(mount, std::chrono::seconds(20));

    VolumeDropdown* picker = w.top->picker();
    picker->pick(q(dir / "stopped"));
    EXPECT_TRUE(queuedCallRuns());
    EXPECT_EQ(box->lines(), QStringList{QStringLiteral("Selection: stopped")});
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("ZelvaneMac \u2014 stopped"));
    QTest::keyClicks(picker, QStringLiteral("o"));
    EXPECT_EQ(w.window.volumeChoice().selectedVolumeID(), q(dir / "other")) << "the key acts at once";
    ASSERT_TRUE(pumpWidgetsUntil([&] { return showsTotal(otherTotal); }));
    EXPECT_FALSE(watchdog.fired());

    std::vector<std::optional<int64_t>> totalsLater;
    QObject::connect(&w.window.viewModel(), &ScanViewModel::totalCapacityChanged,
                     [&](std::optional<int64_t> total) { totalsLater.push_back(total); });
    mount.resume();
    // Once the thread that waited has ended, what it posted is handled before the next call.
    ASSERT_TRUE(pumpWidgetsUntil([] { return testsupport::threadsNamed("zelvane-fsprobe") == 0; }));
    ASSERT_TRUE(queuedCallRuns());
    EXPECT_TRUE(totalsLater.empty()) << "the stopped volume's late answer reached the box";
    EXPECT_TRUE(showsTotal(otherTotal));

    mount.stop();
    picker->pick(q(dir / "stopped"));
    EXPECT_EQ(box->lines().size(), 1);
    mount.resume();
    ASSERT_TRUE(pumpWidgetsUntil([&] { return showsTotal(servedTotal); }));
    EXPECT_FALSE(watchdog.fired());
}

// How white the chevron's brightest pixel is on the capsule it sits on: its least channel. Only the
// middle of the button is looked at, where the chevron is; the capsule's corners show the window.
int chevronInkWhiteness(QWidget* chevron) {
    QRect middle(0, 0, 12, 12);
    middle.moveCenter(chevron->geometry().center());
    const QImage picture = chevron->parentWidget()->grab(middle).toImage();
    int whitest = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            whitest = std::max(whitest, std::min({c.red(), c.green(), c.blue()}));
        }
    return whitest;
}

TEST(TopBar, ReturnCancelsARunningScanExceptWhileRenaming) {
    TempDir dir;
    for (int d = 0; d < 200; ++d) writeFile(dir / ("d" + std::to_string(d)) / "f", 1);
    TestWindow w;
    w.window.viewModel().selectRoot(q(dir.path()), q(dir.path()));
    QPushButton* button = w.top->scanButton();
    const int width = button->width();
    EXPECT_GE(width, 85);

    w.window.commands().setIsRenamingInline(true);
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClick(&w.window, Qt::Key_Return);
    EXPECT_EQ(w.window.viewModel().scanState().tag(), ScanState::Tag::idle) << "Return does nothing while renaming";
    w.window.commands().setIsRenamingInline(false);

    w.window.activateWindow();
    w.window.scanControl().startScan();
    ASSERT_TRUE(w.window.viewModel().scanState().isScanning());
    EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(button->width(), width) << "one width for both labels";
    EXPECT_FALSE(w.top->adminChevron()->isEnabled());
    const int dimmedInk = chevronInkWhiteness(w.top->adminChevron());
    const QColor accent = w.top->adminChevron()->parentWidget()->palette().color(QPalette::Highlight);
    const int accentLeast = std::min({accent.red(), accent.green(), accent.blue()});
    // White at 0.4 over the accent, as far as the accent's least channel goes.
    EXPECT_NEAR(dimmedInk, int(0.4 * 255 + 0.6 * accentLeast), 14) << "the chevron does not look disabled";
    w.window.grab().save(grabPath("top-bar-scanning.png"));
    QTest::keyClick(&w.window, Qt::Key_Return);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    // Either it was cancelled, or the scan was faster than the key: both end the scan.
    const auto tag = w.window.viewModel().scanState().tag();
    EXPECT_TRUE(tag == ScanState::Tag::cancelled || tag == ScanState::Tag::completed);
    EXPECT_EQ(button->text(), QStringLiteral("Scan"));
    EXPECT_TRUE(w.top->adminChevron()->isEnabled());
    EXPECT_GE(chevronInkWhiteness(w.top->adminChevron()), 245) << "white while a scan can be started";
    EXPECT_EQ(w.top->progressBar()->fraction(), 1.0) << "full after a scan";
}

// Once the mount answers again, whatever the window left waiting in it ends by itself.
void resumeAndWaitForWhatWasLeftInIt(testsupport::StoppableFuseMount& mount, size_t abandonedBefore) {
    mount.resume();
    const testsupport::Watchdog watchdog(std::chrono::seconds(60), "the abandoned threads' end");
    while (abandonedJobsRunning() > abandonedBefore || testsupport::threadsWaitingOnFuse() > 0)
        pumpWidgetsUntil([] { return false; }, 5);
}

// A folder on a mount whose program stopped answering (an sshfs whose server went away): every
// look at it waits in the kernel for good. Cancel (Return) ends the scan at once, names that
// folder as not read in the note and its sheet, a new scan runs while the abandoned thread still
// waits, and the window closes without waiting for it. Before, the button and the status stayed
// as they were until the mount answered, and closing the window hung.
TEST(TopBar, CancelANewScanAndClosingDoNotWaitForAFolderWhoseMountStoppedAnswering) {
    TempDir dir;
    for (int i = 0; i < 20; ++i) writeFile(dir / "local" / ("d" + std::to_string(i)) / "f", 10);
    writeFile(dir / "in/beside.txt", 7);
    fs::create_directories(dir / "in/mnt");
    TempDir source;
    writeFile(source / "on-the-mount.txt", 3);
    testsupport::StoppableFuseMount mount(source.path().string(), (dir / "in/mnt").string());
    if (!mount.mounted()) GTEST_SKIP() << "no FUSE mount to stop: " << mount.whyNot();
    const size_t abandonedBefore = abandonedJobsRunning();
    {
        const testsupport::Watchdog watchdog(std::chrono::seconds(60), "the window with a scan of a stopped mount",
                                             [&] { mount.kill(); });
        mount.stop();
        std::optional<TestWindow> w(std::in_place);
        w->window.viewModel().selectRoot(q(dir / "in/mnt"), q(dir / "in/mnt"));
        w->window.activateWindow();
        QTest::keyClick(&w->window, Qt::Key_Return);
        ASSERT_TRUE(w->window.viewModel().scanState().isScanning());
        ASSERT_TRUE(pumpWidgetsUntil([] { return testsupport::threadsWaitingOnFuse() > 0; }));
        QTest::keyClick(&w->window, Qt::Key_Return);
        // The volume's capacity never answers: the scan's end is all there is to wait for.
        ASSERT_TRUE(pumpWidgetsUntil([&] { return !w->window.viewModel().scanState().isScanning(); }));
        EXPECT_EQ(w->window.viewModel().scanState().tag(), ScanState::Tag::cancelled);
        EXPECT_EQ(w->top->scanButton()->text(), QStringLiteral("Scan"));
        EXPECT_TRUE(w->window.viewModel().lastScanFoldersNotRead().contains(q(dir / "in/mnt")));
        ASSERT_TRUE(w->top->notReadNote()->isVisible());
        EXPECT_EQ(w->top->notReadNote()->text(), QStringLiteral("Some folders were not read"));
        QTest::mouseClick(w->top->notReadNote(), Qt::LeftButton);
        auto* sheet = qobject_cast<AccessDeniedFoldersDialog*>(w->window.sheets().sheet(AskedSheet::foldersNotRead));
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Folders Not Read"));
        bool named = false;
        for (int i = 0; i < sheet->list()->count(); ++i)
            named = named || sheet->list()->item(i)->data(Qt::UserRole).toString() == q(dir / "in/mnt");
        EXPECT_TRUE(named);
        w->window.grab().save(grabPath("not-read-sheet.png"));
        sheet->accept();

        // A new scan starts and ends while the abandoned thread still waits in the mount.
        w->window.scanControl().scanChosenFolder(q(dir / "local"));
        ASSERT_TRUE(pumpWidgetsUntil([&] { return w->finished(); }));
        EXPECT_EQ(w->window.viewModel().scanState().tag(), ScanState::Tag::completed);
        EXPECT_GT(testsupport::threadsWaitingOnFuse(), 0);
        EXPECT_GT(abandonedJobsRunning(), abandonedBefore);
        w.reset();
    }
    resumeAndWaitForWhatWasLeftInIt(mount, abandonedBefore);
}

// A folder on a mount whose program stops answering part-way through the scan: Cancel shows what
// was read with the rest named, the window watches what it shows, and it closes without waiting
// for the threads (the scan's, the live monitor's) that wait in the mount.
TEST(TopBar, CancelAndClosingDoNotWaitForAMountThatStoppedAnsweringMidScan) {
    TempDir source;
    for (int d = 0; d < 400; ++d)
        for (int f = 0; f < 25; ++f) writeFile(source / ("d" + std::to_string(d)) / ("f" + std::to_string(f)), 1);
    TempDir dir;
    fs::create_directories(dir / "mnt");
    testsupport::StoppableFuseMount mount(source.path().string(), (dir / "mnt").string());
    if (!mount.mounted()) GTEST_SKIP() << "no FUSE mount to stop: " << mount.whyNot();
    const size_t abandonedBefore = abandonedJobsRunning();
    {
        const testsupport::Watchdog watchdog(std::chrono::seconds(60), "the window with a scan of a mount stopped mid-scan",
                                             [&] { mount.kill(); });
        std::optional<TestWindow> w(std::in_place);
        ScanViewModel& model = w->window.viewModel();
        model.selectRoot(q(dir / "mnt"), q(dir / "mnt"));
        // The mount stops as the first progress of the scan reaches the window.
        bool stopped = false;
        QObject::connect(&model, &ScanViewModel::scanStateChanged, &w->window, [&](const ScanState& state) {
            if (stopped || !state.isScanning()) return;
            const ScanProgress& p = std::get<ScanState::Scanning>(state.value).progress;
            if (p.files + p.dirs == 0) return;
            mount.stop();
            stopped = true;
        });
        w->window.activateWindow();
        QTest::keyClick(&w->window, Qt::Key_Return);
        ASSERT_TRUE(pumpWidgetsUntil([&] { return stopped && testsupport::threadsWaitingOnFuse() > 0; }));
        QTest::keyClick(&w->window, Qt::Key_Return);
        ASSERT_TRUE(pumpWidgetsUntil([&] { return w->finished(); }));
        ASSERT_EQ(model.scanState().tag(), ScanState::Tag::cancelled);
        ASSERT_EQ(model.scanState().roots().size(), 1u);
        EXPECT_FALSE(model.lastScanFoldersNotRead().isEmpty());
        EXPECT_TRUE(w->top->notReadNote()->isVisible());
        // What was read is shown (its type totals and colours, made on the job pool, whose threads
        // the folders' icons must not all hold in the mount) and watched: the folders not read are
        // looked at from the disk, which waits.
        const TreemapCanvasModel& treemap = w->window.contentView()->treeViewTab()->treemapCanvas()->model();
        EXPECT_TRUE(pumpWidgetsUntil([&] {
            return w->window.scanControl().colorRankReady() && treemap.hasPicture() && !treemap.isStale() &&
                   treemap.busyRegenerationCount() == 0;
        }, 20000)) << "what was read is not drawn";
        // The outline's folders ask for their icons, which wait in the mount on a thread of their
        // own: the views' jobs still run (a list for the File View) on a pool none of whose threads wait.
        ASSERT_TRUE(pumpWidgetsUntil([] { return testsupport::threadsWaitingOnFuse(0, "zelvane-fsprobe") > 0; }));
        w->prefs.set(PreferenceKeys::fileIncludeFolders, true);
        w->window.controller().setSelectedTab(ContentTab::fileView);
        FileListView& list = w->window.contentView()->fileViewTab()->fileList();
        EXPECT_TRUE(pumpWidgetsUntil([&] { return list.model().rowCount() > 0; }, 20000)) << "the File View is never filled";
        EXPECT_EQ(testsupport::threadsWaitingOnFuse(0, "zelvane-pool"), 0);
        pumpWidgetsUntil([&] { return w->window.liveMonitor().isWatching(); }, 2000);
        w.reset();
        // As the application ends: its job pool lets go of the look-up that waits in the mount.
        JobPool::shared().retire();
    }
    resumeAndWaitForWhatWasLeftInIt(mount, abandonedBefore);
}

// Return presses Scan also while the focus is on the picker, as it is after a row was picked with
// the mouse; only the Return that picks a row in the open list is the list's own, though the list
// has closed by the time the window looks at the key.
TEST(TopBar, ReturnPressesScanAfterAPickButNotWithThePicksOwnReturn) {
    TempDir dir;
    writeFile(dir / "a/b.txt", 10);
    TestWindow w({}, {VolumeInfo{q(dir.path()), QStringLiteral("scratch"), false, true, {}, {}}});
    w.prefs.set(PreferenceKeys::autoScanAfterSelection, false);
    int asked = 0;
    w.top->setFolderChooser([&](QWidget*) {
        ++asked;
        return QString();
    });
    VolumeDropdown* picker = w.top->picker();
    const auto isIdle = [&] { return w.window.viewModel().scanState().tag() == ScanState::Tag::idle; };
    const auto listShown = [&] { return picker->view()->isVisible(); };
    const auto rowOf = [&](const QString& tag) { return picker->model()->index(picker->findData(tag), 0); };
    // What a stray Scan would scan is the small scratch folder.
    w.top->handlePickerSelection(q(dir.path()));
    ASSERT_TRUE(isIdle());
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));

    // The keyboard: Return in the open list picks "<Select Folder...>" (its panel opens once) and
    // then the scratch volume (selected, not scanned), and does nothing more.
    for (const QString& tag : {PickerTag::selectFolder, q(dir.path())}) {
        picker->setFocus();
        picker->showPopup();
        ASSERT_TRUE(pumpWidgetsUntil(listShown));
        picker->view()->setCurrentIndex(rowOf(tag));
        QTest::keyClick(picker->view(), Qt::Key_Return);
        EXPECT_FALSE(listShown());
    }
    EXPECT_EQ(asked, 1) << "the Return that picked the row also pressed Scan, which opened the panel again";
    EXPECT_EQ(w.window.volumeChoice().selectedVolumeID(), q(dir.path()));
    EXPECT_TRUE(isIdle()) << "the Return that picked the row also pressed Scan";

    // The mouse: the list opens on a click, the pointer moves down to the row and clicks it; the
    // picker keeps the focus, and Return now scans the chosen volume.
    w.top->scanButton()->setFocus();
    w.window.volumeChoice().setSelectedVolumeID(QStringLiteral("/mnt/data"));
    QTest::mouseClick(picker, Qt::LeftButton);
    ASSERT_TRUE(pumpWidgetsUntil(listShown));
    const QPoint row = picker->view()->visualRect(rowOf(q(dir.path()))).center();
    QTest::mouseMove(picker->view()->viewport(), row);
    QTest::mouseClick(picker->view()->viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(pumpWidgetsUntil([&] { return !listShown(); }));
    EXPECT_EQ(w.window.volumeChoice().selectedVolumeID(), q(dir.path()));
    EXPECT_TRUE(isIdle()) << "a volume picked with scanning after selection off is only selected";
    ASSERT_EQ(QApplication::focusWidget(), picker);
    QTest::keyClick(&w.window, Qt::Key_Return);
    EXPECT_FALSE(isIdle()) << "Return after a pick with the mouse did not press Scan";
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    ASSERT_EQ(w.window.viewModel().scanState().roots().size(), 1u);
    EXPECT_EQ(w.window.viewModel().scanState().roots()[0]->fullPath(), dir.path().string());
    EXPECT_EQ(asked, 1);
}

// The note and the sheet after a scan that met a folder it cannot open. Root opens every folder,
// so when running as root the whole check runs in a forked child that has become "nobody".
std::string deniedFolderCheck(const fs::path& root) {
    TestWindow w;
    w.window.scanControl().scanChosenFolder(q(root));
    if (!pumpWidgetsUntil([&] { return w.finished(); })) return "the scan did not finish";
    if (w.window.viewModel().lastScanAccessDeniedPaths() != QStringList{q(root / "closed")})
        return "denied paths: " + w.window.viewModel().lastScanAccessDeniedPaths().join(',').toStdString();
    if (!w.top->accessDeniedNote()->isVisible()) return "the note is hidden";
    if (!w.top->accessDeniedNote()->font().underline()) return "the note is not underlined";
    // Its words are secondary text, as the status beside them: none of their pixels is darker than
    // the secondary colour over the window (the text colour is black).
    {
        QPushButton* note = w.top->accessDeniedNote();
        const QImage picture = note->grab().toImage();
        const QPalette around = note->parentWidget()->palette();
        const QColor background = around.color(QPalette::Window);
        const QColor secondary = secondaryTextColor(around);
        const double a = secondary.alphaF();
        const int expected = int(a * secondary.lightness() + (1 - a) * background.lightness());
        int darkest = 255;
        // The words begin after the symbol.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = note->iconSize().width() + 4; x < picture.width(); ++x)
                darkest = std::min(darkest, picture.pixelColor(x, y).lightness());
        if (darkest < expected - 12)
            return "the note is drawn darker than secondary text: " + std::to_string(darkest) + " where " +
                   std::to_string(expected) + " is the secondary colour";
        if (darkest > expected + 40) return "the note's words are not drawn";
    }
    QTest::mouseClick(w.top->accessDeniedNote(), Qt::LeftButton);
    auto* sheet = qobject_cast<AccessDeniedFoldersDialog*>(w.window.sheets().sheet(AskedSheet::accessDeniedFolders));
    if (!sheet || !sheet->isVisible()) return "no sheet";
    if (sheet->list()->count() != 1 || sheet->list()->item(0)->text() != q(root / "closed")) return "wrong rows";
    if (!sheet->explanationLabel()->text().contains("the following folder during")) return "not the singular wording";
    w.window.grab().save(grabPath("denied-note.png"));
    sheet->accept();
    if (w.window.sheets().sheet(AskedSheet::accessDeniedFolders)) return "the closed sheet is still taken as up";
    QTest::mouseClick(w.top->accessDeniedNote(), Qt::LeftButton);
    if (!w.window.sheets().sheet(AskedSheet::accessDeniedFolders)) return "the note does not open the sheet again";
    w.window.sheets().sheet(AskedSheet::accessDeniedFolders)->reject();
    // The next scan hides the note while it runs.
    w.window.scanControl().startScan();
    if (w.top->accessDeniedNote()->isVisible()) return "the note shows while scanning";
    pumpWidgetsUntil([&] { return w.finished(); });
    return {};
}

// Run by the test below in a child process that became "nobody" (a fresh process: Qt does not
// survive a fork once its application exists).
TEST(TopBar, DeniedFolderChild) {
    const char* tree = std::getenv("ZELVANE_DENIED_TREE");
    if (!tree) GTEST_SKIP() << "only run as the child of DeniedFoldersShowTheNoteAndTheSheet";
    EXPECT_EQ(deniedFolderCheck(tree), "");
}

TEST(TopBar, DeniedFoldersShowTheNoteAndTheSheet) {
    TempDir dir;
    writeFile(dir / "open/a.txt", 5);
    writeFile(dir / "closed/secret.txt", 5);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "closed").c_str(), 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(deniedFolderCheck(dir.path()), "");
        ::chmod((dir / "closed").c_str(), 0755);
        return;
    }
    ::chmod(QFileInfo(grabPath("x")).path().toLocal8Bit().constData(), 01777);  // the child's picture
    // A checkout under /root is closed to the child: it runs a copy of this program with the
    // libraries beside it, and reads a copy of the sanitizers' suppressions. The copy is run
    // wherever the checkout lies.
    testsupport::shareSanitizerSuppressionsWith(65534);
    std::string why;
    const std::string program = testsupport::runnableCopyOf(65534, fs::read_symlink("/proc/self/exe").string(), &why);
    ASSERT_FALSE(program.empty()) << why;
    TempDir home;
    std::vector<std::string> env = testsupport::withVariables(
        testsupport::withOwnSession(testsupport::currentEnvironment(), home.path().string(), 65534), {},
        {"ZELVANE_DENIED_TREE=" + dir.path().string()});
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const char* args[] = {"ScanWidgetsTests", "--gtest_filter=TopBar.DeniedFolderChild", nullptr};
        ::execve(program.c_str(), const_cast<char* const*>(args), envp.data());
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod((dir / "closed").c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged child failed, status " << status;
}

// A folder that may be listed but not entered (its names can be read, nothing about them) is a
// folder the scan could not read: marked, named in the note and the sheet, and empty, its files
// never passed off as files of 0 bytes dated 1970 and its subfolders never as empty folders.
TEST(TopBar, AFolderThatCanBeListedButNotEnteredIsNamedAsUnreadable) {
    TempDir dir;
    writeFile(dir / "open/a.txt", 5);
    writeFile(dir / "listed/secret.txt", 5000);
    writeFile(dir / "listed/inner/deeper.txt", 7000);
    // Read without execute: to another user through the bits for others, to the owner through its own.
    const bool asAnotherUser = ::geteuid() == 0;
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "listed").c_str(), asAnotherUser ? 0744 : 0644);
    TestWindow w;
    {
        std::optional<testing::ActingAsAnotherUser> user;
        if (asAnotherUser) user.emplace();
        w.window.scanControl().scanChosenFolder(q(dir.path()));
        ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    }
    ::chmod((dir / "listed").c_str(), 0755);
    EXPECT_EQ(w.window.viewModel().scanState().tag(), ScanState::Tag::completed);
    EXPECT_EQ(w.window.viewModel().lastScanAccessDeniedPaths(), QStringList{q(dir / "listed")});
    EXPECT_TRUE(w.top->accessDeniedNote()->isVisible());
    QTest::mouseClick(w.top->accessDeniedNote(), Qt::LeftButton);
    auto* sheet = qobject_cast<AccessDeniedFoldersDialog*>(w.window.sheets().sheet(AskedSheet::accessDeniedFolders));
    ASSERT_TRUE(sheet && sheet->isVisible());
    ASSERT_EQ(sheet->list()->count(), 1);
    EXPECT_EQ(sheet->list()->item(0)->text(), q(dir / "listed"));
    sheet->accept();

    const std::vector<RootRef>& roots = w.window.scanControl().effectiveRoots();
    ASSERT_EQ(roots.size(), 1u);
    const FileNode* listed = w.window.scanControl().node(q(dir / "listed"));
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(listed->accessDenied());
    EXPECT_TRUE(listed->children().empty());
    EXPECT_EQ(roots[0]->subFolderTotSize(), 5);
    EXPECT_EQ(roots[0]->subFolderFileCount(), 1);
    EXPECT_EQ(roots[0]->subFolderDirCount(), 2);
}

// The exclude filter typed into the panel and applied with Return; true once the window shows
// the filtered copy of its tree.
bool excludeTypedIntoTheFilterPanel(TestWindow& w, const QString& filter) {
    w.window.panes().setShowFilterPanel(true);
    FilterSyntaxTextField& field = w.window.contentView()->filterPanel()->excludeField();
    w.window.show();
    if (!pumpWidgetsUntil([&] { return field.isVisible(); })) return false;
    field.setFocus();
    QTest::keyClicks(&field, filter);
    QTest::keyClick(&field, Qt::Key_Return);
    return pumpWidgetsUntil([&] { return w.window.scanControl().effectiveRoots() != w.window.scanControl().scanRoots(); });
}

// A folder the scan could not open keeps its mark in the tree a filter shows: the outline draws
// it with the icon of a folder that could not be read, filtered or not, and not as an ordinary
// empty folder.
TEST(TopBar, AFilteredTreeKeepsTheMarkOfAFolderThatCouldNotBeRead) {
    TempDir dir;
    writeFile(dir / "open/a.txt", 5);
    writeFile(dir / "open/b.tmp", 5);
    writeFile(dir / "closed/secret.txt", 5000);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "closed").c_str(), 0);
    TestWindow w;
    {
        std::optional<testing::ActingAsAnotherUser> user;
        if (::geteuid() == 0) user.emplace();
        w.window.scanControl().scanChosenFolder(q(dir.path()));
        ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    }
    ::chmod((dir / "closed").c_str(), 0755);
    FileTreeOutlineView& view = *w.window.contentView()->treeViewTab()->outline();
    auto* delegate = qobject_cast<ResultTableDelegate*>(view.outline().itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const auto shownAsUnreadable = [&](FileNode* node) {
        const QModelIndex row = view.model().indexForNode(node).siblingAtColumn(FileTreeOutlineModel::nameColumn);
        return row.isValid() &&
               delegate->providedIcon(row).cacheKey() == FolderIconCache::shared().accessDeniedIcon().cacheKey();
    };
    FileNode* closed = w.window.scanControl().node(q(dir / "closed"));
    ASSERT_NE(closed, nullptr);
    ASSERT_TRUE(closed->accessDenied());
    ASSERT_TRUE(pumpWidgetsUntil([&] { return shownAsUnreadable(closed); }));

    ASSERT_TRUE(excludeTypedIntoTheFilterPanel(w, QStringLiteral("*.tmp")));
    EXPECT_EQ(w.window.scanControl().node(q(dir / "open/b.tmp")), nullptr) << "the filter applies";
    FileNode* filtered = w.window.scanControl().node(q(dir / "closed"));
    ASSERT_NE(filtered, nullptr);
    ASSERT_NE(filtered, closed) << "the node of the filtered copy";
    EXPECT_TRUE(filtered->accessDenied());
    EXPECT_TRUE(pumpWidgetsUntil([&] { return shownAsUnreadable(filtered); }));
}

// A folder with another file system mounted on it is left unread and marked as the edge of the
// scan, and shown so, so that its 0 bytes are not taken for an empty folder: the outline and the
// File View draw it with a volume's icon, and its tool tip names what is mounted there. A folder
// the scan met again by another path (the place a bind mount shows elsewhere) is drawn alike and
// says so. The tree a filter shows keeps the mark with every other the scanned folder has.
TEST(TopBar, AFolderOnAnotherFileSystemIsShownAsSuchFilteredOrNot) {
    TempDir dir;
    writeFile(dir / "open/a.txt", 5);
    writeFile(dir / "open/b.tmp", 5);
    std::filesystem::create_directories(dir / "empty");
    testing::TmpfsMount volume(dir / "volume");
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
    writeFile(dir / "volume/inside.txt", 5000);
    writeFile(dir / "n/orig/o.txt", 300);
    std::filesystem::create_directories(dir / "b");
    testing::BindMount twin(dir / "n/orig", dir / "b");
    ASSERT_TRUE(twin.mounted());
    TestWindow w;
    w.window.scanControl().scanChosenFolder(q(dir.path()));
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    FileNode* mounted = w.window.scanControl().node(q(dir / "volume"));
    ASSERT_NE(mounted, nullptr);
    ASSERT_TRUE(mounted->isVolumeBoundary());
    ASSERT_TRUE(mounted->children().empty());
    FileNode* orig = w.window.scanControl().node(q(dir / "n/orig"));
    ASSERT_NE(orig, nullptr);
    ASSERT_TRUE(orig->isVolumeBoundary()) << "read by the path b, met first";

    const QIcon boundaryIcon = FolderIconCache::shared().volumeBoundaryIcon();
    ASSERT_FALSE(boundaryIcon.isNull());
    EXPECT_NE(boundaryIcon.cacheKey(), FolderIconCache::shared().genericIcon().cacheKey());
    FileTreeOutlineView& view = *w.window.contentView()->treeViewTab()->outline();
    auto* delegate = qobject_cast<ResultTableDelegate*>(view.outline().itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const auto outlineRow = [&](const char* path) {
        return view.model().indexForNode(w.window.scanControl().node(q(dir / path))).siblingAtColumn(FileTreeOutlineModel::nameColumn);
    };
    const auto shownAsBoundary = [&](const QModelIndex& row) {
        return row.isValid() && delegate->providedIcon(row).cacheKey() == boundaryIcon.cacheKey();
    };
    const auto tipOf = [](const QModelIndex& row) { return row.data(Qt::ToolTipRole).toString(); };
    // What a tool tip says below the path.
    const auto noteOf = [&](const QModelIndex& row, const char* path) {
        const QString tip = tipOf(row), shown = q(dir / path);
        return tip.startsWith(shown + QLatin1Char('\n')) ? tip.mid(shown.size() + 1) : QString();
    };
    const auto checkOutline = [&] {
        EXPECT_TRUE(shownAsBoundary(outlineRow("volume")));
        EXPECT_TRUE(shownAsBoundary(outlineRow("n/orig")));
        EXPECT_FALSE(shownAsBoundary(outlineRow("empty"))) << "an empty folder is drawn as one";
        EXPECT_FALSE(shownAsBoundary(outlineRow("b"))) << "the path read";
        EXPECT_EQ(tipOf(outlineRow("empty")), q(dir / "empty"));
        EXPECT_EQ(noteOf(outlineRow("volume"), "volume"),
                  fillPlaceholders(localized("Another file system is mounted at this folder (%@): the scan does not "
                                             "enter it, so what it holds is not counted here."),
                                   {QStringLiteral("tmpfs (tmpfs)")}));
        EXPECT_EQ(noteOf(outlineRow("n/orig"), "n/orig"),
                  localized("The scan does not enter this folder: it lies on another file system, or the scan read it "
                            "by another path, so what it holds is not counted here."))
            << "nothing is mounted at n/orig";
    };
    view.outline().expand(view.model().indexForNode(w.window.scanControl().node(q(dir / "n"))));
    ASSERT_TRUE(pumpWidgetsUntil([&] { return shownAsBoundary(outlineRow("volume")) && shownAsBoundary(outlineRow("n/orig")); }));
    checkOutline();

    // The tool tip as the pointer brings it up on the row.
    const QRect at = view.outline().visualRect(outlineRow("volume"));
    QHelpEvent help(QEvent::ToolTip, at.center(), view.outline().viewport()->mapToGlobal(at.center()));
    QApplication::sendEvent(view.outline().viewport(), &help);
    EXPECT_TRUE(pumpWidgetsUntil([&] { return QToolTip::isVisible() && QToolTip::text() == tipOf(outlineRow("volume")); }))
        << QToolTip::text().toStdString();
    QToolTip::hideText();
    EXPECT_TRUE(view.grab().save(grabPath("outline-volume-boundary.png")));

    // The File View, folders listed.
    w.prefs.set(PreferenceKeys::fileIncludeFolders, true);
    w.window.controller().setSelectedTab(ContentTab::fileView);
    FileListView& list = w.window.contentView()->fileViewTab()->fileList();
    auto* listDelegate = qobject_cast<ResultTableDelegate*>(list.outline().itemDelegate());
    ASSERT_NE(listDelegate, nullptr);
    const auto listRow = [&](FileNode* n) { return list.model().indexOfTopNode(n).siblingAtColumn(FileListModel::nameColumn); };
    ASSERT_TRUE(pumpWidgetsUntil([&] { return listRow(mounted).isValid(); }));
    EXPECT_EQ(listDelegate->providedIcon(listRow(mounted)).cacheKey(), boundaryIcon.cacheKey());
    EXPECT_EQ(tipOf(listRow(mounted)), tipOf(outlineRow("volume")));
    EXPECT_NE(listDelegate->providedIcon(listRow(w.window.scanControl().node(q(dir / "empty")))).cacheKey(), boundaryIcon.cacheKey());
    EXPECT_TRUE(list.grab().save(grabPath("file-view-volume-boundary.png")));
    w.window.controller().setSelectedTab(ContentTab::treeView);

    ASSERT_TRUE(excludeTypedIntoTheFilterPanel(w, QStringLiteral("*.tmp")));
    EXPECT_EQ(w.window.scanControl().node(q(dir / "open/b.tmp")), nullptr) << "the filter applies";
    FileNode* filtered = w.window.scanControl().node(q(dir / "volume"));
    ASSERT_NE(filtered, nullptr);
    ASSERT_NE(filtered, mounted) << "the node of the filtered copy";
    EXPECT_TRUE(filtered->isVolumeBoundary());
    EXPECT_TRUE(filtered->children().empty());
    FileNode* open = w.window.scanControl().node(q(dir / "open"));
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->isVolumeBoundary()) << "an ordinary folder stays unmarked";
    view.outline().expand(view.model().indexForNode(w.window.scanControl().node(q(dir / "n"))));
    ASSERT_TRUE(pumpWidgetsUntil([&] { return shownAsBoundary(outlineRow("volume")) && shownAsBoundary(outlineRow("n/orig")); }));
    checkOutline();
}

// An entry that alone refuses to be looked at (another user's FUSE mount without allow_other,
// which refuses even root) is the root of another file system: marked and left empty as a mount
// point is, while the folder holding it is read whole and named nowhere as unreadable.
TEST(TopBar, AMountThatRefusesEveryoneElseIsAMountPointInAFolderThatIsRead) {
    TempDir dir;
    writeFile(dir / "home/notes.txt", 5000);
    writeFile(dir / "home/docs/a.txt", 7000);
    writeFile(dir / "elsewhere/big.bin", 90000);
    fs::create_directories(dir / "home/remote");
    testsupport::ForeignFuseMount fuse((dir / "elsewhere").string(), (dir / "home/remote").string());
    if (!fuse.mounted()) GTEST_SKIP() << fuse.whyNot();
    TestWindow w;
    w.window.scanControl().scanChosenFolder(q(dir / "home"));
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    EXPECT_EQ(w.window.viewModel().scanState().tag(), ScanState::Tag::completed);
    EXPECT_EQ(w.window.viewModel().lastScanAccessDeniedPaths(), QStringList{});
    EXPECT_FALSE(w.top->accessDeniedNote()->isVisible());

    const std::vector<RootRef>& roots = w.window.scanControl().effectiveRoots();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_FALSE(roots[0]->accessDenied());
    EXPECT_EQ(roots[0]->subFolderTotSize(), 12000);
    EXPECT_EQ(roots[0]->subFolderFileCount(), 2);
    EXPECT_EQ(roots[0]->subFolderDirCount(), 2);
    const FileNode* remote = w.window.scanControl().node(q(dir / "home/remote"));
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(remote->isDir());
    EXPECT_TRUE(remote->isVolumeBoundary());
    EXPECT_FALSE(remote->accessDenied());
    EXPECT_TRUE(remote->children().empty());
    const FileNode* notes = w.window.scanControl().node(q(dir / "home/notes.txt"));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->fileSize, 5000);
}

TEST(StatusBarAndSelections, TextsFollowTheStateAndTheWindowIsGrabbed) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TempDir dir;
    writeFile(dir / "docs/a.txt", 1000);
    writeFile(dir / "docs/b.txt", 2000);
    writeFile(dir / "docs/deeper/c.txt", 3000);
    writeFile(dir / "pictures/p.png", 50000);
    writeFile(dir / "readme.md", 700);
    TestWindow w({q(dir.path())});
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    StatusBar* status = w.window.contentView()->statusBar();
    EXPECT_EQ(w.window.volumeChoice().selectedVolumeID(), PickerTag::selectFolder) << "one folder on the command line";
    EXPECT_EQ(status->summaryLabel()->toolTip(), q(dir.path())) << "nothing selected: the root label";
    EXPECT_TRUE(w.window.windowTitle().contains(QStringLiteral("<Folder>")));
    const QStringList box = w.top->selectionsBox()->lines();
    EXPECT_TRUE(box[0].startsWith(QStringLiteral("Selection: <Folder>  "))) << box[0].toStdString();

    FileNode* docs = w.window.scanControl().node(q(dir / "docs"));
    ASSERT_NE(docs, nullptr);
    w.window.treeSelection().set({docs});
    EXPECT_TRUE(status->summaryLabel()->toolTip().startsWith(QStringLiteral("Selected Files: 3  Total Size: 6.0 KB")))
        << status->summaryLabel()->toolTip().toStdString();
    w.window.controller().setSelectedTab(ContentTab::fileView);
    EXPECT_TRUE(status->totalsLabel()->isVisible());
    EXPECT_TRUE(status->totalsLabel()->toolTip().startsWith(QStringLiteral("(0 files  ")));
    w.window.fileSelection().set({docs});
    EXPECT_TRUE(status->summaryLabel()->toolTip().startsWith(QStringLiteral("Selected Files: 1  ")));
    w.window.controller().setSelectedTab(ContentTab::treeView);
    EXPECT_FALSE(status->totalsLabel()->isVisible());
    w.window.hoverPathState().setPath(q(dir / "docs/a.txt"));
    EXPECT_EQ(status->hoverLabel()->toolTip(), q(dir / "docs/a.txt"));
    // A path too long for the row keeps its start and its name; the middle gives way.
    const QString deep = QStringLiteral("/start") + QString("/folder").repeated(200) + QStringLiteral("/name.txt");
    w.window.hoverPathState().setPath(deep);
    const QString shown = status->hoverLabel()->text();
    EXPECT_TRUE(shown.startsWith("/st") && shown.endsWith(".txt") && shown.contains(QChar(0x2026)))
        << shown.toStdString();
    w.window.hoverPathState().setPath(std::nullopt);
    EXPECT_TRUE(status->hoverLabel()->text().isEmpty());
    EXPECT_FALSE(status->staleNote()->isVisible());

    // A root on a volume with known capacities fills the box's three rows.
    w.window.viewModel().selectRoot(q(dir.path()), q(dir.path()));
    w.window.volumeChoice().setSelectedVolumeID(q(dir.path()));
    w.window.scanControl().startScan();
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    const QStringList rows = w.top->selectionsBox()->lines();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("Space Used: "))) << rows[2].toStdString();
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral("%)")));
    w.window.treeSelection().set({w.window.scanControl().node(q(dir / "docs"))});
    QTest::qWait(50);
    const QImage picture = w.window.grab().toImage();
    EXPECT_TRUE(picture.save(grabPath("main-window-after-scan.png")));

    // Missed changes turn the stale note on until the next scan.
    w.window.liveMonitor().handle({FileChangeEvent{dir.path().string(), EventStreamFlag::kMustScanSubDirs}});
    EXPECT_TRUE(status->staleNote()->isVisible());
    EXPECT_TRUE(w.window.grab().toImage().save(grabPath("main-window-stale.png")));
    w.window.scanControl().startScan();
    EXPECT_FALSE(status->staleNote()->isVisible());
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
}

// The kind marker of a folder, multiple or CSV selection stands in the value column at its trailing
// edge, where a volume's name stands, and the selection's label follows it.
TEST(StatusBarAndSelections, KindMarkersStandAtTheTrailingEdgeOfTheValueColumn) {
    TestWindow w;
    SelectionsBox* box = w.top->selectionsBox();
    const QLabel* selectionLabel = nullptr;
    for (const QLabel* label : box->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Selection:")) selectionLabel = label;
    ASSERT_NE(selectionLabel, nullptr);
    // The columns of the selection line that hold ink, right of the "Selection:" label.
    const auto inkedColumns = [&] {
        const QImage picture = box->grab().toImage();
        const QColor background = picture.pixelColor(picture.width() - 1, selectionLabel->geometry().center().y());
        std::vector<bool> inked(picture.width(), false);
        for (int x = selectionLabel->geometry().right() + 1; x < picture.width(); ++x)
            for (int y = selectionLabel->geometry().top(); y <= selectionLabel->geometry().bottom(); ++y)
                if (std::abs(picture.pixelColor(x, y).lightness() - background.lightness()) > 60) inked[x] = true;
        return inked;
    };
    // The first volume's name is right-aligned in the value column: its ink ends at the column's end.
    ASSERT_EQ(w.window.volumeChoice().selectedVolumeID(), QStringLiteral("/"));
    std::vector<bool> inked = inkedColumns();
    int end = int(inked.size()) - 1;
    while (end > 0 && !inked[end]) --end;
    ASSERT_GT(end, selectionLabel->geometry().right() + 20) << "the volume's name is not drawn";
    const QFontMetrics bold(selectionLabel->font());
    const QString tags[] = {PickerTag::selectFolder, PickerTag::selectMultiple, PickerTag::selectCSV};
    const char* pictures[] = {"selections-box-folder.png", "selections-box-multiple.png", "selections-box-csv.png"};
    for (int i = 0; i < 3; ++i) {
        const QString& tag = tags[i];
        w.window.volumeChoice().setSelectedVolumeID(tag);
        const QString marker = selectionKindMarker(tag, {});
        SCOPED_TRACE(marker.toStdString());
        inked = inkedColumns();
        w.window.grab().save(grabPath(pictures[i]));
        EXPECT_TRUE(inked[end] || inked[end - 1] || inked[end - 2]) << "the marker does not end at the column's end";
        const int markerStart = end - bold.horizontalAdvance(marker);
        int strayInk = -1;
        for (int x = end - 110 + 3; x < markerStart - 2; ++x)
            if (inked[x]) strayInk = x;
        EXPECT_EQ(strayInk, -1) << "ink in the value column before the marker: it does not stand at the trailing edge";
        EXPECT_TRUE(box->lines()[0].startsWith(QStringLiteral("Selection: ") + marker + QStringLiteral("  System")))
            << box->lines()[0].toStdString();
    }
}

// Each bar, the picker, the filter panel and the menus show a setting written while the window is
// open, and a write of a key they do not show leaves them as they are.
TEST(StatusBarAndSelections, WrittenSettingsReachEveryPartThatShowsThem) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TempDir dir;
    writeFile(dir / "docs/a.txt", 1000);
    writeFile(dir / "docs/b.txt", 2000);
    TestWindow w({q(dir.path())});
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    Preferences& prefs = w.prefs;
    StatusBar* status = w.window.contentView()->statusBar();
    FilterPanel* filters = w.window.contentView()->filterPanel();
    const auto summary = [&] { return status->summaryLabel()->toolTip(); };
    const auto menuItem = [&](const QString& title) -> QAction* {
        for (QAction* a : w.window.menus().optionsMenu()->actions())
            if (a->text() == title) return a;
        return nullptr;
    };

    // The size display: the selection's summary and the selections box.
    w.window.treeSelection().set({w.window.scanControl().node(q(dir / "docs"))});
    EXPECT_TRUE(summary().contains(QStringLiteral("Total Size: 3.0 KB"))) << summary().toStdString();
    prefs.set(PreferenceKeys::byteSizeDisplayMode, int64_t(1));
    EXPECT_FALSE(summary().contains(QStringLiteral("3.0 KB"))) << summary().toStdString();
    EXPECT_TRUE(summary().contains(SizeTextFormat::of(prefs)(3000))) << summary().toStdString();
    w.window.volumeChoice().setSelectedVolumeID(q(dir.path()));
    w.window.scanControl().startScan();
    ASSERT_TRUE(pumpWidgetsUntil([&] { return w.finished(); }));
    ASSERT_TRUE(w.window.viewModel().totalCapacity().has_value());
    const int64_t total = *w.window.viewModel().totalCapacity();
    const auto totalRow = [&] { return w.top->selectionsBox()->lines().value(1); };
    EXPECT_TRUE(totalRow().contains(SizeTextFormat::of(prefs)(total))) << totalRow().toStdString();
    prefs.set(PreferenceKeys::byteSizeDisplayMode, int64_t(4));
    EXPECT_TRUE(totalRow().contains(SizeTextFormat::of(prefs)(total))) << totalRow().toStdString();
    EXPECT_TRUE(totalRow().contains(QStringLiteral(" GB"))) << totalRow().toStdString();

    // Counting folders in the File View's totals names its rows items.
    w.window.controller().setSelectedTab(ContentTab::fileView);
    EXPECT_TRUE(status->totalsLabel()->toolTip().contains(QStringLiteral(" files  "))) << status->totalsLabel()->toolTip().toStdString();
    prefs.set(PreferenceKeys::fileIncludeFolders, true);
    EXPECT_TRUE(pumpWidgetsUntil([&] { return status->totalsLabel()->toolTip().contains(QStringLiteral(" items  ")); }))
        << status->totalsLabel()->toolTip().toStdString();
    w.window.controller().setSelectedTab(ContentTab::treeView);

    // Custom folders: the picker lists them, and a selected one is marked a folder in the box.
    w.window.volumeChoice().setSelectedVolumeID(q(dir / "docs"));
    EXPECT_TRUE(w.top->selectionsBox()->lines().value(0).startsWith(QStringLiteral("Selection: ")));
    EXPECT_FALSE(w.top->selectionsBox()->lines().value(0).contains(QStringLiteral("<Folder>")));
    const int rows = w.top->picker()->count();
    prefs.setStringList(PreferenceKeys::selectMultipleCustomFoldersJSON, {q(dir / "docs")});
    EXPECT_TRUE(w.top->selectionsBox()->lines().value(0).startsWith(QStringLiteral("Selection: <Folder>")))
        << w.top->selectionsBox()->lines().value(0).toStdString();
    EXPECT_EQ(w.top->picker()->count(), rows + 2) << "a separator and the folder";

    // The filter panel shows the stored texts, match mode and histories; a draft in its field
    // outlives a write of a key it does not show.
    prefs.set(PreferenceKeys::includeFilterText, QStringLiteral("*.txt"));
    EXPECT_EQ(filters->includeField().text(), QStringLiteral("*.txt"));
    prefs.set(PreferenceKeys::excludeFilterHistoryJSON, QStringLiteral("[\"*.tmp\"]"));
    EXPECT_EQ(filters->excludeHistory().history(), QStringList{QStringLiteral("*.tmp")});
    filters->includeField().setText(QStringLiteral("draft"));
    prefs.set(PreferenceKeys::byteSizeDisplayMode, int64_t(2));
    prefs.set(PreferenceKeys::autoScanAfterSelection, !prefs.value(PreferenceKeys::autoScanAfterSelection));
    EXPECT_EQ(filters->includeField().text(), QStringLiteral("draft"));
    prefs.set(PreferenceKeys::excludeFilterText, QStringLiteral("*.bak"));
    EXPECT_EQ(filters->includeField().text(), QStringLiteral("*.txt"));
    EXPECT_EQ(filters->excludeField().text(), QStringLiteral("*.bak"));

    // The menus: a mark set by hand stays through a write of a key they do not show, and follows
    // one they show; the panes the window shows mark their items without the menu opening.
    QAction* autoScan = menuItem(QStringLiteral("Auto scan after making selection"));
    ASSERT_NE(autoScan, nullptr);
    EXPECT_EQ(autoScan->isChecked(), prefs.value(PreferenceKeys::autoScanAfterSelection));
    autoScan->setChecked(!autoScan->isChecked());
    prefs.set(PreferenceKeys::includeFilterText, QStringLiteral("*.md"));
    EXPECT_NE(autoScan->isChecked(), prefs.value(PreferenceKeys::autoScanAfterSelection));
    prefs.set(PreferenceKeys::appLanguageOverride, QStringLiteral("de"));
    EXPECT_EQ(autoScan->isChecked(), prefs.value(PreferenceKeys::autoScanAfterSelection));
    for (const char* title : {"Show Header", "Show Treemap"}) {
        QAction* pane = menuItem(QString::fromLatin1(title));
        ASSERT_NE(pane, nullptr) << title;
        const bool was = pane->isChecked();
        if (QLatin1String(title) == QLatin1String("Show Header")) w.window.panes().setShowHeader(!was);
        else w.window.panes().setShowTreemap(!was);
        EXPECT_NE(pane->isChecked(), was) << title;
    }
}

TEST(ScanSheets, SelectMultipleRefusesNestedRootsAndTheOtherSheetsAnswer) {
    qtWidgetApp();
    QTemporaryDir prefsDir;
    Preferences prefs(prefsDir.filePath("prefs.plist"));
    const std::vector<VolumeInfo> volumes{{"/", "System", true, true, {}, {}}, {"/mnt/backup", "Backup", false, true, {}, {}}};
    prefs.setStringList(PreferenceKeys::selectMultipleCustomFoldersJSON, {"/srv/a"});
    SelectMultipleDialog sheet(volumes, {"/mnt/backup"}, prefs);
    sheet.setFolderChooser([](QWidget*) { return QStringLiteral("/srv/new/"); });
    sheet.show();
    ASSERT_EQ(sheet.list()->count(), 3);
    EXPECT_EQ(sheet.list()->item(1)->data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    sheet.addFolder();
    ASSERT_EQ(sheet.list()->count(), 4);
    EXPECT_EQ(sheet.list()->item(3)->text(), QStringLiteral("/srv/new")) << "trailing slash dropped";
    // A click on the row of "/" checks it: nested with /mnt/backup, refused with the alert.
    QTest::mouseClick(sheet.list()->viewport(), Qt::LeftButton, {}, sheet.list()->visualItemRect(sheet.list()->item(0)).center());
    EXPECT_EQ(sheet.selection().items()[0].isChecked, true);
    sheet.attemptOK();
    ASSERT_NE(sheet.overlapAlert(), nullptr);
    // The title is in the alert's body, over the message, as in every other alert: no window
    // manager draws a title bar here.
    ASSERT_TRUE(pumpWidgetsUntil([&] { return sheet.overlapAlert()->isVisible(); }));
    QStringList shown;
    for (const QLabel* label : sheet.overlapAlert()->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) shown << label->text();
    EXPECT_EQ(shown, (QStringList{"Cannot select these items",
                                  "\"/mnt/backup\"\nis included within\n\"/\"\n\nThey cannot both be selected."}));
    EXPECT_EQ(sheet.overlapAlert()->buttons().size(), 1);
    EXPECT_TRUE(sheet.overlapAlert()->grab().save(grabPath("select-multiple-overlap.png")));
    EXPECT_TRUE(sheet.isVisible()) << "a refused choice keeps the sheet up";
    EXPECT_TRUE(sheet.confirmedPaths().isEmpty());
    EXPECT_TRUE(sheet.grab().save(grabPath("select-multiple.png")));
    sheet.overlapAlert()->close();
    sheet.clickRow(0);
    sheet.attemptOK();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(sheet.confirmedPaths(), QStringList{"/mnt/backup"});
    EXPECT_EQ(prefs.stringList(PreferenceKeys::selectMultipleCustomFoldersJSON), (QStringList{"/srv/a", "/srv/new"}));

    AccessDeniedFoldersDialog one({"/root/x"});
    EXPECT_TRUE(one.explanationLabel()->text().contains(QStringLiteral("the following folder during")));
    AccessDeniedFoldersDialog many({"/a", "/b"});
    EXPECT_TRUE(many.explanationLabel()->text().contains(QStringLiteral("folders themselves")));
    AccessDeniedFoldersDialog none({});
    EXPECT_TRUE(none.explanationLabel()->text().contains(QStringLiteral("folders themselves")));
    many.show();
    QTest::keyClick(&many, Qt::Key_Return);
    EXPECT_EQ(many.result(), QDialog::Accepted) << "Return presses Done";
    EXPECT_TRUE(many.grab().save(grabPath("access-denied.png")));

    // The prompt: Escape answers "Not Now"; the wording differs only in its second paragraph.
    const QStringList plain = FullDiskAccessPromptDialog::explanation(false).split(QStringLiteral("\n\n"));
    const QStringList portable = FullDiskAccessPromptDialog::explanation(true).split(QStringLiteral("\n\n"));
    ASSERT_EQ(plain.size(), 3);
    ASSERT_EQ(portable.size(), 3);
    EXPECT_EQ(plain[0], portable[0]);
    EXPECT_NE(plain[1], portable[1]);
    EXPECT_EQ(plain[2], portable[2]);
    FullDiskAccessPromptDialog prompt(false);
    prompt.show();
    EXPECT_TRUE(prompt.grab().save(grabPath("full-disk-access.png")));
    QTest::keyClick(&prompt, Qt::Key_Return);
    EXPECT_TRUE(prompt.isVisible()) << "no default button";
    QTest::keyClick(&prompt, Qt::Key_Escape);
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_EQ(prompt.result(), QDialog::Rejected);
    EXPECT_EQ(prompt.answer(), FullDiskAccessPromptDialog::Answer::notNow);

    // Through the window: "Don't Ask Again" stores the choice and lowers the flag.
    TestWindow w;
    w.window.prompts().setShowFullDiskAccessAlert(true);
    auto* promptSheet = qobject_cast<FullDiskAccessPromptDialog*>(w.window.sheets().sheet(&WindowPrompts::showFullDiskAccessAlert));
    ASSERT_NE(promptSheet, nullptr);
    promptSheet->button(FullDiskAccessPromptDialog::Answer::dontAskAgain)->click();
    EXPECT_FALSE(w.window.prompts().showFullDiskAccessAlert());
    EXPECT_TRUE(w.prefs.value(PreferenceKeys::suppressFullDiskAccessPrompt));
}

TEST(DrawingPieces, FunnelGeometryAndTheProgressBarClamp) {
    qtWidgetApp();
    const QRectF bounds = filterIconPath(QRectF(0, 0, 12, 12)).boundingRect();
    EXPECT_DOUBLE_EQ(bounds.top(), 0.75);
    EXPECT_DOUBLE_EQ(bounds.bottom(), 11.25) << "the tip";
    EXPECT_TRUE(filterIconPath(QRectF(0, 0, 12, 12)).elementAt(5).x == 6.0);
    DeterminateProgressBar bar;
    bar.setFraction(1.7);
    EXPECT_EQ(bar.fraction(), 1.0);
    bar.setFraction(-0.2);
    EXPECT_EQ(bar.fraction(), 0.0);
}

}  // namespace
}  // namespace zelvane
