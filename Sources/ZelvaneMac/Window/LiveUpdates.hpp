#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "Platform/MountTable.hpp"
#include "ScanEngine/Tree/FileNode.hpp"
#include "ZelvaneMac/Core/Support/FileSystemProbes.hpp"
#include "ZelvaneMac/Core/Settings/SettingsWatcher.hpp"
#include "ZelvaneMac/Window/KeptTrees.hpp"

namespace zelvane {

class LiveMonitorController;
class Preferences;
class ScanViewModel;
class ExtensionStatsJob;
class ScanController;

// Keeps the live monitor on the trees a window scanned, as far as the monitoring preference
// allows, and hands on what it reports: the nodes it changed, once the tree took them, to the
// views; the volume's free space and the per-type totals are then brought up to date.
//
// The monitor watches the scanned trees whichever the window shows; the filter panel's copy is
// kept in step with them, so a deletion seen or made while either is shown is marked in both. A
// tree imported from a CSV/TSV file is never watched: nothing says it matches the disk.
//
// A scanned root whose folders would take more of the user's inotify watches than the program may
// hold is not watched at all (`unwatchedRoots`), which the window says in place of missed
// changes: nothing was missed, the root is simply not followed.
//
// When the monitor says that it missed changes (its event queue overflowed, or descriptors ran
// out) the shown result is no longer known to match the disk: `resultIsStale` turns true until
// the next scan or import starts, and the window says so rather than go on as if it were live.
// So too when something is mounted or unmounted at or below a watched root: inotify tells of
// neither, and the tree then shows what the disk there no longer holds. Where a root leads (through
// symbolic links) is asked in the background, as its mount may not answer; a change of the mounts
// before that answer is judged once it comes.
//
// Main thread only.
class LiveUpdates final : public QObject {
    Q_OBJECT
public:
    LiveUpdates(LiveMonitorController& liveMonitor, Preferences& preferences, ScanViewModel& viewModel,
                const ScanController& scans, ExtensionStatsJob& stats, QObject* parent = nullptr);

    // The shown roots changed: the scanned trees are watched (unless imported), every held tree
    // is kept in step.
    void watchShown();
    // A picker or sheet that stopped monitoring closed without a new choice.
    void resume();
    // A scan is starting, or a sheet that may stay open a while is opening.
    void pause();
    // A scan is running: what was missed belonged to the result it replaces.
    void clearStale() {
        mountsWhenWatched_.reset();
        judgeMountsWhenResolved_ = false;
        setResultIsStale(false);
    }
    bool resultIsStale() const { return resultIsStale_; }
    // The scanned roots left unwatched for want of inotify watches, and how many roots the
    // monitor was asked to watch.
    const std::vector<std::string>& unwatchedRoots() const;
    size_t watchedRootCount() const;
    // The mount table changed (the window's volume watcher said so).
    void mountsChanged();

signals:
    // Nodes the live monitor changed (their sizes, names or deletion), after the tree took them.
    void liveChanges(const zelvane::NodeList& changed);
    void resultIsStaleChanged(bool stale);
    void unwatchedRootsChanged();

private:
    void watchScanned();
    bool mayWatch(const std::vector<RootRef>& roots) const;
    void take(const std::vector<FileNode*>& changed);
    void setResultIsStale(bool stale);
    // Asks, once per set of scanned roots, where they lead.
    void resolveScanRoots();
    // Where the scanned roots lead, once known.
    const std::vector<std::string>* resolvedScanRoots() const;

    LiveMonitorController& liveMonitor_;
    ScanViewModel& viewModel_;
    const ScanController& scans_;
    ExtensionStatsJob& stats_;
    SettingsWatcher<PreferenceValue<PreferenceKeys::monitorFileSystemForChanges>> monitoring_;
    bool resultIsStale_ = false;
    // The mounts when the scanned roots were first watched; none before then, and none again
    // from the start of the next scan.
    std::optional<MountTable> mountsWhenWatched_;
    // The mounts changed before the roots were resolved.
    bool judgeMountsWhenResolved_ = false;
    struct ResolvedRoots {
        std::vector<std::string> roots;  // as scanned
        std::optional<std::vector<std::string>> real;
    };
    ResolvedRoots resolved_;
    // Last, so that it goes first: its answer reaches this object only while all of it exists.
    FileSystemProbes probes_{this};
};

}  // namespace zelvane
