/*
 * Walks a folder tree depth first while keeping a fixed number of folder descriptors open.
 * FolderStack holds one frame per folder from the start down to the folder being read, each with
 * its device and inode, and reopens closed ones through ".." on the way back. walkTree keeps a
 * second stack of listings beside it, one entry shorter, because the first folder frame is the
 * start item's own folder. The visitor is called in this order: visit before a folder's contents,
 * leaveFolder after them, and failed for errors. listFolder reads raw getdents64 records.
 */
#include "Platform/TreeWalk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zelvane {

namespace {

// O_NOFOLLOW makes a symbolic link found in a folder's place fail to open, so it is never entered.
constexpr int kChildFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The fixed head of a getdents64 record; the name follows it, NUL-terminated.
struct LinuxDirent64Head {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
};
// The name starts right after d_type: 8 + 8 + 2 + 1 gives offset 19.
constexpr size_t kDirentNameOffset = offsetof(LinuxDirent64Head, d_type) + 1;

// A failed fstat counts as a different folder, so callers report ESTALE for it too.
bool sameFolder(int fd, uint64_t device, uint64_t inode) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && uint64_t(st.st_dev) == device && uint64_t(st.st_ino) == inode;
}

}  // namespace

// A limit below 2 is raised to 2.
FolderStack::FolderStack(size_t openLimit) : openLimit_(openLimit < 2 ? 2 : openLimit) {}

// A duplicate, so the stack closes its own descriptor and the caller's stays open. Its device and
// inode are recorded so a later return to it through ".." can be checked.
int FolderStack::pushCopyOf(int folderFd) {
    FileDescriptor fd(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    frames_.push_back({std::move(fd), uint64_t(st.st_dev), uint64_t(st.st_ino)});
    closeFarthest();
    return 0;
}

// The device and inode in `expected` were read before this open, so the check catches an entry
// that is no longer that folder by the time it is opened.
int FolderStack::pushChild(const std::string& name, const ItemFacts& expected) {
    FileDescriptor fd(::openat(top(), name.c_str(), kChildFlags));
    if (!fd) return errno;
    if (!sameFolder(fd.get(), expected.device, expected.inode)) return ESTALE;
    frames_.push_back({std::move(fd), expected.device, expected.inode});
    closeFarthest();
    return 0;
}

// Closes only the frame the latest push moved past the limit. With 48, the 49th frame closes
// frames_[0] (49 - 1 - 48) and the 50th closes frames_[1].
void FolderStack::closeFarthest() {
    if (frames_.size() > openLimit_) frames_[frames_.size() - 1 - openLimit_].fd.reset();
}

// A closed folder below is reopened through the top's ".." before the top is dropped, because
// afterwards no open descriptor would lead there. On ESTALE the top is dropped anyway.
int FolderStack::pop(FileDescriptor* dropped) {
    if (frames_.empty()) return EINVAL;
    if (frames_.size() >= 2) {
        Frame& below = frames_[frames_.size() - 2];
        if (!below.fd) {
            FileDescriptor up(::openat(frames_.back().fd.get(), "..", kChildFlags));
            if (!up) return errno;
            if (!sameFolder(up.get(), below.device, below.inode)) {
                frames_.pop_back();
                return ESTALE;
            }
            below.fd = std::move(up);
        }
    }
    if (dropped) *dropped = std::move(frames_.back().fd);
    frames_.pop_back();
    return 0;
}

// Rewinds first, so each call reads the whole listing even from a descriptor that was read before.
int listFolder(int folderFd, std::vector<std::string>& names) {
    names.clear();
    if (::lseek(folderFd, 0, SEEK_SET) < 0) return errno;
    alignas(8) char buffer[32 * 1024];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, folderFd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        for (long at = 0; at < n;) {
            unsigned short length = 0;
            // d_reclen is copied out rather than read in place. Each record's length moves `at` to
            // the next record.
            std::memcpy(&length, buffer + at + offsetof(LinuxDirent64Head, d_reclen), sizeof length);
            const char* name = buffer + at + kDirentNameOffset;
            at += length;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            names.emplace_back(name);
        }
    }
}

