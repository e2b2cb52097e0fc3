/*
 * Translates the platform event stream into batches of FileChangeEvent for one handler, keeping
 * the running stream in a mutex-guarded slot. start builds the stream through startIfEmpty,
 * handing it the paths, the latency, a callback that copies each raw event's path and flags, and
 * the scanned trees wrapped as ScannedFolders. stop takes the stream out of the slot and stops it.
 * isRunning, waitUntilWatching and watchCount read the slot and the stream's status, answering
 * false or 0 when there is no stream.
 */
#include "ScanEngine/Monitor/FileSystemMonitor.hpp"

#include <algorithm>
#include <utility>

#include "Platform/EventStream.hpp"
#include "Platform/JobRunner.hpp"

namespace zelvane {

namespace {

// The folders of scanned trees for the stream's first watches. Folders the scan did not read
// (on another volume, refused, or marked deleted since) get no handle: the stream lists them.
class ScannedFolders final : public KnownFolders {
public:
    // The object owns the root references, so the trees live as long as the stream keeps this
    // object.
    explicit ScannedFolders(std::vector<RootRef> roots) : roots_(std::move(roots)) {}

    const void* root(size_t index) const override {
        // An index past the end, a null root or a root that is not a folder yields null, so the
        // stream gets no tree for that path.
        return index < roots_.size() && roots_[index] && roots_[index]->isDir() ? roots_[index].get() : nullptr;
    }
    int64_t readStartedNanos(size_t index) const override {
        return index < roots_.size() && roots_[index] ? roots_[index]->readStartedNanos() : 0;
    }
    size_t folderCount(size_t index) const override {
        // A folder root counts itself plus subFolderDirCount() floored at 0: 12 gives 13, -1 gives
        // 1.
        return index < roots_.size() && roots_[index] && roots_[index]->isDir()
                   ? 1 + size_t(std::max(0, roots_[index]->subFolderDirCount()))
                   : 0;
    }
    uint64_t fileID(const void* folder) const override { return static_cast<const FileNode*>(folder)->fileID; }
    // Only folders that are not deleted are listed; a volume boundary or a refused folder keeps
    // its name but gets a null handle.
    void subfolders(const void* folder, std::vector<std::pair<std::string, const void*>>& out) const override {
        for (const FileNode* c : static_cast<const FileNode*>(folder)->children()) {
            if (!c->isDir() || c->isDeleted()) continue;
            std::string name;
            c->appendNameBytes(name);
            const bool read = !c->isVolumeBoundary() && !c->accessDenied();
            out.emplace_back(std::move(name), read ? c : nullptr);
        }
    }
    // Unlike subfolders, files are listed too; only folders that were read carry a handle, and
    // files and unread folders carry null.
    void entries(const void* folder, std::vector<Entry>& out) const override {
        for (const FileNode* c : static_cast<const FileNode*>(folder)->children()) {
            if (c->isDeleted()) continue;
            Entry e;
            c->appendNameBytes(e.name);
            e.isDir = c->isDir();
            e.folder = e.isDir && !c->isVolumeBoundary() && !c->accessDenied() ? c : nullptr;
            e.fileID = c->fileID;
            out.push_back(std::move(e));
        }
    }

private:
    std::vector<RootRef> roots_;
};

}  // namespace

bool FileSystemMonitor::StreamSlotLocked::isEmpty() const {
    std::lock_guard lock(mutex_);
    return !stream_;
}

bool FileSystemMonitor::StreamSlotLocked::startIfEmpty(const std::function<std::unique_ptr<EventStream>()>& make) {
    std::lock_guard lock(mutex_);
    if (stream_) return true;
    std::unique_ptr<EventStream> made;
    // A true result from runCatching or from start() counts as failure: the made stream is dropped
    // and the slot stays empty.
    if (runCatching([&] { made = make(); }) || made->start()) return false;
    stream_ = std::move(made);
    return true;
}

std::unique_ptr<EventStream> FileSystemMonitor::StreamSlotLocked::take() {
    std::lock_guard lock(mutex_);
    // Moving the stream out empties the slot, so isRunning turns false and a second stop finds
    // nothing.
    return std::move(stream_);
}

std::shared_ptr<const EventStreamStatus> FileSystemMonitor::StreamSlotLocked::status() const {
    std::lock_guard lock(mutex_);
    // The status is shared, so a caller's copy stays valid even if a stop destroys the stream
    // meanwhile.
    return stream_ ? stream_->status() : nullptr;
}

FileSystemMonitor::FileSystemMonitor(std::vector<std::string> paths, Handler onEvents, std::vector<RootRef> scanned,
                                     std::shared_ptr<WatchReserve> reserve)
    : paths_(std::move(paths)),
      onEvents_(std::make_shared<const Handler>(std::move(onEvents))),
      scanned_(std::move(scanned)),
      reserve_(std::move(reserve)) {}

FileSystemMonitor::~FileSystemMonitor() { stop(); }

bool FileSystemMonitor::start() {
    // Without paths this reports success but makes no stream, so isRunning stays false.
    if (paths_.empty()) return true;
    return stream_.startIfEmpty([this] {
        // The stream holds the handler itself, not the monitor: a monitor destroyed from inside
        // its handler leaves the running callback intact.
        auto handler = onEvents_;
        // The trees go to the stream, which lets go of them once its first watches are added.
        std::shared_ptr<const KnownFolders> known;
        // The trees are moved out by the first start that builds a stream; any later start passes
        // none.
        if (!scanned_.empty()) known = std::make_shared<ScannedFolders>(std::exchange(scanned_, {}));
        return std::make_unique<EventStream>(
            paths_, kLatency,
            [handler](std::vector<EventStreamEvent>&& raw) {
                std::vector<FileChangeEvent> batch;
                batch.reserve(raw.size());
                // Path bytes are moved, because the raw batch belongs to this call; flags pass
                // unchanged.
                for (EventStreamEvent& e : raw) batch.push_back(FileChangeEvent{std::move(e.path), e.flags});
                // An empty handler function drops the batch.
                if (*handler) (*handler)(std::move(batch));
            },
            std::move(known), reserve_);
    });
}

void FileSystemMonitor::stop() {
    // The stream is destroyed at the end of this statement, after its stop has returned.
    if (auto stream = stream_.take()) stream->stop();
}

bool FileSystemMonitor::isRunning() const { return !stream_.isEmpty(); }

bool FileSystemMonitor::waitUntilWatching(std::chrono::milliseconds timeout) const {
    auto status = stream_.status();
    // With no stream this returns false at once, without waiting out the timeout.
    return status && status->waitUntilWatching(timeout);
}

size_t FileSystemMonitor::watchCount() const {
    auto status = stream_.status();
    return status ? status->watchCount() : 0;
}

}  // namespace zelvane
