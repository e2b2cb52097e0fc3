/*
 * Builds one main window around a `ContentViewState` that holds its parts, puts `ContentView` in
 * the middle and wires up the sheets, menus, startup steps, volume watching and frame keeping in
 * the constructor. The constructor's order matters. `state_` and `controller_` come from the
 * initializer list, and `startup_` is made before anything that calls it. The frame keeper is made
 * last, so the move and resize handlers check it for null. `setVisible` restores the stored frame
 * before the first show and then follows screen changes, and `showEvent` queues the startup
 * appearance. Close and destruction both flush the frame keeper; the accessors forward to
 * `state_`.
 */
#include "ZelvaneMac/Widgets/MainWindow/MainWindow.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "ZelvaneMac/Core/Support/BackgroundJob.hpp"
#include "ZelvaneMac/Widgets/Dialogs/RelaunchAlerts.hpp"
#include "ZelvaneMac/Widgets/MainWindow/ContentView.hpp"
#include "ZelvaneMac/Window/ContentViewState.hpp"
#include "ZelvaneMac/Window/Exports/ExportContext.hpp"
#include "ZelvaneMac/Window/MainWindowController.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Sheets/ScanSheets.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Menus/MenuBar.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Menus/WindowCommands.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Sheets/WindowSheets.hpp"
#include "ZelvaneMac/Widgets/MainWindow/TopBar/TopBar.hpp"
#include "ZelvaneMac/Services/PortableMode.hpp"
#include "ZelvaneMac/Window/PaneToggles.hpp"
#include "ZelvaneMac/Window/TreeExpansion.hpp"
#include "ZelvaneMac/Window/LiveUpdates.hpp"
#include "ZelvaneMac/Window/ScanController.hpp"
#include "ZelvaneMac/Window/VolumeChoice.hpp"
#include "ZelvaneMac/Window/WindowServices.hpp"
#include "ZelvaneMac/Window/VolumeListWatcher.hpp"
#include "ZelvaneMac/Window/VolumePicker.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Window/WindowFrameKeeper.hpp"
#include "ZelvaneMac/Window/WindowStartup.hpp"

