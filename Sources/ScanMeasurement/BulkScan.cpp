/*
 * Counts the files, folders and bytes under a root by reading directories in bulk batches of
 * records, with several workers sharing one queue of directories. A worker pops a directory, and
 * bulkScanDir reads it batch by batch through the given reader. parseBulkEntries tallies each
 * batch and opens the subfolders that stay on the root's volume, which go back to the queue as
 * work items holding their descriptors. When the bulk reader fails, the folder is listed again
 * with readdir and fstatat. Each worker keeps its own totals and adds them under one lock when the
 * queue runs dry.
 */
#include "ScanMeasurement/BulkScan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ScanEngine/Scan/BulkRecord.hpp"
#include "ScanEngine/Scan/FdBudget.hpp"
#include "Platform/FileSystemInfo.hpp"
#include "Platform/JobRunner.hpp"
#include "ScanEngine/Scan/VolumeChecks.hpp"

namespace zelvane {

// Asks only for what counting needs: which attributes came back, the name, the device, the object
// type, and a file's total size.
attrlist countingScanRequest() {
    attrlist a;
    a.commonattr = ATTR_CMN_RETURNED_ATTRS | ATTR_CMN_NAME | ATTR_CMN_DEVID | ATTR_CMN_OBJTYPE;
    a.fileattr = ATTR_FILE_TOTALSIZE;
    return a;
}

bool shouldDescend(uint64_t childDevID, bool childHasDevID, const std::string& parentPath, std::string_view name,
                   uint64_t rootDevID, const std::optional<std::string>& rootContainerID) {
    // The record's device is what stat of the path would say, so the path is only stat'ed (and
    // built) when the devices differ.
    if (!(childHasDevID && childDevID == rootDevID) &&
        isDifferentVolume(appendPathComponent(parentPath, name), rootDevID, rootContainerID))
        return false;
    // A folder on the root's volume is still skipped when isDataVolumeMirror says so.
    return !isDataVolumeMirror(parentPath, name);
}

namespace {

// Shows at most 64 bytes of the record, and never more than the buffer holds. The length is read
// from the first four bytes when there are four. For example, a 120-byte record shows 64 bytes,
// and a 40-byte one shows all 40.
void dumpFirstRecord(const std::byte* rec, size_t available) {
    uint32_t length = 0;
    if (available >= sizeof length) std::memcpy(&length, rec, sizeof length);
    size_t shown = std::min<size_t>({length, 64, available});
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line = "[debug] first entry (";
    line += std::to_string(length);
    line += " bytes): ";
    for (size_t i = 0; i < shown; ++i) {
        if (i) line.push_back(' ');
        auto b = uint8_t(rec[i]);
        line.push_back(kHex[b >> 4]);
        line.push_back(kHex[b & 15]);
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// Closes each descriptor opened for a gathered subfolder and empties the list, so a fallback
// listing starts from nothing.
void dropGatheredItems(std::vector<DirWorkItem>& items, DirectoryCallTally* tally) {
    for (auto& it : items) closeDirFd(it.fd, true, tally);
    items.clear();
}

}  // namespace

// Folders are counted even when they are not entered, and a file with no total size adds 0 bytes.
// The descriptor a child gets may be negative; bulkScanDir then opens that child by its path.
ScanResult parseBulkEntries(const std::byte* buffer, size_t bufferSize, int count, int parentFd,
                            const std::string& dirPath, bool debug, uint64_t rootDevID,
                            const std::optional<std::string>& rootContainerID, std::vector<DirWorkItem>& subdirsOut,
                            DirectoryCallTally* tally) {
    ScanResult r;
    size_t offset = 0;
    BulkRecord rec;
    for (int i = 0; i < count; ++i) {
        if (debug && i == 0) dumpFirstRecord(buffer, bufferSize);
        size_t len = readBulkRecord({buffer + offset, bufferSize - offset}, rec);
        // A record that cannot be read ends the batch, since no later offset is known.
        if (len == 0) break;
        offset += len;
        if (!rec.hasName) continue;
        if (rec.name == "." || rec.name == "..") continue;
        if (!rec.isDir()) {
            ++r.files;
            r.totalBytes += rec.hasTotalSize ? rec.totalSize : 0;
            continue;
        }
        ++r.dirs;
        if (!shouldDescend(rec.devID, rec.hasDevID, dirPath, rec.name, rootDevID, rootContainerID)) continue;
        int fd = openChildWithBudget(parentFd, rec.name.data(), tally);
        subdirsOut.push_back(DirWorkItem{fd, appendPathComponent(dirPath, rec.name), 0});
    }
    return r;
}

// fstatat does not follow links, so a link to a folder counts as a file with the link's size. An
// entry that fstatat fails on counts nowhere, and a folder that cannot be opened gives an empty
// listing. Subfolders come back as paths and are not opened.
FallbackListing fileManagerScanDirFallback(const std::string& path, uint64_t rootDevID,
                                           const std::optional<std::string>& rootContainerID, DirectoryCallTally* tally) {
    FallbackListing out;
    int fd = openDirectory(path.c_str(), tally);
    if (fd < 0) return out;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        closeDirectory(fd, tally);
        return out;
    }
    int dfd = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            ++out.result.files;
            out.result.totalBytes += st.st_size;
            continue;
        }
        ++out.result.dirs;
        if (shouldDescend(st.st_dev, true, path, name, rootDevID, rootContainerID))
            out.subfolderPaths.push_back(appendPathComponent(path, name));
    }
    ::closedir(dir);
    return out;
}