int walkTree(int folderFd, const std::string& name, TreeWalkVisitor& visitor) {
    ItemFacts itemFacts;
    if (int err = readItemFacts(folderFd, name, itemFacts)) return err;
    std::string path = name;
    {
        const WalkEntry item{folderFd, name, itemFacts, path, 0};
        const WalkStep step = visitor.visit(item);
        if (step == WalkStep::stop) return ECANCELED;
        // A non-folder, or a folder the visitor skips, is the walk's only visit.
        if (step == WalkStep::skipContents || !itemFacts.isDir()) return 0;
    }

    // Frame i lists the folder that is folders[i + 1]; folders[0] is the item's own folder.
    struct Frame {
        std::vector<std::string> names;
        size_t next = 0;
        std::string name;
        ItemFacts facts;
        // Length of `path` up to this folder, so each child's path is rebuilt by resizing to it.
        size_t pathLength = 0;
    };
    FolderStack folders;
    std::vector<Frame> frames;
    // On a listing failure the pushed folder is popped again, keeping `folders` one frame deeper
    // than `frames`.
    auto enter = [&](const std::string& entryName, const ItemFacts& facts) -> int {
        if (int err = folders.pushChild(entryName, facts)) return err;
        Frame frame;
        frame.name = entryName;
        frame.facts = facts;
        frame.pathLength = path.size();
        if (int err = listFolder(folders.top(), frame.names)) {
            folders.pop();
            return err;
        }
        frames.push_back(std::move(frame));
        return 0;
    };
    if (int err = folders.pushCopyOf(folderFd)) return err;
    if (int err = enter(name, itemFacts)) {
        // Unless failed says stop, a start folder that cannot be entered still ends the walk with
        // 0.
        if (visitor.failed(path, err) == WalkStep::stop) return err;
        return 0;
    }

    ItemFacts facts;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next < frame.names.size()) {
            const std::string entryName = std::move(frame.names[frame.next++]);
            // For example, with pathLength 3 ("top") and entry "a", path becomes "top/a".
            path.resize(frame.pathLength);
            path += '/';
            path += entryName;
            if (int err = readItemFacts(folders.top(), entryName, facts)) {
                // ENOENT means the entry vanished between listing and reading. It is passed over
                // without a failed call.
                if (err == ENOENT) continue;
                if (visitor.failed(path, err) == WalkStep::stop) return err;
                continue;
            }
            // Depth equals the number of listed folders, so entries of the start folder have depth
            // 1.
            const WalkEntry entry{folders.top(), entryName, facts, path, frames.size()};
            const WalkStep step = visitor.visit(entry);
            if (step == WalkStep::stop) return ECANCELED;
            if (step == WalkStep::skipContents || !facts.isDir()) continue;
            if (int err = enter(entryName, facts)) {
                // The failure is reported, and the walk goes on with the next sibling unless
                // failed says stop.
                if (visitor.failed(path, err) == WalkStep::stop) return err;
            }
            continue;
        }
        // Moved out before pop_back, since `frame` would dangle afterwards.
        Frame done = std::move(frames.back());
        frames.pop_back();
        FileDescriptor left;
        if (int err = folders.pop(&left)) {
            path.resize(done.pathLength);
            // A failed pop ends the walk whatever failed returns: the stack no longer reaches the
            // parent.
            visitor.failed(path, err);
            return err;
        }
        path.resize(done.pathLength);
        // `left` holds the folder itself open until the end of this iteration, so ownFd stays
        // valid during leaveFolder.
        const WalkEntry entry{folders.top(), done.name, done.facts, path, frames.size(), left.get()};
        const WalkStep step = visitor.leaveFolder(entry);
        if (step == WalkStep::stop) return ECANCELED;
        if (step != WalkStep::listAgain) continue;
        // Entered again from the folder that holds it, checked to be the same folder: the stack
        // of open folders stays as deep as the folder is.
        if (int err = enter(done.name, done.facts)) {
            if (visitor.failed(path, err) == WalkStep::stop) return err;
        }
    }
    return 0;
}

}  // namespace zelvane