namespace zelvane {

MainWindow::MainWindow(Preferences& preferences, CLIAutomation::Options cliOptions, QWidget* parent)
    : QMainWindow(parent),
      state_(new ContentViewState(preferences, std::move(cliOptions), this)),
      controller_(&state_->controller()) {
    // Closing the window deletes it, so the destructor runs and the children parented to `this`,
    // `state_` among them, go with it.
    setAttribute(Qt::WA_DeleteOnClose);
    // No icon of its own: the window shows the application's, which carries the administrator
    // badge in an elevated run.
    state_->panes().setAwaitsWindowFrameRestore(true);
    // The panes have just been told that a frame restore is pending; that holds until the keeper
    // emits `restoreDidComplete`, wired at the end of the constructor.
    contentView_ = new ContentView(*state_, this);
    setCentralWidget(contentView_);
    setWindowTitle(controller_->windowTitle());
    // The ideal size, as far as the screen allows; the remembered frame, when there is one, is
    // applied over it.
    QSize size = sizeHint();
    // Example: a 1280 x 720 available area cuts the 1436 x 758 hint to 1280 x 720; expandedTo then
    // raises any side below minimumSizeHint, so the minimum wins over a smaller screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size()).expandedTo(minimumSizeHint());
    resize(size);
    // The title keeps following the controller after this first setting.
    connect(controller_, &MainWindowController::windowTitleChanged, this, &QWidget::setWindowTitle);

    sheets_ = new WindowSheets(state_->prompts(), this);
    // Accepting the colour sheet asks the controller to recompute its colour rank.
    bindStandardSheets(*sheets_, preferences, [this] { controller_->recomputeColorRank(); });
    // The portable test runs when the full disk access prompt is made; no portable-mode service
    // counts as not portable.
    bindScanSheets(*sheets_, state_->volumeChoice(), preferences, state_->scanControl(), state_->viewModel(), [this] {
        const PortableMode* mode = state_->services().portableMode();
        return mode && mode->isActive();
    });
    bindServiceSheets(*sheets_, preferences, state_->services());
    // `MenuBar` gets the whole window and is a friend, so its commands reach `state()` directly.
    menus_ = new MenuBar(*this);
    // This creates `startup_`, which the volume and activation handlers below and `showEvent`
    // dereference, so it must come before them.
    setStartupHooks(systemWindowStartupHooks());
    volumeWatcher_ = new VolumeListWatcher(this);
    // A mount change goes first to the startup steps, then to live updates.
    connect(volumeWatcher_, &VolumeListWatcher::volumesChanged, this, [this] {
        startup_->handleVolumesChanged();
        state_->scanControl().liveUpdates().mountsChanged();
    });
    // Only becoming active matters; going inactive or hidden is ignored.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) startup_->handleApplicationActivated();
    });
    // Parented to the window, the relaunch alerts live as long as it; the two reset asks are
    // routed to them through `bindAsked`.
    auto* relaunchAlerts = new RelaunchAlerts(state_->prompts(), preferences, this);
    sheets_->bindAsked(AskedSheet::resetSettings, [relaunchAlerts] { relaunchAlerts->confirmResetSettings(); });
    sheets_->bindAsked(AskedSheet::resetPermissions, [relaunchAlerts] { relaunchAlerts->confirmResetPermissions(); });
    // `sheets_` is the connection context, so these connections end when the sheets object is
    // destroyed.
    connect(contentView_->topBar(), &TopBar::accessDeniedFoldersAsked, sheets_,
            [this] { sheets_->present(AskedSheet::accessDeniedFolders); });
    connect(contentView_->topBar(), &TopBar::foldersNotReadAsked, sheets_,
            [this] { sheets_->present(AskedSheet::foldersNotRead); });

    // The keeper sees the screens and the window only through these closures.
    WindowFrameKeeper::Hooks frameHooks;
    frameHooks.screens = [] {
        std::vector<ScreenArea> areas;
        for (const QScreen* s : QGuiApplication::screens())
            areas.push_back({s->geometry(), s->availableGeometry(), s->devicePixelRatio()});
        return areas;
    };
    frameHooks.windowScreen = [this]() -> std::optional<ScreenArea> {
        const QScreen* s = screen();
        if (!s) return std::nullopt;
        return ScreenArea{s->geometry(), s->availableGeometry(), s->devicePixelRatio()};
    };
    // The place is the outer frame's corner (title bar included), the size the content's: what
    // move() and resize() take, so a stored frame comes back exactly, title bar on the screen.
    frameHooks.frame = [this] { return QRect(pos(), this->size()); };
    // In each dimension the larger of the layout's minimum and any explicit minimum size.
    frameHooks.minimumSize = [this] { return minimumSizeHint().expandedTo(minimumSize()); };
    // Size is applied before the position, following the pos/size split described in the comment
    // above.
    frameHooks.setFrame = [this](const QRect& r) {
        resize(r.size());
        move(r.topLeft());
    };
    // For a size-only change the position is left where it is.
    frameHooks.setSize = [this](QSize s) { resize(s); };
    frameKeeper_ = new WindowFrameKeeper(preferences, std::move(frameHooks), this);
    // `state_` is the context here, so the slot cannot run once the state is gone.
    connect(frameKeeper_, &WindowFrameKeeper::restoreDidComplete, state_,
            [this] { state_->panes().setAwaitsWindowFrameRestore(false); });
}

// The restore runs at most once, on the first showing before `hasRestored` turns true.
void MainWindow::setVisible(bool visible) {
    // The frame is set before the window first appears, so the desktop places it there and the
    // panes are laid out once at their real size.
    if (visible && !frameKeeper_->hasRestored()) frameKeeper_->restore();
    QMainWindow::setVisible(visible);
    // `windowHandle` can be null until the window is created; `screenWatched_` keeps later
    // hide/show cycles from connecting `screenChanged` again.
    if (visible && !screenWatched_ && windowHandle()) {
        screenWatched_ = true;
        connect(windowHandle(), &QWindow::screenChanged, frameKeeper_, &WindowFrameKeeper::screenChanged);
    }
}

