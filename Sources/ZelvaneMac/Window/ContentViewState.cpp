/*
 * Builds and wires the widget-free parts of one main window, each one made after the parts it is
 * handed. The tree retirement comes before the holders of node pointers, the scan controller after
 * everything it observes, and the window controller last. The accessors and the four bundle
 * methods hand out references to these parts, so every bundle lives only as long as this object.
 * Failures of background jobs arrive as events and become the prompts' failure detail. The
 * destructor removes the scan controller, then the live monitor, before Qt deletes the children
 * parented to this object.
 */
#include "ZelvaneMac/Window/ContentViewState.hpp"

#include <cstring>

#include "ZelvaneMac/Core/Support/BackgroundJob.hpp"

#include "ZelvaneMac/Core/Scanning/LiveMonitorController.hpp"
#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Window/Exports/ExportContext.hpp"
#include "ZelvaneMac/Window/FileTypeStatistics.hpp"
#include "ZelvaneMac/Window/FileViewResults.hpp"
#include "ZelvaneMac/Window/HoverPathState.hpp"
#include "ZelvaneMac/Window/LiveUpdates.hpp"
#include "ZelvaneMac/Window/MainWindowController.hpp"
#include "ZelvaneMac/Window/NodeSelection.hpp"
#include "ZelvaneMac/Window/PaneToggles.hpp"
#include "ZelvaneMac/Window/ScanController.hpp"
#include "ZelvaneMac/Window/TreeRetirement.hpp"
#include "ZelvaneMac/Window/TreeViewParts.hpp"
#include "ZelvaneMac/Window/TreemapToggles.hpp"
#include "ZelvaneMac/Window/TreemapZoom.hpp"
#include "ZelvaneMac/Window/ViewCommands.hpp"
#include "ZelvaneMac/Window/VolumeChoice.hpp"
#include "ZelvaneMac/Window/WindowPrompts.hpp"
#include "ZelvaneMac/Window/WindowServices.hpp"

namespace zelvane {

// Members are made in the header's declaration order, not this list's. That order puts retirement_
// before the selections, statistics, zoom and hover state, each of which is handed *retirement_
// here.
ContentViewState::ContentViewState(Preferences& preferences, CLIAutomation::Options cliOptions, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      cliAutomationOptions_(std::move(cliOptions)),
      viewModel_(new ScanViewModel(this)),
      liveMonitor_(std::make_unique<LiveMonitorController>()),
      retirement_(new TreeRetirement(this)),
      treeSelection_(new NodeSelection(*retirement_, this)),
      fileSelection_(new NodeSelection(*retirement_, this)),
      fileTypes_(new FileTypeStatistics(*retirement_, this)),
      treemapZoom_(new TreemapZoom(*retirement_, this)),
      hoverPathState_(new HoverPathState(*retirement_, this)),
      commands_(new ViewCommands(this)),
      fileResults_(new FileViewResults(this)),
      treemapToggles_(new TreemapToggles(preferences, this)),
      panes_(new PaneToggles(preferences, this)),
      prompts_(new WindowPrompts(this)),
      volumeChoice_(new VolumeChoice(this)),
      services_(new WindowServices(this)) {
    // Made in the body rather than the list because it takes references to nearly every part, so
    // all of them must exist first. treeExpansion_ is a plain member and is passed as it stands.
    scanControl_ = new ScanController({.preferences = preferences_,
                                       .viewModel = *viewModel_,
                                       .liveMonitor = *liveMonitor_,
                                       .panes = *panes_,
                                       .treeSelection = *treeSelection_,
                                       .fileSelection = *fileSelection_,
                                       .hoverPathState = *hoverPathState_,
                                       .prompts = *prompts_,
                                       .volumeChoice = *volumeChoice_,
                                       .fileTypes = *fileTypes_,
                                       .commands = *commands_,
                                       .treeExpansion = treeExpansion_,
                                       .retirement = *retirement_},
                                      this);
    // Renames and deletions reach the path under the pointer once the tree took them.
    connect(&scanControl_->liveUpdates(), &LiveUpdates::liveChanges, hoverPathState_, &HoverPathState::nodesChanged);
    // Made last; it takes the view model, volume choice, file types and commands, which all exist
    // by now.
    controller_ = new MainWindowController(preferences_, *viewModel_, *volumeChoice_, *fileTypes_, *commands_, this);
}

bool ContentViewState::event(QEvent* event) {
    // Only JobFailedEvent is taken here; every other event goes to QObject's own handling
    // unchanged.
    if (event->type() != JobFailedEvent::kind()) return QObject::event(event);
    // The failure carries an errno value, which strerror turns into the system's text for the
    // prompts to show.
    prompts_->setJobFailureDetail(QString::fromLocal8Bit(std::strerror(static_cast<JobFailedEvent*>(event)->failure().error)));
    event->accept();
    return true;
}

// The steps run in this order before QObject deletes the children parented to this object, so no
// callback or shown root outlives what it points into.
ContentViewState::~ContentViewState() {
    // The scan control hands the monitor its callbacks and takes them back when it goes.
    delete scanControl_;
    scanControl_ = nullptr;
    // The monitor holds the shown roots; it stops before the scan model lets go of its tree.
    liveMonitor_.reset();
}

// Shared by exportContext, so the commands and the exports see the same three parts.
WindowSelections ContentViewState::selections() const { return {*controller_, *treeSelection_, *fileSelection_}; }

// Every field is a reference into this object or its parts, so the context must not outlive it.
ExportContext ContentViewState::exportContext() const {
    return {.preferences = preferences_,
            .prompts = *prompts_,
            .scans = *scanControl_,
            .selections = selections(),
            .fileTypes = *fileTypes_,
            .treemapToggles = *treemapToggles_,
            .treemapZoom = *treemapZoom_,
            .treeExpansion = treeExpansion_};
}

// Not const, because the Tree View tab is handed treeExpansion_ to change.
TreeViewParts ContentViewState::treeViewParts() {
    return {.preferences = preferences_,
            .cliAutomationOptions = cliAutomationOptions_,
            .viewModel = *viewModel_,
            .scanControl = *scanControl_,
            .liveMonitor = *liveMonitor_,
            .controller = *controller_,
            .volumeChoice = *volumeChoice_,
            .panes = *panes_,
            .treeSelection = *treeSelection_,
            .treeExpansion = treeExpansion_,
            .treemapZoom = *treemapZoom_,
            .treemapToggles = *treemapToggles_,
            .fileTypes = *fileTypes_,
            .hoverPathState = *hoverPathState_,
            .commands = *commands_,
            .retirement = *retirement_};
}

// The parts the window's first appearance needs, including the command-line options it may act on.
WindowStartup::Parts ContentViewState::startupParts() const {
    return {.preferences = preferences_,
            .cliAutomationOptions = cliAutomationOptions_,
            .prompts = *prompts_,
            .panes = *panes_,
            .viewModel = *viewModel_,
            .volumeChoice = *volumeChoice_,
            .scans = *scanControl_};
}

}  // namespace zelvane
