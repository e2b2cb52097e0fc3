// The engine's jobs with every allocation failed in turn and every thread start refused in turn,
// on a real folder of more than 800 folders with hard links in several of them: each run ends
// with its documented failure (std::bad_alloc thrown, or the ENOMEM error the call returns) or
// with exactly the result of a clean run, holds no descriptor or budget slot afterwards, and
// leaves nothing changed that the next run would see.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "AllocationFailures.hpp"
#include "FailureSweeps.hpp"
#include "FileContents.hpp"
#include "ScanEngine/Scan/FdBudget.hpp"
#include "ScanEngine/Scan/ParallelTreeScan.hpp"
#include "TestTree.hpp"
#include "TreeBuilder.hpp"

namespace zelvane {
namespace {

using test::TempTree;
using testsupport::describeTrees;
using testsupport::JobRun;
using testsupport::OneProcessor;

// 30 folders of 28 subfolders each (870 folders), two files in each subfolder; a file with data
// hard-linked from four folders of three top folders, a pair linked inside one folder, a hidden
// file, an empty folder and a chain ten folders deep.
void buildSweepTree(const TempTree& t) {
    for (int d = 0; d < 30; ++d)
        for (int s = 0; s < 28; ++s) {
            const std::string folder = test::numbered("d", d) + "/" + test::numbered("s", s);
            t.dir(folder);
            t.file(folder + "/" + test::numbered("f", s), int64_t(d) * 1000 + s);
            t.file(folder + "/" + test::numbered("notes-", d) + ".txt", s * 17);
        }
    testsupport::writeFile(t.at("d0/s0/original.bin"), 20000);
    t.hardlink("d0/s0/original.bin", "d5/s3/second link.bin");
    t.hardlink("d0/s0/original.bin", "d17/s20/third link.bin");
    t.hardlink("d0/s0/original.bin", "d29/s27/fourth link.bin");
    testsupport::writeFile(t.at("d9/s9/pair.dat"), 9000);
    t.hardlink("d9/s9/pair.dat", "d9/s9/pair again.dat");
    testsupport::writeFile(t.at("d3/.hidden"), 5000);
    t.dir("empty");
    std::string chain = "chain";
    for (int i = 0; i < 10; ++i) chain += "/level";
    t.dir(chain);
    t.file(chain + "/bottom.txt", 42);
}

// What a run may not leave behind: a descriptor, a slot of the descriptor budget.
struct Leftovers {
    int descriptors = test::openDescriptorCount();
    int budget = (fdBudget().fitToLimit(), fdBudget().available());
    void check() const {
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

}  // namespace
}  // namespace zelvane
