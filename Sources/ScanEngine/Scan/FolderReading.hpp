#pragma once

// Reading one open folder entry by entry, shared by the parallel and the sequential tree scans.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#include "Platform/FileSystemInfo.hpp"
#include "Platform/JobRunner.hpp"
#include "ScanEngine/Tree/FileNode.hpp"

#include "ScanEngine/Scan/BulkRecord.hpp"
#include "ScanEngine/Scan/DirectoryCalls.hpp"
#include "ScanEngine/Scan/DirectoryEntry.hpp"
#include "ScanEngine/Scan/ScanProgressTracker.hpp"

namespace zelvane {

struct EntryCounts {
    int64_t files = 0;
    int64_t dirs = 0;
    int64_t bytes = 0;
};

// A folder's path as bytes for system calls, built at most once per folder and only when needed.
class FolderPath final {
public:
    void reset(const FileNode* folder) {
        folder_ = folder;
        known_ = false;
    }
    const std::string& get() {
        if (!known_) {
            path_ = folder_->pathBytes();
            known_ = true;
        }
        return path_;
    }

private:
    const FileNode* folder_ = nullptr;
    std::string path_;
    bool known_ = false;
};

// The attribute request of the tree scans.
attrlist treeScanRequest();

// Thrown on a scan thread whose call returned after the scan went on without it (the thread was
// abandoned inside the call): whatever it unwinds lets go of what the thread holds alone, and
// nothing touches the scan or its tree again.
struct ScanThreadAbandoned {};

// The calls of one scan thread that can wait on a file system, each made inside the thread's mark
// (see KernelCallMark in the job runner): the thread's owner may abandon it while it is in one.
// Every such call of a scan thread goes through `run`, so that outside them the thread is never
// taken for one in a call, whatever a call throws. A call may outlast the scan: everything it
// reads or writes is its thread's own (copied in first where the scan holds it), never the scan's.
class ScanCalls final {
public:
    // Runs `call`; when the thread was abandoned meanwhile, `putAway(result)` lets go of what the
    // call made (a descriptor it opened) and ScanThreadAbandoned is thrown.
    template <typename Call, typename PutAway>
    auto run(Call&& call, PutAway&& putAway) {
        mark_.enter();
        decltype(call()) result{};
        try {
            result = call();
        } catch (...) {
            if (!mark_.leave()) throw ScanThreadAbandoned{};
            throw;
        }
        if (!mark_.leave()) {
            putAway(result);
            throw ScanThreadAbandoned{};
        }
        return result;
    }
    template <typename Call>
    auto run(Call&& call) {
        return run(std::forward<Call>(call), [](const auto&) {});
    }
    KernelCallMark& mark() noexcept { return mark_; }

private:
    KernelCallMark mark_;
};

// The standard library's listing of the folder at `path` (opendir, readdir, then each entry asked
// as the bulk reads ask it: `statEntryAt`, fresh with FSOPT_FRESH_ATTRIBUTES in `options`); entries
// whose facts cannot be read are skipped. `onEntry(facts, dirFd, counts)`. 0, or the errno that
// ended the listing: the folder could not be opened or listed, or it may be listed but not
// searched (EACCES, EPERM), when none of its entries can be known. An entry refused in a folder
// that may be searched is the root of a mount that keeps others out: it comes with its name and
// the listing's type alone, as the bulk reads give it.
template <typename OnEntry>
int listFolderWithoutBulkReads(const std::string& path, uint64_t options, DirectoryCallTally* tally,
                               EntryCounts& counts, ScanCalls& calls, OnEntry&& onEntry) {
    // Whatever leaves this function early (an abandoned call, no memory in onEntry) closes what
    // the listing holds, uncounted: the tally may be gone with the scan.
    struct Listing {
        int fd = -1;
        DIR* dir = nullptr;
        ~Listing() {
            if (dir)
                ::closedir(dir);
            else if (fd >= 0)
                ::close(fd);
        }
    } listing;
    listing.fd = calls.run([&] { return openDirectory(path.c_str(), tally); },
                           [](int fd) {
                               if (fd >= 0) ::close(fd);
                           });
    if (listing.fd < 0) return errno;
    listing.dir = calls.run([&] { return ::fdopendir(listing.fd); }, [&](DIR* made) { listing.dir = made; });
    if (!listing.dir) {
        const int err = errno;
        calls.run([&] {
            closeDirectory(std::exchange(listing.fd, -1), tally);
            return 0;
        });
        return err;
    }
    int dfd = ::dirfd(listing.dir);
    const bool fresh = options & FSOPT_FRESH_ATTRIBUTES;
    FolderOfEntries folder(dfd);
    constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
    int refused = 0;
    while (dirent* d = calls.run([&] { return ::readdir(listing.dir); })) {
        std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        struct statx sx;
        if (const int err = calls.run([&] { return statEntryAt(folder, d->d_name, kMask, fresh, sx); }); err != 0) {
            if (!isPermissionError(err)) continue;
            if (isPermissionError(calls.run([&] { return statEntryAt(folder, ".", 0, false, sx); }))) {
                refused = err;
                break;
            }
            EntryFacts e;
            e.name = name;
            e.isDir = d->d_type == DT_DIR || d->d_type == DT_UNKNOWN;
            onEntry(e, dfd, counts);
            continue;
        }
        onEntry(entryFactsFromStatx(name, sx), dfd, counts);
    }
    calls.run([&] { return ::closedir(std::exchange(listing.dir, nullptr)); });
    return refused;
}

// How the read of one folder ended.
struct FolderReadOutcome {
    // 0, or the errno of a folder that may be listed but not searched (EACCES, EPERM): then
    // everything added was rolled back, and the folder is one that could not be read.
    int refused = 0;
    // The scan was to stop (`stop()` said so) before the folder was exhausted: what the batches
    // before gave stays, the rest of the folder is not read.
    bool stoppedEarly = false;
};

// Reads every entry of the open folder `fd` (at `path`, built only if needed) in bulk batches, calling
// `onEntry(facts, fd, counts)` for each and reporting each batch to the tracker. Stops before a
// batch when `stop()` says so. When a read fails part-way, `rollBack()` undoes what the earlier
// batches added and the folder is listed once more, whole, by the standard library (reported as
// one batch), so that every entry is added exactly once. `options` are added to the bulk reads'
// own (FSOPT_FRESH_ATTRIBUTES). Every call that can wait on the file system goes through `calls`.
template <typename Stop, typename OnEntry, typename RollBack>
FolderReadOutcome readFolderEntries(int fd, FolderPath& path, BulkReader reader, uint64_t options, DirectoryCallTally* tally,
                                    std::byte* buf, ScanProgressTracker* tracker, ScanCalls& calls, Stop&& stop,
                                    OnEntry&& onEntry, RollBack&& rollBack) {
    static const attrlist request = treeScanRequest();
    for (;;) {
        if (stop()) return {0, true};
        int n = calls.run([&] { return reader(fd, &request, buf, scanBufSize, FSOPT_ATTR_CMN_EXTENDED | options); });
        if (n == 0) return {};
        if (n < 0) {
            const int err = errno;
            rollBack();
            if (isPermissionError(err)) return {err, false};
            EntryCounts counts;
            const int listed = listFolderWithoutBulkReads(path.get(), options, tally, counts, calls, onEntry);
            if (isPermissionError(listed)) {
                rollBack();
                return {listed, false};
            }
            if (listed == 0 && tracker) tracker->record(counts.files, counts.dirs, counts.bytes);
            return {};
        }
        EntryCounts counts;
        size_t offset = 0;
        BulkRecord rec;
        for (int i = 0; i < n; ++i) {
            size_t len = readBulkRecord({buf + offset, scanBufSize - offset}, rec);
            if (len == 0) break;  // a malformed record ends the batch
            offset += len;
            if (!rec.hasName || rec.name == "." || rec.name == "..") continue;
            onEntry(entryFactsFromRecord(rec), fd, counts);
        }
        if (tracker) tracker->record(counts.files, counts.dirs, counts.bytes);
    }
}

}  // namespace zelvane
