#pragma once

#include <cstdint>
#include <string>

#include "Platform/EventStream.hpp"

namespace zelvane {

// One change reported by the file-system event monitor: the path (its exact bytes) and the
// stream's flags for it, unchanged.
struct FileChangeEvent {
    std::string path;
    uint32_t flags = 0;

    bool isRemoved() const noexcept { return flags & EventStreamFlag::kItemRemoved; }
    bool isRenamed() const noexcept { return flags & EventStreamFlag::kItemRenamed; }
    bool isCreated() const noexcept { return flags & EventStreamFlag::kItemCreated; }
    // Changes below `path` may have been missed (event queue overflow, descriptors run out).
    bool mustRescan() const noexcept { return flags & EventStreamFlag::kMustScanSubDirs; }
    // `path` is a watched root left unwatched: it would take more watches than the program may
    // hold, or the user's watches ran out.
    bool rootNotWatched() const noexcept { return flags & EventStreamFlag::kRootNotWatched; }
};

}  // namespace zelvane
