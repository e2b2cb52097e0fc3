/*
 * Opens and inspects items through their parent folder's descriptor rather than by whole path, so
 * paths longer than PATH_MAX still work. openFolderAt walks long paths piece by piece, and
 * openItemFolder pairs the parent folder's descriptor with the item's name. readItemFacts runs
 * statx on that pair to fill ItemFacts, from which identities and mount comparisons are derived.
 * checkMounts and checkNoLinkOnTheWay build on these to find mount points and symbolic links
 * between a root and an item.
 */
#include "Platform/ItemAccess.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "Platform/FileMoves.hpp"
#include "Platform/MountTable.hpp"

namespace zelvane {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Pieces stay well below PATH_MAX: a piece is whole components, so one long name may push it over.
constexpr size_t kPieceBytes = 2048;

}  // namespace

int openFolderAt(int atFd, std::string_view path, FileDescriptor& out) {
    if (path.empty()) return ENOENT;
    // A path shorter than PATH_MAX is tried whole first. Only ENAMETOOLONG falls through to the
    // piecewise walk; any other failure is returned as it is.
    if (path.size() < PATH_MAX) {
        const std::string whole(path);
        const int fd = ::openat(atFd, whole.c_str(), kFolderFlags);
        if (fd >= 0) {
            out.reset(fd);
            return 0;
        }
        if (errno != ENAMETOOLONG) return errno;
    }
    // An absolute path starts the walk at "/", a relative one at `atFd` itself.
    FileDescriptor current(::openat(atFd, path.front() == '/' ? "/" : ".", kFolderFlags));
    if (!current) return errno;
    size_t pos = 0;
    for (;;) {
        while (pos < path.size() && path[pos] == '/') ++pos;
        if (pos >= path.size()) break;
        size_t end = pos;
        while (end < path.size()) {
            const size_t slash = path.find('/', end);
            const size_t next = slash == std::string_view::npos ? path.size() : slash;
            // A piece grows one whole component at a time, trailing slash included, until the next
            // component would take it past kPieceBytes. Its first component is always taken,
            // however long. With 1000-byte names and pos 1, end becomes 1002 and then 2003; the
            // third name would reach 3002 bytes, so the piece is "c1/c2/".
            if (next - pos > kPieceBytes && end > pos) break;
            end = next;
            if (slash == std::string_view::npos) break;
            ++end;
        }
        const std::string piece(path.substr(pos, end - pos));
        FileDescriptor next(::openat(current.get(), piece.c_str(), kFolderFlags));
        if (!next) return errno;
        current = std::move(next);
        pos = end;
    }
    out = std::move(current);
    return 0;
}

int openItemFolder(const std::string& absolutePath, ItemInFolder& out) {
    if (absolutePath.empty() || absolutePath[0] != '/') return EINVAL;
    std::string name = lastComponent(absolutePath);
    // Refuses paths with no usable last name, such as "/" or ones ending in "." or "..", since a
    // parent folder does not hold such an item.
    if (name.empty() || name == "/" || name == "." || name == "..") return EINVAL;
    FileDescriptor folder;
    if (int err = openFolderAt(AT_FDCWD, parentPath(absolutePath), folder)) return err;
    out.folder = std::move(folder);
    out.name = std::move(name);
    return 0;
}

int openShownItemFolder(const std::string& absolutePath, const ItemIdentity& folder, ItemInFolder& out) {
    ItemInFolder opened;
    if (int err = openItemFolder(absolutePath, opened)) return err;
    // When the shown folder's identity is known, the freshly opened parent must still be that same
    // item. A folder replaced since it was shown yields kItemReplacedError rather than the new
    // folder being acted on.
    if (folder.known()) {
        ItemFacts facts;
        if (int err = readItemFacts(opened.folder.get(), "", facts)) return err;
        if (!folder.matches(facts)) return kItemReplacedError;
    }
    out = std::move(opened);
    return 0;
}

bool ItemIdentity::isDir() const { return S_ISDIR(kind); }