DirScanOutcome bulkScanDir(const DirWorkItem& item, bool debug, std::byte* buf, uint64_t rootDevID,
                           const std::optional<std::string>& rootContainerID, BulkReader reader,
                           DirectoryCallTally* tally) {
    DirScanOutcome out;
    // A descriptor the parent opened is handed over; otherwise the folder is opened here by path,
    // and closeDirFd is told which case applies.
    const bool handedOver = item.fd >= 0;
    int fd = item.fd;
    if (!handedOver) {
        fd = openDirectory(item.path.c_str(), tally);
        if (fd < 0) {
            // Counted by its parent and left out, unless descriptors only ran short for a while.
            out.retryLater = isDescriptorShortage(errno) && item.retries < kMaxOpenRetries;
            return out;
        }
    }
    const attrlist request = countingScanRequest();
    bool firstBatch = true;
    for (;;) {
        // n is the number of records in this batch, 0 at the end of the folder, and negative on
        // failure.
        int n = reader(fd, &request, buf, scanBufSize, 0);
        if (n > 0) {
            out.result += parseBulkEntries(buf, scanBufSize, n, fd, item.path, debug && firstBatch, rootDevID,
                                           rootContainerID, out.subdirs, tally);
            firstBatch = false;
            continue;
        }
        // The fallback's figures replace those of earlier batches, so no entry is counted twice.
        if (n < 0) {
            // Roll the folder back to before its first batch and list it once, by the fallback.
            dropGatheredItems(out.subdirs, tally);
            FallbackListing fb = fileManagerScanDirFallback(item.path, rootDevID, rootContainerID, tally);
            out.result = fb.result;
            for (auto& p : fb.subfolderPaths) out.subdirs.push_back(DirWorkItem::unopened(std::move(p)));
        }
        closeDirFd(fd, handedOver, tally);
        return out;
    }
}

RootVolumeIdentity rootVolumeIdentity(const std::string& path) {
    RootVolumeIdentity id;
    // devID keeps its default when stat fails.
    if (auto st = statPath(path)) id.devID = st->dev;
    id.containerID = containerDiskID(path);
    return id;
}

ScanResult parallelBulkScan(const std::string& root, int workerCount, BulkReader reader, DirectoryCallTally* tally) {
    // The descriptor budget is fitted to the process limit before any directory is opened.
    fdBudget().fitToLimit();
    DirWorkQueueLocked queue;
    queue.push(DirWorkItem::unopened(root));
    const RootVolumeIdentity rootId = rootVolumeIdentity(root);
    std::mutex accumulatorLock;
    ScanResult total;

    auto worker = [&] {
        ScanBuffer buffer;
        ScanResult mine;
        while (auto item = queue.pop()) {
            waitBeforeRetry(item->retries);
            DirScanOutcome o =
                bulkScanDir(*item, false, buffer.pointer(), rootId.devID, rootId.containerID, reader, tally);
            // When descriptors ran short, the folder goes back with one more retry and counts
            // nothing this time; waitBeforeRetry uses the retry count before the folder is read
            // again.
            if (o.retryLater) {
                ++item->retries;
                queue.requeueLater(std::move(*item));
                continue;
            }
            mine += o.result;
            queue.complete(o.subdirs);
        }
        // The lock is taken once per worker, not once per folder.
        std::lock_guard lock(accumulatorLock);
        total += mine;
    };
    // At least one worker runs, even when workerCount is 0 or negative.
    runLoops("measure-scan", unsigned(std::max(workerCount, 1)), [&](unsigned) { worker(); });
    return total;
}

}  // namespace zelvane