bool MainWindow::event(QEvent* event) {
    // A `JobFailedEvent` sent or posted to the window is handed on synchronously to `state_`, and
    // its result is returned. Every other event takes the normal path.
    if (event->type() == JobFailedEvent::kind()) return QCoreApplication::sendEvent(state_, event);
    return QMainWindow::event(event);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Every move, and every resize below, reports the frame; the null check covers any event that
    // arrives before the keeper exists.
    if (frameKeeper_) frameKeeper_->frameChanged();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (frameKeeper_) frameKeeper_->frameChanged();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The latest frame is written out before the window closes, and then, with `WA_DeleteOnClose`,
    // is deleted.
    frameKeeper_->flush();
    QMainWindow::closeEvent(event);
}

void MainWindow::setStartupHooks(WindowStartupHooks hooks) {
    // Only hooks left empty get these defaults; hooks the caller filled are kept.
    if (!hooks.restoreStoredTab) hooks.restoreStoredTab = [this] { controller_->restoreStoredTab(); };
    if (!hooks.hideAllWindows)
        hooks.hideAllWindows = [] {
            // Hides every top-level `MainWindow`, not other top-level widgets.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<MainWindow*>(w)) w->hide();
        };
    // On the first call `startup_` is still null and the delete does nothing; a later call
    // replaces the earlier startup.
    delete startup_;
    startup_ = new WindowStartup(state_->startupParts(), std::move(hooks), this);
}

void MainWindow::showEvent(QShowEvent* event) {
    // The zero-delay timer runs the appearance after the show has finished; `hasRun` keeps later
    // shows from queuing it again.
    QMainWindow::showEvent(event);
    // Once the window is on screen, so that its prompts have a window to sit on.
    if (!startup_->hasRun()) QTimer::singleShot(0, this, [this] { startup_->runAppearance(); });
}

// The widgets go first: they observe the state, which must outlive them.
MainWindow::~MainWindow() {
    // Flushes again for a window destroyed without going through `closeEvent`.
    frameKeeper_->flush();
    // `takeCentralWidget` detaches `ContentView` so it is deleted here, in the destructor body,
    // ahead of the child cleanup that removes `state_`.
    delete takeCentralWidget();
}

// The preferred size; the constructor bounds it by the primary screen.
QSize MainWindow::sizeHint() const { return {1436, 758}; }

// Each accessor returns the part owned by `state_`, which lives as long as the window.
Preferences& MainWindow::preferences() const { return state_->preferences(); }
ScanViewModel& MainWindow::viewModel() const { return state_->viewModel(); }
ScanController& MainWindow::scanControl() const { return state_->scanControl(); }
LiveMonitorController& MainWindow::liveMonitor() const { return state_->liveMonitor(); }
NodeSelection& MainWindow::treeSelection() const { return state_->treeSelection(); }
NodeSelection& MainWindow::fileSelection() const { return state_->fileSelection(); }
WindowPrompts& MainWindow::prompts() const { return state_->prompts(); }
PaneToggles& MainWindow::panes() const { return state_->panes(); }
FileViewResults& MainWindow::fileResults() const { return state_->fileResults(); }
TreemapZoom& MainWindow::treemapZoom() const { return state_->treemapZoom(); }
TreemapToggles& MainWindow::treemapToggles() const { return state_->treemapToggles(); }
FileTypeStatistics& MainWindow::fileTypes() const { return state_->fileTypes(); }
ViewCommands& MainWindow::commands() const { return state_->commands(); }
HoverPathState& MainWindow::hoverPathState() const { return state_->hoverPathState(); }
TreeExpansion& MainWindow::treeExpansion() const { return state_->treeExpansion(); }
VolumeChoice& MainWindow::volumeChoice() const { return state_->volumeChoice(); }
WindowServices& MainWindow::services() const { return state_->services(); }
// These two are built and returned by value on each call.
WindowSelections MainWindow::selections() const { return state_->selections(); }
ExportContext MainWindow::exportContext() const { return state_->exportContext(); }

}  // namespace zelvane
