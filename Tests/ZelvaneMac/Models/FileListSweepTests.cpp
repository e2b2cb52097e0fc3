// The File View's pipeline and the tables' sorting with every allocation of their background work
// failed in turn (the GUI thread left out: Qt's own code there is not made to survive it), on a
// real folder whose files are copies of one another: each run shows the rows of a clean run, or
// no rows with the failure reported to the window, and the duplicate groups it gave the nodes
// can always be taken back, so that the next run starts from trees without groups.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <new>
#include <string>
#include <vector>

#include "AllocationFailures.hpp"
#include "FailureSweeps.hpp"
#include "FileContents.hpp"
#include "Platform/JobRunner.hpp"
#include "QtWidgetTestApp.hpp"
#include "ScanEngine/Scan/ParallelTreeScan.hpp"
#include "TempFolder.hpp"
#include "TreeBuilder.hpp"
#include "ZelvaneMac/Core/Support/BackgroundJob.hpp"
#include "ZelvaneMac/Models/FileListPipeline.hpp"
#include "ZelvaneMac/Models/FileListSorting.hpp"
#include "ZelvaneMac/Models/OutlineSorting.hpp"

namespace zelvane {
namespace {

using testsupport::JobRun;

testsupport::SweepOptions sampled(uint64_t mostRuns, testsupport::SweepOptions options) {
    options.mostRuns = mostRuns;
    return options;
}

// Stands in for the window: takes the failures of the work done for the list.
class FailureTaker final : public QObject {
public:
    std::vector<int> failures;
    bool event(QEvent* e) override {
        if (e->type() != JobFailedEvent::kind()) return QObject::event(e);
        failures.push_back(static_cast<JobFailedEvent*>(e)->failure().error);
        e->accept();
        return true;
    }
};

// Copies by name and size in every folder: "track<i>.mp3" of one size in each of eight albums, a
// cover in four of them, notes of a size of their own, and 4,200 pairs of "n<i>.txt" in two
// folders, so that the groups are given out in more than one batch.
void writeCopies(const std::string& root) {
    for (int a = 0; a < 8; ++a) {
        const std::string album = root + "/album" + std::to_string(a);
        for (int t = 0; t < 25; ++t) testsupport::writeFile(album + "/track" + std::to_string(t) + ".mp3", 1000 + t);
        if (a % 2 == 0) testsupport::writeFile(album + "/cover.jpg", 777);
        testsupport::writeFile(album + "/notes.txt", 50 + a);
    }
    for (const char* half : {"/pairs/a", "/pairs/b"})
        for (int i = 0; i < 4200; ++i) testsupport::writeFile(root + half + "/n" + std::to_string(i) + ".txt", i % 9);
}

std::vector<RootRef> scanned(const std::vector<std::string>& paths) {
    ParallelScanOptions options;
    options.workerCount = 1;
    return parallelScanToTree(paths, options);
}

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

// The list as a user sees it, and the duplicate counts of every file of the trees.
std::string describeList(const FileListPipeline& p, const std::vector<RootRef>& roots) {
    std::string out = "count " + std::to_string(p.results().count) + ", size " + std::to_string(p.results().totalSize) +
                      ", allocated " + std::to_string(p.results().totalAlloc) + "\n";
    const auto& copies = *p.displayedCopies();
    for (size_t i = 0; i < p.displayed().size(); ++i) {
        const FileNode* n = p.displayed()[i];
        out += n->pathBytes() + " " + std::to_string(n->dupCount()) + " " + std::to_string(n->dupSize()) +
               (copies.has(i) ? " with copies\n" : "\n");
    }
    std::map<std::string, int> counts;
    for (const RootRef& root : roots)
        for (const FileNode* n : testsupport::preOrder(root.get()))
            if (n->dupGroup()) counts[n->pathBytes()] = n->dupCount();
    for (const auto& [path, count] : counts) out += "group of " + path + ": " + std::to_string(count) + "\n";
    return out;
}

// How many nodes of the trees hold a duplicate group.
size_t nodesWithGroups(const std::vector<RootRef>& roots) {
    size_t n = 0;
    for (const RootRef& root : roots)
        for (const FileNode* node : testsupport::preOrder(root.get())) n += node->dupGroup() != nullptr;
    return n;
}

// One run: the list made through every stage (the full list, the duplicates, the filter, the
// order) for trees scanned afresh, so that their stores give out their first duplicate slots in
// the run; from no list at all, or from the list with the groups of `from` given already, which
// the run takes back. Afterwards no list is asked for, and no node may keep a group.
void sweepThePipeline(const std::string& what, const std::function<std::vector<RootRef>()>& scan,
                      std::optional<DuplicateMethod> from, uint64_t mostRuns = 0) {
    FailureTaker window;
    auto* pipeline = new FileListPipeline(std::nullopt, &window);
    FileListPipeline& p = *pipeline;
    p.restoreSort(FileListSortKey::dupSize, false);
    std::vector<RootRef> roots;
    const auto inputs = [&](std::vector<RootRef> shown, DuplicateMethod method) {
        FileListInputs in;
        in.roots = std::move(shown);
        in.isActive = true;
        in.maxFiles = std::nullopt;
        in.dupMethod = method;
        in.filterText = QStringLiteral("*.mp3|*.jpg|n1*");
        return in;
    };
    int published = 0;
    QObject::connect(&p, &FileListPipeline::rowsPublished, [&] { ++published; });
    const auto show = [&](const FileListInputs& in) {
        const int before = published;
        p.update(in);
        return pumpWidgetsUntil([&] { return published > before; });
    };

    const testsupport::ThreadLeftOut guiThread;
    testsupport::sweepAllocationFailures(
        what,
        [&]() -> JobRun {
            const bool shown = show(inputs(roots, DuplicateMethod::nameSize));
            testsupport::jobEnded();
            EXPECT_TRUE(shown) << "the list never came";
            EXPECT_TRUE(poolSettled());
            if (!window.failures.empty()) {
                EXPECT_EQ(window.failures, std::vector<int>{ENOMEM});
                EXPECT_TRUE(p.displayed().empty()) << "rows of a list that could not be made are shown";
                EXPECT_EQ(p.results(), FileListResults{});
                return std::nullopt;
            }
            return describeList(p, roots);
        },
        sampled(mostRuns, testsupport::checkedRuns(
            [&] {
                ASSERT_TRUE(show(inputs({}, DuplicateMethod::nameSize)));
                ASSERT_TRUE(poolSettled());
                EXPECT_EQ(nodesWithGroups(roots), 0u) << "groups are left on the nodes that nothing takes back";
                window.failures.clear();
            },
            [&] {
                roots = scan();
                if (from) {
                    ASSERT_TRUE(show(inputs(roots, *from)));
                    ASSERT_TRUE(poolSettled());
                    ASSERT_TRUE(window.failures.empty());
                    ASSERT_GT(nodesWithGroups(roots), 0u);
                }
            })));
    delete pipeline;
}

// Each run scans 8,600 files afresh and lists them: a second in the sanitizers' build, where one
// case in three is run.
TEST(FileListSweeps, ThePipelineShowsTheCleanRowsOrNoneWithTheFailureAndItsGroupsCanBeTakenBack) {
    const testsupport::OneProcessor one;  // before the pool is made: it has one thread
    qtWidgetApp();
    testsupport::TempFolder dir("zelvane-sweep", "/dev/shm");
    writeCopies(dir.path());
    const auto scan = [&] { return scanned({dir.path()}); };
    sweepThePipeline("the File View's pipeline", scan, std::nullopt, testsupport::inSanitizerBuilds(45));
    sweepThePipeline("the File View's pipeline, duplicates by name and size after name, size and date", scan,
                     DuplicateMethod::nameSizeDate, testsupport::inSanitizerBuilds(35));
}

// Roots of two scans lie in two stores: their copies of one another are given their groups one
// member at a time, each in its own store. A run makes some 4,000 allocations (a slot of each
// store for each group): one case in 20 is run, one in a hundred in the sanitizers' build.
TEST(FileListSweeps, ThePipelineOverTwoScansShowsTheCleanRowsOrNoneWithTheFailure) {
    const testsupport::OneProcessor one;
    qtWidgetApp();
    testsupport::TempFolder dir("zelvane-sweep", "/dev/shm");
    writeCopies(dir.path());
    const auto scan = [&] {
        std::vector<RootRef> roots = scanned({dir / "album0", dir / "album1", dir / "album2", dir / "album3"});
        for (const RootRef& r : scanned({dir / "album4", dir / "album5", dir / "pairs"})) roots.push_back(r);
        return roots;
    };
    const uint64_t runs = testsupport::kSanitizerBuild ? 40 : 200;
    sweepThePipeline("the File View's pipeline over two scans", scan, std::nullopt, runs);
    sweepThePipeline("the File View's pipeline over two scans, by name and size after name, size and date", scan,
                     DuplicateMethod::nameSizeDate, runs);
}

// With as many pool threads as processors, every thread start of the list's parallel loops
// refused in turn: the threads there are do the work, and the rows are the clean ones. (The
// pool's own threads, started once, are the pool test's.)
TEST(FileListSweeps, ThePipelineWithThreadStartsRefusedShowsTheCleanRows) {
    qtWidgetApp();
    testsupport::TempFolder dir("zelvane-sweep", "/dev/shm");
    writeCopies(dir.path());
    const std::vector<RootRef> roots = scanned({dir.path()});
    FailureTaker window;
    auto* p = new FileListPipeline(std::nullopt, &window);
    p->restoreSort(FileListSortKey::name, true);
    int published = 0;
    QObject::connect(p, &FileListPipeline::rowsPublished, [&] { ++published; });
    const auto show = [&](std::vector<RootRef> shown) {
        FileListInputs in;
        in.roots = std::move(shown);
        in.isActive = true;
        in.maxFiles = std::nullopt;
        in.dupMethod = DuplicateMethod::nameSize;
        in.filterText = QStringLiteral("*.mp3|*.jpg|n1*");
        const int before = published;
        p->update(in);
        const bool came = pumpWidgetsUntil([&] { return published > before; });
        // Nothing more runs: the pool has no job left, and the endings of those that ran (posted
        // before each ended) started none.
        do {
            JobPool::shared().waitUntilIdle(std::chrono::minutes(1));
            QCoreApplication::processEvents();
        } while (!JobPool::shared().waitUntilIdle(std::chrono::milliseconds(0)));
        return came;
    };
    testsupport::sweepThreadRefusals(
        "the File View's pipeline (a thread per processor)",
        [&]() -> JobRun {
            EXPECT_TRUE(show(roots)) << "the list never came";
            if (!window.failures.empty()) {
                EXPECT_EQ(window.failures, std::vector<int>{EAGAIN});
                return std::nullopt;
            }
            return describeList(*p, roots);
        },
        testsupport::checkedRuns(
            [&] {
                ASSERT_TRUE(show({}));
                EXPECT_EQ(nodesWithGroups(roots), 0u);
                window.failures.clear();
            }));
    delete p;
}

// The File View's order is a new list, and the input stays as it was; a cap orders the rows kept.
TEST(FileListSweeps, TheFileViewsOrderIsTheCleanOneOrFailsWithTheInputUnchanged) {
    const testsupport::OneProcessor one;
    qtWidgetApp();
    testsupport::TempFolder dir("zelvane-sweep", "/dev/shm");
    writeCopies(dir.path());
    const auto roots = scanned({dir.path()});
    const std::vector<FileNode*> all = collectFileList(roots, true);
    std::vector<FileNode*> many;
    while (many.size() < 120000) many.insert(many.end(), all.begin(), all.end());
    const std::vector<FileNode*> input = many;
    for (const auto& [key, cap] : {std::pair{FileListSortKey::name, size_t(1000)}, std::pair{FileListSortKey::size, many.size()},
                                   std::pair{FileListSortKey::path, size_t(70000)}}) {
        testsupport::sweepAllocationFailures(
            "the File View's order by " + std::string(fileListSortIdentifier(key)) + " cut at " + std::to_string(cap),
            [&]() -> JobRun {
                std::vector<FileNode*> sorted;
                try {
                    sorted = sortNodes(many, key, false, cap);
                } catch (const std::bad_alloc&) {
                    return std::nullopt;
                }
                testsupport::jobEnded();
                std::string out;
                for (const FileNode* n : sorted) out += n->pathBytes() + "\n";
                return out;
            },
            testsupport::checkedRuns([&] { EXPECT_EQ(many, input) << "the input list changed"; }));
    }
}

// The outline orders a folder's rows in place: a sort that fails leaves them as they were.
TEST(FileListSweeps, TheOutlinesOrderIsTheCleanOneOrFailsWithTheRowsAsTheyWere) {
    const testsupport::OneProcessor one;
    qtWidgetApp();
    testsupport::TempFolder dir("zelvane-sweep", "/dev/shm");
    writeCopies(dir.path());
    const auto roots = scanned({dir.path()});
    const FileNode* pairs = testsupport::nodeAt(roots[0].get(), "pairs/a");
    ASSERT_NE(pairs, nullptr);
    const std::vector<FileNode*> listed(pairs->children().begin(), pairs->children().end());
    for (OutlineSortKey key : {OutlineSortKey::name, OutlineSortKey::size, OutlineSortKey::allocated}) {
        std::vector<FileNode*> rows;
        testsupport::sweepAllocationFailures(
            "the outline's order by " + std::string(outlineSortIdentifier(key)),
            [&]() -> JobRun {
                try {
                    sortOutlineRows(rows, key, true);
                } catch (const std::bad_alloc&) {
                    testsupport::jobEnded();
                    EXPECT_EQ(rows, listed) << "a sort that failed changed the rows";
                    return std::nullopt;
                }
                testsupport::jobEnded();
                std::string out;
                for (const FileNode* n : rows) out += n->pathBytes() + "\n";
                return out;
            },
            testsupport::checkedRuns({}, [&] { rows = listed; }));
    }
}

}  // namespace
}  // namespace zelvane
