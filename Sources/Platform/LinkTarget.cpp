#include "Platform/LinkTarget.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelvane {

namespace {

// As the kernel allows for one path.
constexpr int kMostLinks = 40;

// Opens the folder `path` lies in (relative to `base`) and copies its last name into `name`.
// `path` is left as it was.
int openFolderOf(int base, char* path, FileDescriptor& folder, char (&name)[NAME_MAX + 1]) {
    if (path[0] == '\0') return ENOENT;
    char* slash = std::strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    const size_t length = std::strlen(last);
    if (length == 0) return EISDIR;
    if (length > NAME_MAX) return ENAMETOOLONG;
    int fd = -1;
    if (!slash) {
        fd = ::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else if (slash == path) {
        fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        *slash = '\0';
        fd = ::openat(base, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        *slash = '/';
    }
    if (fd < 0) return errno;
    folder.reset(fd);
    std::memcpy(name, last, length + 1);
    return 0;
}

}  // namespace

int resolveLinkTarget(const char* path, LinkTarget& out) {
    char text[PATH_MAX];
    const size_t length = std::strlen(path);
    if (length >= sizeof text) return ENAMETOOLONG;
    std::memcpy(text, path, length + 1);
    if (const int err = openFolderOf(AT_FDCWD, text, out.entryFolder, out.entryName)) return err;
    const int again = ::fcntl(out.entryFolder.get(), F_DUPFD_CLOEXEC, 0);
    if (again < 0) return errno;
    out.folder.reset(again);
    std::memcpy(out.name, out.entryName, sizeof out.name);
    out.exists = false;
    out.links = 0;
    for (;;) {
        const FileDescriptor entry(::openat(out.folder.get(), out.name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry) return errno == ENOENT ? 0 : errno;
        if (::fstat(entry.get(), &out.status) != 0) return errno;
        if (!S_ISLNK(out.status.st_mode)) {
            out.exists = true;
            return 0;
        }
        if (++out.links > kMostLinks) return ELOOP;
        const ssize_t read = ::readlinkat(entry.get(), "", text, sizeof text);
        if (read < 0) return errno;
        if (size_t(read) >= sizeof text) return ENAMETOOLONG;
        text[read] = '\0';
        // A relative link is read from the folder it lies in; one whose folder is not there leads
        // nowhere, as one whose name is not there does.
        FileDescriptor next;
        if (const int err = openFolderOf(out.folder.get(), text, next, out.name))
            return err == ENOENT || err == ENOTDIR ? 0 : err;
        out.folder = std::move(next);
    }
}

}  // namespace zelvane
