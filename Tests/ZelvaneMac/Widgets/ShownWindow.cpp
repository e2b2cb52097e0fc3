/*
 * Builds a main window on the fixture's own preferences and drives it the way a user would, then
 * waits for the results by pumping the event loop until a condition holds. `open` gives the window
 * start-up hooks that list no volumes and grant access, and turns the arguments into command-line
 * targets relative to the current folder. Keys go to the window only after it is activated. The
 * waits check different things: `finished` for a scan or import, `changesShown` for live updates,
 * and `treemapDrawn` for the picture. Every member but `close` dereferences `window_`, so after
 * `close` the fixture needs `open` again. `treemapRedrawnNow` renders the current layout from
 * scratch, as a reference image.
 */
#include "ShownWindow.hpp"

#include <QGuiApplication>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ScanEngine/Monitor/FileSystemMonitor.hpp"
#include "ZelvaneMac/Core/Scanning/LiveMonitorController.hpp"
#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Core/Settings/SizeTextFormat.hpp"
#include "ZelvaneMac/Core/Text/PathText.hpp"
#include "ZelvaneMac/Core/Treemap/TreemapPicture.hpp"
#include "ZelvaneMac/Core/Treemap/TreemapRendering.hpp"
#include "ZelvaneMac/Models/FileTreeOutlineModel.hpp"
#include "ZelvaneMac/Widgets/MainWindow/ContentView.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Tabs/TreeViewTab.hpp"
#include "ZelvaneMac/Widgets/Outline/ContextMenuOutlineView.hpp"
#include "ZelvaneMac/Widgets/Outline/FileTreeOutlineView.hpp"
#include "ZelvaneMac/Widgets/Treemap/TreemapCanvas.hpp"
#include "ZelvaneMac/Window/NodeSelection.hpp"
#include "ZelvaneMac/Core/Treemap/TreemapColorPreferences.hpp"
#include "ZelvaneMac/Window/ScanController.hpp"
#include "ZelvaneMac/Window/Treemap/TreemapCanvasModel.hpp"
#include "ZelvaneMac/Window/WindowStartup.hpp"

namespace zelvane::fixtures {

void ShownWindow::open(QStringList arguments, QSize size) {
    // `emplace` destroys any earlier window first, so a reopened window reads the settings that
    // the closed one stored in `prefs_`.
    window_.emplace(prefs_, CLIAutomation::Options{});
    WindowStartupHooks hooks;
    hooks.enumerateVolumes = [] { return std::vector<VolumeInfo>{}; };
    hooks.hasFullDiskAccess = [] { return true; };
    std::vector<std::string> bytes;
    // Each argument becomes path bytes and is then resolved against the process's current folder.
    for (const QString& argument : arguments) bytes.push_back(pathBytesFromQString(argument));
    hooks.commandLine = commandLineTargets(bytes, std::filesystem::current_path().string());
    window_->setStartupHooks(std::move(hooks));
    window_->resize(size);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&*window_));
    // The window must be active or shortcuts sent later would not reach it.
    activate();
}

TreeViewTab& ShownWindow::tree() const { return *window_->contentView()->treeViewTab(); }
FileTreeOutlineView& ShownWindow::outline() const { return *tree().outline(); }

void ShownWindow::activate() {
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&*window_));
}

void ShownWindow::key(int key, Qt::KeyboardModifiers modifiers) {
    activate();
    QTest::keyClick(&*window_, Qt::Key(key), modifiers);
}

bool ShownWindow::finished() const {
    const ScanController& scans = window_->scanControl();
    // Any unmet condition returns false at once, so the outline is compared only for a completed
    // result that has roots.
    if (window_->viewModel().scanState().tag() != ScanState::Tag::completed || scans.effectiveRoots().empty() ||
        !scans.colorRankReady() || !window_->viewModel().capacitiesAnswered())
        return false;
    // The tab takes new roots in a later turn of the event loop than the one they came in, or
    // later still on a busy machine: rows opened before then would be made anew and shut.
    const std::vector<RootRef>& roots = scans.effectiveRoots();
    const std::vector<FileNode*>& shown = outline().model().roots();
    // Both ranges are bounded, so different counts fail, and rows match roots by pointer identity.
    // For example, roots {A, B} against shown rows {A} give false.
    return std::equal(roots.begin(), roots.end(), shown.begin(), shown.end(),
                      [](const RootRef& root, const FileNode* row) { return root.get() == row; });
}

