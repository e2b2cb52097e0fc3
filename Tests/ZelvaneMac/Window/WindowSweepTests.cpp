// The window's background work with every allocation of it failed in turn (its GUI thread left
// out: Qt's own code there is not made to survive it), on a real scanned folder and a real
// imported file: the exports written in the background (a selection of many rows as CSV, a
// file-type table of hundreds of types, the treemap picture), the clipboard listing and the
// filtered copy of a large tree. Each run writes the clean run's file, or leaves the earlier
// file and says in the export's alert "Cannot allocate memory"; the filtered copy is the clean
// one, or the window shows the scanned tree and says "Couldn't Update the Window" with the reason.

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "AllocationFailures.hpp"
#include "FailureSweeps.hpp"
#include "QtWidgetTestApp.hpp"
#include "TestTrees.hpp"
#include "ZelvaneMac/Core/Scanning/ScanViewModel.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Core/Support/BackgroundJob.hpp"
#include "ZelvaneMac/Window/ContentViewState.hpp"
#include "ZelvaneMac/Window/FileTypeStatistics.hpp"
#include "ZelvaneMac/Window/Exports/ClipboardSummary.hpp"
#include "ZelvaneMac/Window/Exports/ExportContext.hpp"
#include "ZelvaneMac/Window/Exports/WindowExports.hpp"
#include "ZelvaneMac/Window/Exports/WindowImageExport.hpp"
#include "ZelvaneMac/Window/NodeSelection.hpp"
#include "ZelvaneMac/Window/PaneToggles.hpp"
#include "ZelvaneMac/Window/ScanController.hpp"
#include "ZelvaneMac/Window/TreemapToggles.hpp"
#include "ZelvaneMac/Window/WindowPrompts.hpp"

namespace zelvane {
namespace {

using fixtures::TempDir;
using testsupport::JobRun;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

const QString kNoMemory = QString::fromLocal8Bit(std::strerror(ENOMEM));

// Every job posted before has ended and its ending has run on the GUI thread: the pool has one
// thread (OneProcessor), which takes its jobs in the order posted, and the marker's ending comes
// after theirs.
bool poolSettled() {
    bool marked = false;
    QObject marker;
    runInBackground(&marker, [] { return 0; }, [&](int) { marked = true; },
                    JobEnds{[&] { marked = true; }, [&](JobFailure) { marked = true; }});
    return pumpWidgetsUntil([&] { return marked; });
}

// A window of its own, on one processor (set before the pool is made), that scanned or imported
// `source`.
struct SweptWindow {
    testsupport::OneProcessor one;
    bool app = (qtWidgetApp(), true);
    TempDir out;
    Preferences prefs{QString::fromStdString((out / "prefs.plist").string())};
    ContentViewState state{prefs, {}};

