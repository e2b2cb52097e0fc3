// Serves a backing folder through a FUSE low-level session, matching names without regard to case
// while listings keep the spelling stored on disk. Kernel requests arrive on one thread and reach
// the handler functions. These recover the shared Served state from the session's user data and
// rebuild backing paths from its node table. Lookups and renames find the stored spelling by
// scanning a sorted listing, and all spellings of one item map to one FUSE inode through its
// backing inode number. The constructor mounts and starts the loop; the destructor unmounts and
// either joins the loop or keeps the state alive.
#define FUSE_USE_VERSION 35

#include "CaseIgnoringMount.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <strings.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zelvane::testing {

// Runs on the session's one thread only, apart from construction and the end.
struct CaseIgnoringMount::Served {
    struct Node {
        fuse_ino_t parent = 0;
        std::string name;  // as the backing folder writes it
    };
    std::string backing;
    std::map<fuse_ino_t, Node> nodes;
    std::map<ino_t, fuse_ino_t> byBackingInode;  // one node per item, whatever spelling found it
    // FUSE inodes handed out so far count upward from one past the root; the root has no entry in
    // nodes and stands for the backing folder itself.
    fuse_ino_t next = FUSE_ROOT_ID + 1;
    fuse_session* session = nullptr;
    std::thread loop;

    // Builds the backing path by walking parent links up to the root, e.g. a node named "b.txt"
    // whose parent is "a" gives backing + "/a/b.txt"; an inode absent from nodes makes at() throw.
    std::string pathOf(fuse_ino_t ino) const {
        if (ino == FUSE_ROOT_ID) return backing;
        const Node& node = nodes.at(ino);
        return pathOf(node.parent) + "/" + node.name;
    }

    // Sorted by byte order so that readdir's offsets, which are indexes into this list, name the
    // same entry from one call to the next; an unreadable folder lists as empty.
    std::vector<dirent> listing(fuse_ino_t folder) const {
        std::vector<dirent> entries;
        DIR* dir = ::opendir(pathOf(folder).c_str());
        if (!dir) return entries;
        while (const dirent* entry = ::readdir(dir))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") entries.push_back(*entry);
        ::closedir(dir);
        std::sort(entries.begin(), entries.end(), [](const dirent& a, const dirent& b) { return std::strcmp(a.d_name, b.d_name) < 0; });
        return entries;
    }

    // The entry of `folder` that `name` finds in any case; empty when none does.
    std::string entryFor(fuse_ino_t folder, const char* name) const {
        // The first match in byte order wins: with both "A" and "a" present, "A" is returned.
        for (const dirent& entry : listing(folder))
            if (::strcasecmp(entry.d_name, name) == 0) return entry.d_name;
        return {};
    }

    // The backing inode is the key, so "README" and "readme" looked up in turn yield one FUSE
    // inode; the node's parent and name are overwritten with the latest spelling, which pathOf
    // then uses.
    fuse_ino_t nodeFor(fuse_ino_t parent, const std::string& name, ino_t backingInode) {
        auto found = byBackingInode.find(backingInode);
        if (found == byBackingInode.end()) found = byBackingInode.emplace(backingInode, next++).first;
        nodes[found->second] = {parent, name};
        return found->second;
    }
};

namespace {

// The session was made with the Served object as its user data, so every request carries it back
// here.
CaseIgnoringMount::Served& served(fuse_req_t req) { return *static_cast<CaseIgnoringMount::Served*>(fuse_req_userdata(req)); }

void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    auto& s = served(req);
    const std::string entry = s.entryFor(parent, name);
    struct stat st {};
    if (entry.empty() || ::lstat((s.pathOf(parent) + "/" + entry).c_str(), &st) != 0) return (void)fuse_reply_err(req, ENOENT);
    fuse_entry_param found{};
    found.ino = s.nodeFor(parent, entry, st.st_ino);
    // The reported inode is the FUSE one, so the attributes agree with the entry's ino.
    st.st_ino = found.ino;
    found.attr = st;
    // Every use of a name asks again, as the kernel's drivers match names themselves: a spelling
    // that went is not found from what the system remembers of it.
    found.attr_timeout = 1.0;
    found.entry_timeout = 0;
    fuse_reply_entry(req, &found);
}

void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    struct stat st {};
    if (::lstat(served(req).pathOf(ino).c_str(), &st) != 0) return (void)fuse_reply_err(req, errno);
    st.st_ino = ino;
    fuse_reply_attr(req, &st, 1.0);
}

void readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    const std::vector<dirent> entries = served(req).listing(ino);
    std::vector<char> buffer(size);
    size_t used = 0;
    // The offset is the index of the next entry to send; each entry is stamped with i + 1 so the
    // next call resumes after it.
    for (size_t i = size_t(offset); i < entries.size(); ++i) {
        struct stat st {};
        st.st_ino = entries[i].d_ino;
        st.st_mode = mode_t(DTTOIF(entries[i].d_type));
        const size_t wanted = fuse_add_direntry(req, buffer.data() + used, size - used, entries[i].d_name, &st, off_t(i + 1));
        // fuse_add_direntry reports the size it needs even when the entry did not fit, in which
        // case nothing was written and the reply ends before this entry.
        if (wanted > size - used) break;
        used += wanted;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    const int fd = ::open(served(req).pathOf(ino).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return (void)fuse_reply_err(req, errno);
    // The descriptor stays open in fh until release closes it; read uses it with pread, so no file
    // position is shared between reads.
    fi->fh = uint64_t(fd);
    fuse_reply_open(req, fi);
}

void read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    std::vector<char> buffer(size);
    const ssize_t got = ::pread(int(fi->fh), buffer.data(), size, offset);
    if (got < 0) return (void)fuse_reply_err(req, errno);
    fuse_reply_buf(req, buffer.data(), size_t(got));
}

void release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    ::close(int(fi->fh));
    fuse_reply_err(req, 0);
}

void rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName, unsigned int flags) {
    auto& s = served(req);
    const std::string from = s.entryFor(parent, name);
    if (from.empty()) return (void)fuse_reply_err(req, ENOENT);
    const std::string fromPath = s.pathOf(parent) + "/" + from;
    std::string toPath = s.pathOf(newParent) + "/" + newName;
    // What another spelling finds is replaced, as a rename replaces its target.
    if (const std::string taken = s.entryFor(newParent, newName); !taken.empty()) {
        if (flags & RENAME_NOREPLACE) return (void)fuse_reply_err(req, EEXIST);
        // A differing spelling is removed first, since the rename below would otherwise leave it
        // beside the new name; an identical spelling is left for renameat2 to replace.
        if (taken != newName && ::unlinkat(AT_FDCWD, (s.pathOf(newParent) + "/" + taken).c_str(), 0) != 0)
            return (void)fuse_reply_err(req, errno);
    }
    // The flags pass through unchanged, so RENAME_NOREPLACE and the other renameat2 flags act as
    // they do on the backing folder.
    if (::renameat2(AT_FDCWD, fromPath.c_str(), AT_FDCWD, toPath.c_str(), flags) != 0) return (void)fuse_reply_err(req, errno);
    struct stat st {};
    // The moved item keeps its backing inode, so its FUSE inode now resolves to newParent and
    // newName; if lstat fails the node keeps its old place.
    if (::lstat(toPath.c_str(), &st) == 0) s.nodeFor(newParent, newName, st.st_ino);
    fuse_reply_err(req, 0);
}

}  // namespace

CaseIgnoringMount::CaseIgnoringMount(const std::filesystem::path& backing, const std::filesystem::path& at)
    : at_(at), served_(std::make_unique<Served>()) {
    std::filesystem::create_directories(backing);
    std::filesystem::create_directories(at);
    served_->backing = backing.native();
    // Built once for every mount; only these seven operations are set and the rest stay null.
    static const fuse_lowlevel_ops operations = [] {
        fuse_lowlevel_ops ops{};
        ops.lookup = lookup;
        ops.getattr = getattr;
        ops.readdir = readdir;
        ops.open = open;
        ops.read = read;
        ops.release = release;
        ops.rename = rename;
        return ops;
    }();
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    for (const char* arg : {"zelvane-case-ignoring", "-o", "fsname=caseignoring,subtype=caseignoring"}) fuse_opt_add_arg(&args, arg);
    served_->session = fuse_session_new(&args, &operations, sizeof operations, served_.get());
    fuse_opt_free_args(&args);
    // On either failure mounted_ stays false and skipReason_ tells the caller why.
    if (!served_->session) {
        skipReason_ = "no FUSE session could be made (libfuse3)";
        return;
    }
    if (fuse_session_mount(served_->session, at.c_str()) != 0) {
        skipReason_ = "cannot mount a FUSE file system here (needs /dev/fuse and CAP_SYS_ADMIN)";
        fuse_session_destroy(served_->session);
        served_->session = nullptr;
        return;
    }
    // The loop serves requests until the session is told to exit and its connection ends.
    served_->loop = std::thread([session = served_->session] { fuse_session_loop(session); });
    mounted_ = true;
}

CaseIgnoringMount::~CaseIgnoringMount() {
    if (!mounted_) return;
    // Marks the session to stop, so the loop returns rather than waiting again once the unmount
    // below closes its connection.
    fuse_session_exit(served_->session);
    // The loop ends when the unmount ends the connection; a mount still in use ends only when the
    // last user lets go, and its session is then kept for the rest of the test program.
    if (::umount2(at_.c_str(), 0) != 0) {
        ::umount2(at_.c_str(), MNT_DETACH);
        // The detached thread and the session still point into Served, so it is moved into a
        // static list instead of being destroyed; the lock guards that list when mounts end on
        // several threads.
        served_->loop.detach();
        static std::mutex keptLock;
        static std::vector<std::unique_ptr<Served>> kept;
        const std::lock_guard hold(keptLock);
        kept.push_back(std::move(served_));
        return;
    }
    served_->loop.join();
    // The file system is unmounted already; this lets the session give back its copy of the path.
    fuse_session_unmount(served_->session);
    fuse_session_destroy(served_->session);
}

}  // namespace zelvane::testing
