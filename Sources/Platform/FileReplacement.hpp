#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "Platform/FileDescriptor.hpp"

namespace zelvane {

// A file written for the user, replaced only by a complete new content. The bytes go to a fresh
// file beside the target (same folder, so the rename is atomic), which replaces the target only
// after every write, the permission bits and the close succeeded; without a successful `commit`
// the temporary file is removed and an earlier file at the target stays as it was. A symbolic link
// at the target keeps pointing at the replaced file when that file belongs to the user this
// process runs as (a link to anyone else's fails with EPERM, both left alone); one that points
// nowhere is replaced itself, so that a link planted at the path cannot aim the write elsewhere. An existing file's permission
// bits are kept, and a device or pipe (/dev/stdout, say) is written in place (a FIFO that gets no
// reader within two seconds fails with ENXIO rather than waiting for one for good). Every step
// returns 0 or the errno of what failed; after a failure only destruction is left to do.
class ReplacementFile final {
public:
    // What happens to what is at the target. `replace` follows a symbolic link to the file it
    // names, as described above (to a regular file as `replaceThroughOwnLinks` does); `replaceLink` puts the new file in place of a link itself and
    // leaves the file it names alone; `createNew` never replaces anything (commit gives EEXIST).
    // `replaceThroughOwnLinks`, for files a user keeps (settings), writes only a regular file and
    // follows links only to one that belongs to the user this process runs as: a link to anyone
    // else's file fails with EPERM (`refusedAnotherUsersFile`), and neither the link nor that file
    // is touched; a link that leads nowhere is replaced itself. The links are followed one by one
    // and the file judged as opened (see LinkTarget); the new file is renamed over it within the
    // folder opened then, not through a path looked up again.
    enum class Mode { replace, replaceLink, createNew, replaceThroughOwnLinks };

    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    int open(const std::string& target, Mode mode = Mode::replace);
    int write(std::string_view bytes);
    int commit();

    // Whether `open` failed because a link at the target leads to a file of another user.
    bool refusedAnotherUsersFile() const { return refusedAnotherUsersFile_; }

private:
    int openThroughOwnLinks(const std::string& target);
    // A fresh file beside `base` in `folder` (AT_FDCWD with `folderPath` ending in "/" or empty),
    // with the permission bits of `keep` when given.
    int openTemporary(int folder, const std::string& folderPath, const std::string& base, const struct stat* keep);
    int folderFd() const { return folder_ ? folder_.get() : AT_FDCWD; }

    int fd_ = -1;
    // When open, `target_` and `tempPath_` are names in this folder; else paths.
    FileDescriptor folder_;
    std::string target_;
    std::string tempPath_;  // empty when writing in place
    Mode mode_ = Mode::replace;
    bool refusedAnotherUsersFile_ = false;
};

// The whole new content of `path` in one go, through a ReplacementFile.
int replaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace zelvane