// Compares only device, inode and file-type bits, so a changed size, time or permission does not
// make an item count as replaced.
bool ItemIdentity::matches(const ItemFacts& facts) const {
    return device == facts.device && inode == facts.inode && kind == (facts.mode & S_IFMT);
}

ItemIdentity ItemIdentity::of(const ItemFacts& facts) { return {facts.device, facts.inode, facts.mode & S_IFMT}; }

bool ItemFacts::isDir() const { return S_ISDIR(mode); }
bool ItemFacts::isRegular() const { return S_ISREG(mode); }
bool ItemFacts::isLink() const { return S_ISLNK(mode); }

// Uses mount IDs when both sides have them, else device numbers; compared by device, two bind
// mounts of one device count as one mount.
bool ItemFacts::sameMountAs(const ItemFacts& other) const {
    if (hasMountId && other.hasMountId) return mountId == other.mountId;
    return device == other.device;
}

int readItemFacts(int folderFd, const std::string& name, ItemFacts& out) {
    struct statx sx {};
    // Links are never followed, so the facts describe a link itself. An empty name stats
    // `folderFd` itself through AT_EMPTY_PATH.
    const int flags = AT_SYMLINK_NOFOLLOW | (name.empty() ? AT_EMPTY_PATH : 0);
    const unsigned mask = STATX_BASIC_STATS | STATX_MNT_ID;
    if (::statx(folderFd, name.c_str(), flags, mask, &sx) != 0) return errno;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    // The kernel may leave the mount ID unfilled. mountId then stays 0 and sameMountAs falls back
    // to comparing devices.
    out.hasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
    out.mountId = out.hasMountId ? sx.stx_mnt_id : 0;
    // Counts only when the kernel reports that it supports the attribute; otherwise it is false.
    out.isMountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    out.immutable = sx.stx_attributes & STATX_ATTR_IMMUTABLE;
    out.appendOnly = sx.stx_attributes & STATX_ATTR_APPEND;
    out.mode = sx.stx_mode;
    out.uid = sx.stx_uid;
    out.size = int64_t(sx.stx_size);
    out.blocks512 = int64_t(sx.stx_blocks);
    out.accessed = {sx.stx_atime.tv_sec, long(sx.stx_atime.tv_nsec)};
    out.modified = {sx.stx_mtime.tv_sec, long(sx.stx_mtime.tv_nsec)};
    return 0;
}

int readItemFacts(const std::string& absolutePath, ItemFacts& out) {
    // The root has no parent folder and no name, which openItemFolder refuses, so it is stated
    // directly.
    if (absolutePath == "/") return readItemFacts(AT_FDCWD, "/", out);
    ItemInFolder item;
    if (int err = openItemFolder(absolutePath, item)) return err;
    return readItemFacts(item.folder.get(), item.name, out);
}

int canonicalFolderPath(const std::string& absolutePath, std::string& out) {
    if (absolutePath.empty() || absolutePath[0] != '/') return EINVAL;
    size_t cut = absolutePath.size();
    // For a path of PATH_MAX bytes or more, realpath resolves only the head up to the last slash
    // at or before byte 2048. The rest is appended as written, with trailing slashes dropped. If
    // no slash other than the leading one lies in that range, the result is ENAMETOOLONG.
    if (cut >= PATH_MAX) {
        cut = absolutePath.rfind('/', kPieceBytes);
        if (cut == std::string::npos || cut == 0) return ENAMETOOLONG;
    }
    const std::string head = absolutePath.substr(0, cut);
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(head.c_str(), nullptr), &std::free);
    if (!resolved) return errno;
    out = resolved.get();
    if (cut < absolutePath.size()) {
        std::string rest = absolutePath.substr(cut + 1);
        while (!rest.empty() && rest.back() == '/') rest.pop_back();
        if (!rest.empty()) out = joinPath(out, rest);
    }
    return 0;
}

std::string pathThroughDescriptor(int folderFd, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(folderFd) + (name.empty() ? "" : "/" + name);
}