bool ShownWindow::waitForResult() { return pumpWidgetsUntil([this] { return finished(); }); }

bool ShownWindow::scan(const std::filesystem::path& folder) {
    window_->scanControl().scanChosenFolder(qPath(folder));
    return waitForResult();
}

bool ShownWindow::import(const std::filesystem::path& csv) {
    window_->scanControl().importChosenCSV(qPath(csv));
    return waitForResult();
}

bool ShownWindow::waitUntilWatching() const {
    const FileSystemMonitor* monitor = window_->liveMonitor().monitor();
    // With no monitor yet, this returns false without waiting. Otherwise it blocks up to 20
    // seconds.
    return monitor && monitor->waitUntilWatching(std::chrono::seconds(20));
}

bool ShownWindow::changesShown() const { return !window_->liveMonitor().hasPendingRefresh() && !tree().updateScheduled(); }

bool ShownWindow::waitUntilChangesShown() const { return pumpWidgetsUntil([this] { return changesShown(); }); }

bool ShownWindow::treemapDrawn() const {
    const TreemapCanvasModel& treemap = tree().treemapCanvas()->model();
    // `changesShown` comes first so a picture of a tree that still has pending changes does not
    // count as drawn.
    return changesShown() && treemap.hasPicture() && !treemap.isStale() && treemap.busyRegenerationCount() == 0 &&
           !treemap.isRegenerationScheduled();
}

void ShownWindow::renameInOutline(FileNode* node, const QString& name) {
    window_->treeSelection().set({node});
    // The selection reaches the outline on a later event-loop turn, and F2 acts on the outline's
    // selected row, so this waits for it (up to 20000 ms).
    ASSERT_TRUE(pumpWidgetsUntil([&] { return outline().selectedNodes() == std::vector<FileNode*>{node}; }, 20000));
    key(Qt::Key_F2);
    ContextMenuOutlineView& view = outline().outline();
    // The rename field appears after the key is handled, not during `key`.
    ASSERT_TRUE(pumpWidgetsUntil([&] { return view.renameField() != nullptr; }, 20000));
    view.renameField()->setText(name);
    QTest::keyClick(view.renameField(), Qt::Key_Return);
    // The method returns only once no override cursor is set, so the next step does not begin
    // while one is up.
    ASSERT_TRUE(pumpWidgetsUntil([] { return !QGuiApplication::overrideCursor(); }, 20000));
}

// `at` throws std::out_of_range when `i` is past the last root.
FileNode* ShownWindow::root(size_t i) const { return window_->scanControl().effectiveRoots().at(i).get(); }
FileNode* ShownWindow::node(const std::filesystem::path& path) const { return window_->scanControl().node(qPath(path)); }

QImage treemapRedrawnNow(const TreemapCanvasModel& treemap, const Preferences& preferences) {
    const SizeTextFormat format = SizeTextFormat::of(preferences);
    TreemapRenderOptions options;
    // The pixel scale is taken from the shown image so both pictures have the same pixel size.
    options.pixelScale = treemap.image().devicePixelRatio();
    options.metric = treemapMetric(treemap.useAllocatedSize());
    options.byteUnitBase = format.base;
    options.byteSizeDisplayMode = format.mode;
    options.gradientEnabled = preferences.value(PreferenceKeys::tweakGradientEnabled);
    QImage image = renderTreemapImage(treemap.renderedSize(), treemap.layout(), normalizedPaletteRGB(TreemapColorSettings::storedPaletteRGB(preferences)), options).image;
    // Converting to a fixed format lets the result be compared with another image pixel by pixel.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

}  // namespace zelvane::fixtures
