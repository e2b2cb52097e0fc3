// The engine's jobs with every allocation failed in turn and every thread start refused in turn,
// on a real folder of more than 800 folders with hard links in several of them: each run ends
// with its documented failure (std::bad_alloc thrown, or the ENOMEM error the call returns) or
// with exactly the result of a clean run, holds no descriptor or budget slot afterwards, and
// leaves nothing changed that the next run would see.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AllocationFailures.hpp"
#include "FailureSweeps.hpp"
#include "FileContents.hpp"
#include "Platform/JobRunner.hpp"
#include "ScanEngine/Filter/Filters.hpp"
#include "ScanEngine/Interchange/CSVExporter.hpp"
#include "ScanEngine/Interchange/CSVImporter.hpp"
#include "ScanEngine/Scan/FdBudget.hpp"
#include "ScanEngine/Scan/ParallelTreeScan.hpp"
#include "ScanEngine/Scan/TreeScan.hpp"
#include "ScanEngine/Tree/TreeSort.hpp"
#include "TestTree.hpp"
#include "TreeBuilder.hpp"

namespace zelvane {
namespace {

using test::TempTree;
using testsupport::describeTrees;
using testsupport::JobRun;
using testsupport::OneProcessor;

// `tops` folders of `subs` subfolders each (30 of 28 make 870 folders), two files in each
// subfolder; a file with data hard-linked from four folders of three top folders, a pair linked
// inside one folder, a hidden file, an empty folder and a chain ten folders deep.
void buildSweepTree(const TempTree& t, int tops = 30, int subs = 28) {
    const auto sub = [](int d, int s) { return test::numbered("d", d) + "/" + test::numbered("s", s); };
    for (int d = 0; d < tops; ++d)
        for (int s = 0; s < subs; ++s) {
            t.dir(sub(d, s));
            t.file(sub(d, s) + "/" + test::numbered("f", s), int64_t(d) * 1000 + s);
            t.file(sub(d, s) + "/" + test::numbered("notes-", d) + ".txt", s * 17);
        }
    testsupport::writeFile(t.at(sub(0, 0) + "/original.bin"), 20000);
    t.hardlink(sub(0, 0) + "/original.bin", sub(1, 2) + "/second link.bin");
    t.hardlink(sub(0, 0) + "/original.bin", sub(2, 1) + "/third link.bin");
    t.hardlink(sub(0, 0) + "/original.bin", sub(tops - 1, subs - 1) + "/fourth link.bin");
    testsupport::writeFile(t.at(sub(1, 0) + "/pair.dat"), 9000);
    t.hardlink(sub(1, 0) + "/pair.dat", sub(1, 0) + "/pair again.dat");
    testsupport::writeFile(t.at("d0/.hidden"), 5000);
    t.dir("empty");
    std::string chain = "chain";
    for (int i = 0; i < 10; ++i) chain += "/level";
    t.dir(chain);
    t.file(chain + "/bottom.txt", 42);
}

// What a run may not leave behind: a descriptor, a slot of the descriptor budget. A scan that
// stops lets the descriptors its stack still held be closed by a thread it does not wait for (they
// may be on a mount that stopped answering): what that thread holds counts once it has ended.
struct Leftovers {
    int descriptors = test::openDescriptorCount();
    int budget = (fdBudget().fitToLimit(), fdBudget().available());
    size_t abandoned = abandonedJobsRunning();
    void check() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (abandonedJobsRunning() > abandoned && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(abandonedJobsRunning(), abandoned) << "a thread the scan let go never ended";
        EXPECT_EQ(test::openDescriptorCount(), descriptors) << "a descriptor was left open";
        EXPECT_EQ(fdBudget().available(), budget) << "a slot of the descriptor budget was not given back";
    }
};

ParallelScanOptions scanOptions(int workers) {
    ParallelScanOptions o;
    o.workerCount = workers;
    return o;
}

// With several workers, which link of a file counts its blocks is the first one met.
JobRun scanRun(const std::string& root, int workers) {
    std::vector<RootRef> roots;
    try {
        roots = parallelScanToTree({root}, scanOptions(workers));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    testsupport::jobEnded();
    return describeTrees(roots, workers == 1);
}

TEST(EngineSweeps, AScanWithHardLinksAndOver800FoldersFailsWholeOrGivesTheSameTree) {
    TempTree t;
    buildSweepTree(t);
    const Leftovers before;
    {
        const OneProcessor one;
        const auto counts = testsupport::sweepAllocationFailures(
            "the scan (one worker)", [&] { return scanRun(t.path(), 1); }, testsupport::checkedRuns([&] { before.check(); }));
        EXPECT_GT(counts.failures, 0u);
    }
    testsupport::sweepThreadRefusals("the scan (six workers)", [&] { return scanRun(t.path(), 6); },
                                     testsupport::checkedRuns([&] { before.check(); }));
}

// The import reads a file of one window in place; the thread refusals read one of many windows,
// a window of 64 KiB each, beside the linking thread.
TEST(EngineSweeps, AnImportFailsWithENOMEMOrGivesTheSameTree) {
    TempTree t;
    buildSweepTree(t);
    testsupport::TempFolder out;
    const std::string csv = out / "tree.csv";
    {
        const auto roots = parallelScanToTree({t.path()}, scanOptions(2));
        CSVExportOptions options{.exportFiles = true, .exportFolders = true, .exportFileID = false, .exportDates = false,
                                 .exportFolderSizes = false, .splitFilename = false, .exportDriveCapacity = true,
                                 .exportPercentOfParent = false, .maxDepth = 0, .useTabDelimiter = false, .useUTC = false};
        ASSERT_FALSE(exportToCSV(roots, options, false, [](const FileNode&) { return VolumeCapacity{1000, 400, 100}; },
                                 csv));
    }
    const std::string data = testsupport::readFile(csv);
    ASSERT_GT(data.size(), 64u << 10);
    const auto describe = [](const CSVImportOutcome& o) -> JobRun {
        testsupport::jobEnded();
        if (o.error) {
            EXPECT_EQ(o.error->kind, CSVImportError::Kind::couldNotReadFile);
            EXPECT_EQ(o.error->underlyingErrno, ENOMEM);
            return std::nullopt;
        }
        return describeTrees(o.result.roots) + "left out " + std::to_string(o.result.rowsLeftOut) + ", repeated " +
               std::to_string(o.result.repeatedRows) + ", cancelled " + std::to_string(o.result.wasCancelled) +
               ", cut " + std::to_string(o.result.endedInsideRow) + ", capacity " +
               std::to_string(o.result.driveCapacity.total.value_or(-1)) + " " +
               std::to_string(o.result.driveCapacity.available.value_or(-1));
    };
    const Leftovers before;
    {
        const OneProcessor one;
        testsupport::sweepAllocationFailures("the import of a file", [&] { return describe(importFromCSV(csv)); },
                                             testsupport::checkedRuns([&] { before.check(); }));
    }
    testsupport::sweepThreadRefusals(
        "the import in windows of 64 KiB (four workers)",
        [&] { return describe(importFromCSVData(data, ',', {}, {}, 4, 64 << 10)); },
        testsupport::checkedRuns([&] { before.check(); }));
}

// The filtered copy reads its source and never changes it, however the copy ends.
TEST(EngineSweeps, AFilteredCopyFailsWholeOrGivesTheSameCopyAndLeavesItsSourceAsItWas) {
    TempTree t;
    buildSweepTree(t, 4, 8);
    const auto roots = parallelScanToTree({t.path()}, scanOptions(2));
    const std::string source = describeTrees(roots);
    bool includePath = true, excludePath = true;
    const DecodedFilter include = decodeFilterText(std::string_view("*.bin|*.txt|s1*|S>100"), includePath);
    const DecodedFilter exclude = decodeFilterText(std::string_view("d2*|fourth"), excludePath);
    FilteredTreeOptions options;
    options.includeFilters = &include;
    options.includeFullpath = includePath;
    options.excludeFilters = &exclude;
    options.excludeFullpath = excludePath;
    const OneProcessor one;
    testsupport::sweepAllocationFailures(
        "the filtered copy",
        [&]() -> JobRun {
            RootRef copy;
            try {
                copy = loadFilteredTree(*roots[0], options);
            } catch (const std::bad_alloc&) {
                return std::nullopt;
            }
            testsupport::jobEnded();
            return describeTrees(std::span(&copy, 1));
        },
        testsupport::checkedRuns([&] { EXPECT_EQ(describeTrees(roots), source) << "the source tree changed"; }));
}

// The export mode sorts the tree in place before it writes it: a sort that fails leaves every
// folder with the children it had (in an order between the two), and sorting again gives the
// sorted tree. Every run starts from one order: names are unique in a folder, so a sort by name
// and then a stable one by date give the same order from any other.
TEST(EngineSweeps, ASortThatFailsLeavesEveryChildInItsFolder) {
    TempTree t;
    buildSweepTree(t, 4, 8);
    const auto roots = parallelScanToTree({t.path()}, scanOptions(2));
    const auto membersOf = [&] {
        std::vector<std::string> out;
        for (FileNode* n : testsupport::preOrder(roots[0].get())) {
            std::vector<std::string> names;
            for (const FileNode* c : n->children()) names.push_back(c->nameBytes());
            std::sort(names.begin(), names.end());
            std::string line = n->pathBytes() + ":";
            for (const std::string& name : names) line += " " + name;
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto members = membersOf();
    const OneProcessor one;
    for (TreeSortKey key : {TreeSortKey::name, TreeSortKey::size}) {
        testsupport::sweepAllocationFailures(
            key == TreeSortKey::name ? "the sort by name" : "the sort by size",
            [&]() -> JobRun {
                try {
                    sortTree(roots, key);
                } catch (const std::bad_alloc&) {
                    return std::nullopt;
                }
                testsupport::jobEnded();
                return describeTrees(roots);
            },
            testsupport::checkedRuns([&] { EXPECT_EQ(membersOf(), members) << "a folder lost or gained children"; },
                                     [&] {
                                         sortTree(roots, TreeSortKey::name);
                                         sortTree(roots, TreeSortKey::modifiedDate);
                                     }));
    }
}

// Written beside the target and renamed over it only when complete: a failed export leaves the
// earlier file as it was and nothing else in its folder.
TEST(EngineSweeps, AnExportFailsLeavingTheEarlierFileOrWritesTheSameBytes) {
    TempTree t;
    buildSweepTree(t, 4, 8);
    const auto roots = parallelScanToTree({t.path()}, scanOptions(2));
    testsupport::TempFolder out;
    const OneProcessor one;
    for (const bool tabs : {false, true}) {
        const std::string target = out / (tabs ? "tree.tsv" : "tree.csv");
        const std::string earlier = "an earlier export\n";
        testsupport::writeFile(target, earlier);
        const CSVExportOptions options{.exportFiles = true, .exportFolders = true, .exportFileID = true,
                                       .exportDates = true, .exportFolderSizes = true, .splitFilename = tabs,
                                       .exportDriveCapacity = true, .exportPercentOfParent = true, .maxDepth = 0,
                                       .useTabDelimiter = tabs, .useUTC = true};
        const auto names = testsupport::namesIn(out.path());
        testsupport::sweepAllocationFailures(
            tabs ? "the TSV export" : "the CSV export",
            [&]() -> JobRun {
                std::optional<CSVExportError> error;
                try {
                    error = exportToCSV(roots, options, false,
                                        [](const FileNode&) { return VolumeCapacity{1000, 400, 100}; }, target);
                } catch (const std::bad_alloc&) {
                    error = CSVExportError{CSVExportError::Kind::couldNotCreateFile, ENOMEM};
                }
                testsupport::jobEnded();
                std::string written = testsupport::readFile(target);
                testsupport::writeFile(target, earlier);
                if (!error) return written;
                EXPECT_EQ(error->kind, CSVExportError::Kind::couldNotCreateFile);
                EXPECT_EQ(error->underlyingErrno, ENOMEM);
                EXPECT_EQ(written, earlier) << "a failed export replaced the earlier file";
                return std::nullopt;
            },
            testsupport::checkedRuns([&] { EXPECT_EQ(testsupport::namesIn(out.path()), names) << "a file was left beside the export"; }));
    }
}

}  // namespace
}  // namespace zelvane