// Returns ELOOP with `linkAt` set when a folder between `rootPath` and the item is a symbolic
// link. The root is opened following links, and the item's own last name is not checked. For root
// "/r" and item "/r/a/b/f", "a" and then "b" are opened; if "b" is a link, linkAt becomes "a/b".
int checkNoLinkOnTheWay(std::string rootPath, const std::string& itemPath, std::string& linkAt) {
    while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();
    const std::string prefix = rootPath == "/" ? rootPath : rootPath + "/";
    // The item must lie strictly below the root; the trailing slash in the prefix keeps "/rx/f"
    // from matching root "/r".
    if (itemPath.size() <= prefix.size() || itemPath.compare(0, prefix.size(), prefix) != 0) return EINVAL;
    const std::string_view below = std::string_view(itemPath).substr(prefix.size());
    const size_t lastSlash = below.rfind('/');
    if (lastSlash == std::string_view::npos) return 0;  // held by the root itself
    FileDescriptor current;
    if (int err = openFolderAt(AT_FDCWD, rootPath, current)) return err;
    size_t pos = 0;
    while (pos < lastSlash) {
        size_t end = below.find('/', pos);
        if (end == std::string_view::npos || end > lastSlash) end = lastSlash;
        const std::string name(below.substr(pos, end - pos));
        if (!name.empty()) {
            FileDescriptor next(::openat(current.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
            if (!next) {
                const int err = errno;
                struct stat st {};
                // An open with O_NOFOLLOW fails on a link with ELOOP or ENOTDIR, but those errors
                // have other causes too, so the name is checked to be a link before it is reported
                // as one.
                if ((err == ELOOP || err == ENOTDIR) && ::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode)) {
                    linkAt = std::string(below.substr(0, end));
                    return ELOOP;
                }
                return err;
            }
            current = std::move(next);
        }
        pos = end + 1;
    }
    return 0;
}

MountCheck checkMounts(const ItemInFolder& item, const std::string& itemPath) {
    MountCheck check;
    const ItemFacts& facts = check.item;
    if ((check.error = readItemFacts(item.folder.get(), item.name, check.item))) return check;
    if ((check.error = readItemFacts(item.folder.get(), "", check.folder))) return check;
    // An item is a mount point when statx flags it as a mount root, or when it lies on another
    // mount than its folder.
    check.isMountPoint = facts.isMountRoot || !facts.sameMountAs(check.folder);
    if (check.isMountPoint || !facts.isDir()) return check;
    std::string canonical;
    if ((check.error = canonicalFolderPath(itemPath, canonical))) return check;
    const std::string prefix = canonical == "/" ? canonical : canonical + "/";
    const MountTable table = MountTable::current();
    for (const MountEntry& mount : table.entries()) {
        // Only the first listed mount strictly below the item is reported, relative to it. For
        // "/data", "/data/usb" gives "usb", while the trailing slash in the prefix skips
        // "/database".
        if (mount.mountPoint.size() > prefix.size() && mount.mountPoint.compare(0, prefix.size(), prefix) == 0) {
            check.mountBelow = mount.mountPoint.substr(prefix.size());
            break;
        }
    }
    return check;
}

// The `statfs` number identifies FUSE mounts only as "fuse", so the subtype name comes from the
// mount table entry whose device matches the descriptor's.
DriverFaults driverFaultsAt(int fd) {
    struct statfs fs {};
    struct stat st {};
    // Only FUSE drivers are known to get things wrong: the mount table is read for them alone.
    if (::fstatfs(fd, &fs) != 0 || fileSystemTypeName((unsigned long)fs.f_type) != "fuse" || ::fstat(fd, &st) != 0) return {};
    const MountTable table = MountTable::current();
    const std::vector<MountEntry>& mounts = table.entries();
    // The last mount of a device is the visible one when mounts are stacked.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        if (it->device == uint64_t(st.st_dev)) return driverFaultsOf(it->fsType);
    return {};
}

// Returns false both for a writable file system and when fstatvfs fails.
bool onReadOnlyFileSystem(int fd) {
    struct statvfs st {};
    return ::fstatvfs(fd, &st) == 0 && (st.f_flag & ST_RDONLY);
}

}  // namespace zelvane
