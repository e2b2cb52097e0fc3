#pragma once

#include <string>
#include <string_view>

namespace zelvane {

// The file-system types this program treats specially, by the name the mount table gives and by
// the number `statfs` reports. One table holds both, so the scanner, the watcher and the volume
// list agree on what a pseudo file system is.

// The mount-table name for a `statfs` type number; empty when the number is not known here.
// ext2, ext3 and ext4 share one number and read as "ext4".
std::string fileSystemTypeName(unsigned long magic);

// Kernel file systems that hold no user data (proc, sysfs, cgroup, ...): never worth a watch, and
// never a volume a person picks.
bool isPseudoFileSystem(std::string_view typeName);
bool isPseudoFileSystemMagic(unsigned long magic);

// Parts of the running system rather than volumes a person picks: memory-backed file systems,
// container layers, images of installed packages and the desktop's helper mounts.
bool isSystemLayerFileSystem(std::string_view typeName);

// A FUSE file system: a program answers for it, and every call that reaches it waits for as long
// as that program does not answer.
bool isServedByAProgram(std::string_view typeName);

// File systems of which the kernel keeps a copy of the attributes that a program or a server holds
// (FUSE, network file systems): the kernel's cached answer (AT_STATX_DONT_SYNC) may lag what `stat`
// says, and may even be the blank one of a root never asked yet. On the kernel's own file systems
// the two are the same.
bool cachesAttributesOfAServer(std::string_view typeName);

// What a file system's driver gets wrong that the file actions must work around, by the mount
// table's name (FAT through fusefat gets both wrong).
struct DriverFaults {
    // A write before the end of a file's last cluster lands elsewhere: files are written front to
    // back only.
    bool writesOnlyInOrder = false;
    // A folder renamed or moved loses what it holds: folders stay where and as they are.
    bool foldersLoseContentsWhenMoved = false;
};
DriverFaults driverFaultsOf(std::string_view typeName);

}  // namespace zelvane
