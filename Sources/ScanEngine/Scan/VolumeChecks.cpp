/*
 * Decides where a scan stops by comparing a child's device with its root's, then the block devices
 * behind their mounts. It also standardises paths lexically for the data-volume mirror test.
 */
#include "ScanEngine/Scan/VolumeChecks.hpp"

#include <vector>

#include "Platform/FileSystemInfo.hpp"

namespace zelvane {

std::optional<std::string> containerDiskID(const std::string& path) {
    auto m = mountEntryForPath(path);
    if (!m) return std::nullopt;
    return blockDeviceOfMountSource(m->source);
}

bool isDifferentVolume(const std::string& childPath, uint64_t rootDevID,
                       const std::optional<std::string>& rootContainerID) {
    auto st = statPath(childPath);
    // A child that cannot be stat'ed counts as another volume, so it is not read.
    if (!st) return true;
    if (st->dev == rootDevID) return false;
    return isDifferentVolume(mountEntryForPath(childPath), rootContainerID);
}

bool isDifferentVolume(const std::optional<MountEntry>& childMount, const std::optional<std::string>& rootContainerID) {
    // With no root container or no known mount for the child, the answer is always "different".
    if (!rootContainerID || !childMount) return true;
    const std::optional<std::string> child = blockDeviceOfMountSource(childMount->source);
    return !child || *child != *rootContainerID;
}

bool isKnownAlwaysProtectedPath(const std::string&) { return false; }

std::string standardizePath(std::string_view path) {
    bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    // The `<=` bound lets the text after the last slash count as a component: "a/b" yields "a"
    // then "b".
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view c = path.substr(i, slash - i);
        i = slash + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            // "/a/../.." gives "/", since an absolute path cannot climb above the root, while
            // "../x" keeps its "..".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(c);
            continue;
        }
        parts.push_back(c);
    }
    std::string out;
    if (absolute) out.push_back('/');
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out.push_back('/');
        out.append(parts[k]);
    }
    if (out.empty()) out = absolute ? "/" : ".";
    return out;
}

bool isDataVolumeMirror(std::string_view parentPath, std::string_view name) {
    // The cheap name test runs first, so no path string is built for most children.
    if (name != "Data") return false;
    std::string p(parentPath);
    p.push_back('/');
    p.append(name);
    return standardizePath(p) == kDataVolumeMirrorPath;
}

}  // namespace zelvane
