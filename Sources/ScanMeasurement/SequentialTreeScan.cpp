/*
 * Builds a file tree on one thread, reading folders depth-first from an explicit stack instead of
 * recursing. Each folder carries a progress budget, split evenly among its subfolders that are not
 * volume boundaries. A folder that cannot be opened, or that has no such subfolders, adds its
 * whole budget to the tracker, so a finished scan reports the root's full 1.0.
 */
#include "ScanMeasurement/SequentialTreeScan.hpp"

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/FileSystemInfo.hpp"
#include "ScanEngine/Scan/FolderReading.hpp"
#include "ScanEngine/Scan/VolumeChecks.hpp"
#include "ScanEngine/Support/Arithmetic.hpp"

namespace zelvane {

namespace {

// Reads one folder's entries into its children; returns the subfolders to read next.
struct PendingFolder {
    FileNode* folder;
    // The share of overall progress that this folder and everything below it account for.
    double budget;
    bool exclusionHeldBack;  // nothing below is left out: the filter's answer above waits for the tree
};

void readOneFolder(const PendingFolder& pending, SequentialScanContext& c, std::byte* buf,
                   std::vector<FileNode*>& kids, std::vector<bool>& waits, std::vector<PendingFolder>& stack) {
    FileNode& folder = *pending.folder;
    const double budget = pending.budget;
    FolderPath path;
    path.reset(&folder);
    int fd = openDirectory(path.get().c_str(), nullptr);
    // An unopenable folder is recorded, gets no children and still adds its budget, so progress
    // can reach the end.
    if (fd < 0) {
        recordOpenFailure(folder, path.get(), errno, c.options.accessDeniedCounter);
        if (c.progress) c.progress->addScore(budget);
        return;
    }
    SightingJournal journal;
    EntryContext entry{&c.root.hardLinks, &c.root.cloneLinks, c.root.rootBlockSize,
                       c.options.excludeFilters && !pending.exclusionHeldBack ? &*c.options.excludeFilters : nullptr,
                       c.options.excludeFullPath, true, &journal};
    kids.clear();
    waits.clear();
    // Nobody abandons this scan's one thread: its calls are marked only because the reading is
    // shared with the parallel scan.
    ScanCalls calls;
    const int refused = readFolderEntries(
        fd, path, c.options.bulkReader, c.root.readOptions, nullptr, buf, c.progress, calls,
        [&] { return c.progress && c.progress->isCancelled(); },
        [&](const EntryFacts& e, int, EntryCounts& counts) {
            bool exclusionWaits = false;
            FileNode* child = makeEntryNode(c.arena, &folder, e, entry, exclusionWaits);
            // An entry for which makeEntryNode returns no node is neither kept nor counted.
            if (!child) return;
            kids.push_back(child);
            // A child's filter answer waits when its parent's does, or when makeEntryNode set
            // exclusionWaits for it.
            waits.push_back(pending.exclusionHeldBack || exclusionWaits);
            if (!e.isDir) {
                ++counts.files;
                // Saturating addition, so a huge total pins at the maximum instead of wrapping.
                counts.bytes = saturatingAdd(counts.bytes, child->fileSize);
                return;
            }
            ++counts.dirs;
            decideDescent(*child, e, path, c.root, journal);
        },
        [&] {
            // When reading starts over, the children collected so far are dropped and the journal
            // switches to replay.
            kids.clear();
            waits.clear();
            journal.startReplay();
        }).refused;
    closeDirectory(fd, nullptr);
    // A nonzero refused code is recorded as a failure, but the entries that were read are still
    // attached.
    if (refused) recordOpenFailure(folder, path.get(), refused, c.options.accessDeniedCounter);
    folder.setChildren(c.arena, kids);

    size_t subfolders = 0;
    for (FileNode* k : kids)
        if (k->isDir() && !k->isVolumeBoundary()) ++subfolders;
    if (subfolders == 0) {
        if (c.progress) c.progress->addScore(budget);
        return;
    }
    // Pushed in reverse so that the first subfolder is read first.
    double share = budget / double(subfolders);
    for (size_t i = kids.size(); i-- > 0;)
        if (kids[i]->isDir() && !kids[i]->isVolumeBoundary()) stack.push_back({kids[i], share, waits[i]});
}

}  // namespace

void scanDirIntoTree(FileNode& folder, double budget, SequentialScanContext& c) {
    ScanBuffer buffer;
    std::vector<FileNode*> kids;
    std::vector<bool> waits;
    std::vector<PendingFolder> stack{{&folder, budget, false}};
    while (!stack.empty()) {
        // Cancellation stops before the next folder, leaving every folder still on the stack
        // unread and without children.
        if (c.progress && c.progress->isCancelled()) return;
        const PendingFolder next = stack.back();
        stack.pop_back();
        readOneFolder(next, c, buffer.pointer(), kids, waits, stack);
    }
}

RootRef scanToTree(const std::string& rootPath, const SequentialScanOptions& options) {
    auto st = statPath(rootPath);
    // A path that cannot be stat'ed gives a null result instead of a tree.
    if (!st) return nullptr;
    auto store = NodeStore::create();
    NodeArena& arena = store->makeArena();
    FileNode* root = arena.makeRoot(rootPath, st->isDir(), st->size, 0, packUnixTime(st->mtime));
    root->fileID = st->ino;
    root->createdDateRaw = packBirthTime(st->btime);
    root->lastAccessDateRaw = packUnixTime(st->atime);
    // A root that is not a folder becomes a one-node tree.
    if (!st->isDir()) return store->handle(root);

    std::unique_ptr<ScanProgressTracker> tracker;
    // A tracker exists only when the caller gave a progress callback or a cancel check; otherwise
    // progress stays null throughout.
    if (options.progressCallback || options.isCancelled)
        tracker = std::make_unique<ScanProgressTracker>(options.progressCallback, options.isCancelled);
    RootScanContext ctx;
    prepareRootContext(ctx, rootPath, *st, lookAtRootPlace(rootPath));
    SequentialScanContext c{options, arena, tracker.get(), ctx};
    scanDirIntoTree(*root, 1.0, c);
    if (tracker) tracker->reportFinal();
    // Sizes are summed upward and sort indices numbered from 0 only after the whole tree has been
    // read.
    root->aggregateSizes();
    int32_t counter = 0;
    root->assignSortNameIndex(counter);
    return store->handle(root);
}

}  // namespace zelvane
