#pragma once

#include <sys/stat.h>

#include <climits>

#include "Platform/FileDescriptor.hpp"

namespace zelvane {

// Where a path leads once the symbolic links of its last component are followed, found link by
// link: each step opens what it names without following it and looks at what it opened, so the
// answer is about the entries opened, never about a name looked at earlier. The folders on the
// way are followed as the kernel follows them (a settings folder kept elsewhere through a linked
// folder is an ordinary folder here). System calls only, into the object's own buffers: a child
// between fork and _exit may call it.
struct LinkTarget {
    // The path's own entry: its folder, open (O_PATH), and its name there.
    FileDescriptor entryFolder;
    char entryName[NAME_MAX + 1] = {};
    // The entry the links lead to: its folder and name, and what it is when it exists. Without
    // links these are the path's own entry again.
    FileDescriptor folder;
    char name[NAME_MAX + 1] = {};
    bool exists = false;
    struct stat status {};
    int links = 0;  // symbolic links followed
};

// 0, or the errno of the step that failed (ELOOP past 40 links, EISDIR for a path ending in "/").
// A name that does not exist is no failure: `exists` is false.
int resolveLinkTarget(const char* path, LinkTarget& out);

}  // namespace zelvane