    bool shows(const fs::path& source, bool import) {
        const QString path = QString::fromStdString(source.string());
        if (import) {
            state.scanControl().importChosenCSV(path);
        } else {
            state.viewModel().selectRoot(path, path);
            state.scanControl().startScan();
        }
        return pumpWidgetsUntil([&] {
                   return state.viewModel().scanState().tag() == ScanState::Tag::completed &&
                          !state.scanControl().effectiveRoots().empty() && state.scanControl().colorRankReady();
               }) &&
               poolSettled();
    }
    QString exportError() const { return state.prompts().csvExportErrorDetail().value_or(QString()); }
};

// 24 folders of 50 files, of 300 extensions in all, two files hard-linked across folders.
void writeManyTypes(const fs::path& root) {
    for (int d = 0; d < 24; ++d)
        for (int f = 0; f < 50; ++f)
            writeFile(root / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".e" + std::to_string((d * 50 + f) % 300)),
                      int64_t(10 * f + d));
    writeFile(root / "d0/shared.bin", 20000);
    fs::create_hard_link(root / "d0/shared.bin", root / "d7/shared again.bin");
}

// An export written in the background: the run starts it and waits for what it leaves, the file
// in place or the alert's text; a failed run must leave the earlier file and nothing beside it.
void sweepAnExport(SweptWindow& w, const std::string& what, const fs::path& target,
                   const std::function<void()>& start, const QString& failurePrefix, uint64_t mostRuns = 0) {
    const std::string earlier = "an earlier export\n";
    const testsupport::ThreadLeftOut guiThread;
    testsupport::sweepAllocationFailures(
        what,
        [&]() -> JobRun {
            start();
            const bool ended = pumpWidgetsUntil([&] { return !w.exportError().isEmpty() || readFile(target) != earlier; });
            testsupport::jobEnded();
            EXPECT_TRUE(ended) << "the export never ended";
            EXPECT_TRUE(poolSettled());
            const std::string written = readFile(target);
            if (!w.exportError().isEmpty()) {
                EXPECT_EQ(w.exportError(), failurePrefix + kNoMemory);
                EXPECT_EQ(written, earlier) << "a failed export replaced the earlier file";
                return std::nullopt;
            }
            return written;
        },
        testsupport::SweepOptions{mostRuns,
                                  [&] {
                                      EXPECT_EQ(testsupport::namesIn(target.parent_path()),
                                                std::vector<std::string>{target.filename().string()})
                                          << "a file was left beside the export";
                                  },
                                  [&] {
                                      w.state.prompts().setCsvExportErrorDetail(std::nullopt);
                                      writeFile(target, earlier);
                                  }});
}

TEST(WindowSweeps, TheWindowsExportsInTheBackgroundWriteTheCleanFileOrLeaveTheEarlierOneAndSayWhy) {
    TempDir tree;
    writeManyTypes(tree.path());
    SweptWindow w;
    ASSERT_TRUE(w.shows(tree.path(), false));
    TempDir files;

    // Every file of the tree selected: more rows than are listed and written at once.
    NodeSet all;
    for (FileNode* n : testsupport::preOrder(w.state.scanControl().effectiveRoots().at(0).get()))
        if (!n->isDir()) all.insert(n);
    ASSERT_GT(size_t(all.size()), kSelectionListedInPlace);
    w.state.treeSelection().set(all);
    ExportSourceSelection selected(ExportSource::treeView, true, CSVFileFormat::csv);
    ASSERT_TRUE(selected.selectedOnly());
    sweepAnExport(
        w, "the window's CSV export of a selection", files / "selection.csv",
        [&] { completeCSVExport(w.state.exportContext(), selected, QString::fromStdString((files / "selection.csv").string())); },
        QStringLiteral("Couldn't write the CSV file: "));
    fs::remove(files / "selection.csv");

    ASSERT_GT(w.state.fileTypes().extensionStats().size(), kFileTypesWrittenInPlace);
    sweepAnExport(
        w, "the window's file-type CSV", files / "types.csv",
        [&] { completeFileTypesExport(w.state.exportContext(), QString::fromStdString((files / "types.csv").string())); },
        QStringLiteral("Couldn't write the CSV file: "));
    fs::remove(files / "types.csv");

    // Without names: the font engines Qt loads on a thread of the pool to draw them are kept in
    // that thread's storage, which Qt never gives back for a thread it did not start (the
    // sanitizers' build reports them as leaked when the program ends).
    w.state.treemapToggles().setShowTreemapFilenames(false);
    sweepAnExport(
        w, "the window's treemap picture", files / "map.png",
        [&] {
            completeTreemapImageExport(w.state.exportContext(), false, QString::fromStdString((files / "map.png").string()),
                                       TreemapExportSize{640, 400});
        },
        QStringLiteral("Couldn't write the PNG file: "));
}

// The listing a long selection's "Copy File and Size Info to Clipboard" makes in the background.
TEST(WindowSweeps, TheClipboardListingIsTheCleanOneOrFailsWhole) {
    TempDir tree;
    writeManyTypes(tree.path());
    SweptWindow w;
    ASSERT_TRUE(w.shows(tree.path(), false));
    NodeSet all;
    for (FileNode* n : testsupport::preOrder(w.state.scanControl().effectiveRoots().at(0).get())) all.insert(n);
    w.state.treeSelection().set(all);
    const ClipboardSummaryInput input = clipboardSummaryInput(w.state.exportContext());
    ASSERT_GT(clipboardSummaryRowBound(input), kRowsListedInPlace);
    testsupport::sweepAllocationFailures("the clipboard listing", [&]() -> JobRun {
        QString text;
        try {
            text = clipboardSummaryText(input);
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
        testsupport::jobEnded();
        return text.toStdString();
    });
}

// A filter applied to a tree of more entries than are copied at once: the copy is made in the
// background. Each run copies 101,000 entries: in the sanitizers' build one case in a few is run.
TEST(WindowSweeps, AFilteredCopyIsTheCleanOneOrTheWindowShowsTheScannedTreeAndSaysWhy) {
    TempDir files;
    fixtures::writeWideExport(files / "wide.csv", 101, 1000);
    SweptWindow w;
    ASSERT_TRUE(w.shows(files / "wide.csv", true));
    const std::vector<RootRef> imported = w.state.scanControl().effectiveRoots();
    w.state.panes().setShowFilterPanel(true);
    const auto applyTexts = [&](const QString& include, const QString& exclude) {
        w.prefs.set(PreferenceKeys::includeFilterText, include);
        w.prefs.set(PreferenceKeys::excludeFilterText, exclude);
        w.state.scanControl().applyFilters();
    };
    const auto shown = [&] { return w.state.scanControl().effectiveRoots(); };
    const testsupport::ThreadLeftOut guiThread;
    testsupport::sweepAllocationFailures(
        "the window's filtered copy",
        [&]() -> JobRun {
            applyTexts(QStringLiteral("n0001*|f00*"), QStringLiteral("f003"));
            const bool ended = pumpWidgetsUntil([&] {
                return w.state.prompts().jobFailureDetail().has_value() ||
                       (shown() != imported && w.state.scanControl().colorRankReady());
            });
            testsupport::jobEnded();
            EXPECT_TRUE(ended) << "the copy never came";
            EXPECT_TRUE(poolSettled());
            // The copy failed (the imported tree is shown again), or the work that follows a
            // new tree (its file types) did.
            if (w.state.prompts().jobFailureDetail()) {
                EXPECT_EQ(*w.state.prompts().jobFailureDetail(), kNoMemory);
                return std::nullopt;
            }
            return testsupport::describeTrees(shown());
        },
        testsupport::SweepOptions{
            testsupport::inSanitizerBuilds(30), {}, [&] {
                w.state.prompts().setJobFailureDetail(std::nullopt);
                applyTexts({}, {});
                ASSERT_TRUE(pumpWidgetsUntil([&] { return shown() == imported; }));
                ASSERT_TRUE(poolSettled());
            }});
}

}  // namespace
}  // namespace zelvane
