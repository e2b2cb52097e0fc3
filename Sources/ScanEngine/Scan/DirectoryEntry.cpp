/*
 * Turns what a listing knows about an entry, from a bulk record or a statx result, into
 * EntryFacts, and EntryFacts into a node in the arena. makeEntryNode fills in sizes, dates and
 * attribute bits, asks the exclude filter, then for files consults the hard-link and clone
 * trackers (through the journal when there is one) to mark space that was already counted. Dates
 * are packed by packUnixTime, which converts Unix seconds with referenceSecondsFromUnix before
 * packing.
 */
#include "ScanEngine/Scan/DirectoryEntry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace zelvane {

EntryFacts entryFactsFromRecord(const BulkRecord& r) {
    EntryFacts e;
    e.name = r.name;
    e.isDir = r.isDir();
    e.hasFileSize = r.hasTotalSize;
    e.fileSize = r.totalSize;
    e.hasAllocSize = r.hasAllocSize;
    e.allocSize = r.allocSize;
    e.modified = r.modtime;
    e.accessed = r.acctime;
    e.created = r.crtime;
    e.hasModified = r.hasModtime;
    e.hasAccessed = r.hasAcctime;
    e.hasCreated = r.hasCrtime;
    e.flags = r.flags;
    e.devID = r.devID;
    e.hasDevID = r.hasDevID;
    e.fileID = r.fileID;
    e.linkCount = r.linkCount;
    // cloneID stays empty when none was returned, so makeEntryNode skips the clone tracker.
    if (r.hasCloneID) e.cloneID = r.cloneID;
    return e;
}

EntryFacts entryFactsFromStatx(std::string_view name, const struct statx& sx) {
    EntryFacts e;
    e.name = name;
    e.isDir = S_ISDIR(sx.stx_mode);
    // Folders get no sizes and no link count here: their sizes stay absent and linkCount stays 0
    // (unknown).
    if (!e.isDir) {
        e.hasFileSize = e.hasAllocSize = true;
        e.fileSize = int64_t(sx.stx_size);
        // stx_blocks counts 512-byte units whatever the file system's block size: 8 blocks give
        // 4096.
        e.allocSize = int64_t(sx.stx_blocks) * 512;
        e.linkCount = sx.stx_nlink;
    }
    e.modified = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    e.accessed = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    e.hasModified = sx.stx_mask & STATX_MTIME;
    e.hasAccessed = sx.stx_mask & STATX_ATIME;
    // A birth time at second 0 counts as none.
    if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec != 0) {
        e.created = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
        e.hasCreated = true;
    }
    if (sx.stx_attributes & STATX_ATTR_IMMUTABLE) e.flags |= UF_IMMUTABLE;
    if (sx.stx_attributes & STATX_ATTR_COMPRESSED) e.flags |= UF_COMPRESSED;
    // statx has no hidden flag, so a leading dot sets UF_HIDDEN.
    if (!name.empty() && name[0] == '.') e.flags |= UF_HIDDEN;
    e.devID = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    e.hasDevID = true;
    e.fileID = sx.stx_ino;
    return e;
}

uint16_t dosAttributesFromFlags(uint32_t flags) {
    uint16_t a = 0;
    if (flags & UF_IMMUTABLE) a |= 0x1;
    if (flags & UF_HIDDEN) a |= 0x2;
    if (flags & UF_COMPRESSED) a |= 0x800;
    return a;
}

int32_t packUnixTime(const timespec64& t) {
    // Nanoseconds join as a fraction: {10, 500000000} becomes 10.5 s before the conversion.
    return packDate(referenceSecondsFromUnix(double(t.tv_sec) + double(t.tv_nsec) / 1e9));
}

int32_t packBirthTime(const timespec64& t) {
    return t.tv_sec == 0 && t.tv_nsec == 0 ? kPackedNoDate : packUnixTime(t);
}

FileNode* makeEntryNode(NodeArena& arena, FileNode* parent, const EntryFacts& e, const EntryContext& ctx,
                        bool& exclusionWaits) {
    exclusionWaits = false;
    int64_t alloc = 0;
    // Without an allocated size, the logical size is rounded up to the root's block size: 5000
    // bytes with 4096-byte blocks give 8192. With neither size, or a block size of 0, the
    // allocated size is 0.
    if (e.hasAllocSize)
        alloc = e.allocSize;
    else if (e.hasFileSize && ctx.rootBlockSize > 0)
        alloc = (e.fileSize + ctx.rootBlockSize - 1) / ctx.rootBlockSize * ctx.rootBlockSize;
    FileNode* n = arena.makeNode(e.name, e.isDir, e.hasFileSize ? e.fileSize : 0, alloc,
                                 e.hasModified ? packUnixTime(e.modified) : kPackedNoDate);
    n->setParent(parent);
    n->dosAttributes = dosAttributesFromFlags(e.flags);
    n->fileID = e.fileID;
    n->createdDateRaw = e.hasCreated ? packUnixTime(e.created) : kPackedNoDate;
    n->lastAccessDateRaw = e.hasAccessed ? packUnixTime(e.accessed) : kPackedNoDate;
    // Only a filter with terms is asked; on a match the node already made in the arena is simply
    // not returned.
    if (ctx.excludeFilters && hasTerms(*ctx.excludeFilters)) {
        switch (matchDuringScan(*n, *ctx.excludeFilters, ctx.excludeFullPath, ctx.folderDatesFinal)) {
        case ScanMatch::matched: return nullptr;
        case ScanMatch::undecided: exclusionWaits = true; break;
        case ScanMatch::notMatched: break;
        }
    }
    if (!e.isDir) {
        auto first = [&](HardLinkTracker& t, SightingJournal::Kind kind, uint64_t id) {
            return ctx.journal ? ctx.journal->registerFirstSighting(t, kind, e.devID, id) : t.registerFirstSighting(e.devID, id);
        };
        bool counts = true;
        // Only a link count of exactly 1 skips the tracker; 0 (unknown) still registers, so a
        // second sighting of the same file is not counted.
        if (e.linkCount != 1 && ctx.hardLinks) counts = first(*ctx.hardLinks, SightingJournal::kHardLink, e.fileID);
        // The tracker call comes before && counts, so the clone tracker records this sighting even
        // after a hard-link repeat; counts stays true only when both trackers saw the file first.
        if (e.cloneID && ctx.cloneLinks) counts = first(*ctx.cloneLinks, SightingJournal::kClone, *e.cloneID) && counts;
        if (!counts) n->setDoNotCountAllocated(true);
    }
    return n;
}

}  // namespace zelvane
