/*
 * Checks the bulk folder-attribute call getattrlistbulk and the record reader readBulkRecord
 * against what lstat reports, then the mount-source, statfs and sandbox helpers. readAll is the
 * shared driver: it calls getattrlistbulk on one open folder until it returns 0, walks each buffer
 * record by record with readBulkRecord, and keys the records by name. The tests build small trees
 * with TempTree, read them with full, name-only or malformed requests, and compare fields. Tests
 * that need another user, a FUSE mount or a private mount namespace run their work in a child and
 * report a numbered failure step as its result.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Platform/BulkAttributes.hpp"
#include "ScanEngine/Scan/BulkRecord.hpp"
#include "Platform/FileSystemInfo.hpp"
#include "Platform/SandboxAccess.hpp"
#include "TestTree.hpp"

using namespace zelvane;
using zelvane::test::TempTree;

namespace {

// Asks for every common, file and extended attribute the tests compare; ATTR_CMN_RETURNED_ATTRS
// has to be in the request, since NameOnlyRequestAndBadRequests shows that a request without it
// fails.
attrlist fullRequest() {
    attrlist a;
    a.commonattr = ATTR_CMN_RETURNED_ATTRS | ATTR_CMN_NAME | ATTR_CMN_DEVID | ATTR_CMN_OBJTYPE | ATTR_CMN_CRTIME |
                   ATTR_CMN_MODTIME | ATTR_CMN_ACCTIME | ATTR_CMN_FLAGS | ATTR_CMN_FILEID;
    a.fileattr = ATTR_FILE_LINKCOUNT | ATTR_FILE_TOTALSIZE | ATTR_FILE_ALLOCSIZE;
    // The clone ID goes in forkattr, and readAll passes FSOPT_ATTR_CMN_EXTENDED so that the field
    // is read as extended common attributes.
    a.forkattr = ATTR_CMNEXT_CLONEID;
    return a;
}

// Every record of a folder, read to the end with buffers of `bufSize` bytes.
std::map<std::string, BulkRecord> readAll(const std::string& dir, size_t bufSize, const attrlist& req,
                                          int* calls = nullptr) {
    // EXPECT rather than ASSERT here, because gtest's ASSERT macros only compile in functions that
    // return void.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(fd, 0);
    std::map<std::string, BulkRecord> out;
    // Each record's name points into the buffer it came from, so every buffer is kept until the
    // next readAll on this thread clears them; the records an earlier call returned stop being
    // usable at that point.
    static thread_local std::vector<std::vector<std::byte>> buffers;  // names point into them
    buffers.clear();
    for (;;) {
        // A new buffer for each call keeps earlier names in place: when the outer vector grows it
        // moves the inner vectors, and their byte storage does not move.
        buffers.emplace_back(bufSize);
        auto& buf = buffers.back();
        // A positive result is the number of records in buf, 0 means the folder is exhausted and
        // -1 is an error; the loop stops on either of the last two.
        int n = getattrlistbulk(fd, &req, buf.data(), buf.size(), FSOPT_ATTR_CMN_EXTENDED);
        if (calls) ++*calls;
        EXPECT_GE(n, 0) << std::strerror(errno);
        if (n <= 0) break;
        size_t off = 0;
        for (int i = 0; i < n; ++i) {
            BulkRecord r;
            // readBulkRecord parses the record at `off` and returns its length, or 0 if it cannot;
            // the next record starts exactly that many bytes further on.
            size_t len = readBulkRecord({buf.data() + off, buf.size() - off}, r);
            EXPECT_GT(len, 0u);
            if (len == 0) break;
            off += len;
            // A failed emplace means the name was already seen, which catches entries repeated
            // across separate calls.
            EXPECT_TRUE(out.emplace(std::string(r.name), r).second) << "entry returned twice: " << r.name;
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

TEST(BulkAttributes, RecordsCarryWhatStatSays) {
    TempTree t;
    t.file("plain", 5000);
    t.file(".hidden", 0);
    t.dir("sub");
    t.hardlink("plain", "link2");
    t.symlink("plain", "sym");
    ::mkfifo(t.at("fifo").c_str(), 0644);

    auto recs = readAll(t.path(), 1 << 20, fullRequest());
    // Six entries were made: plain, .hidden, sub, link2, sym and fifo.
    ASSERT_EQ(recs.size(), 6u);  // no "." or ".."
    struct stat st;
    ASSERT_EQ(::lstat(t.at("plain").c_str(), &st), 0);
    const BulkRecord& p = recs.at("plain");
    EXPECT_EQ(p.objType, kObjTypeRegular);
    EXPECT_EQ(p.totalSize, 5000);
    // st_blocks counts 512-byte units; for example, 16 blocks gives an allocated size of 8192.
    EXPECT_EQ(p.allocSize, int64_t(st.st_blocks) * 512);
    EXPECT_EQ(p.fileID, st.st_ino);
    EXPECT_EQ(p.devID, st.st_dev);
    // Two, because link2 is a hard link to plain.
    EXPECT_EQ(p.linkCount, 2u);
    EXPECT_EQ(p.modtime.tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(p.modtime.tv_nsec, st.st_mtim.tv_nsec);
    EXPECT_EQ(p.acctime.tv_sec, st.st_atim.tv_sec);
    EXPECT_FALSE(p.hasCloneID);
    EXPECT_EQ(p.flags & UF_HIDDEN, 0u);
    EXPECT_EQ(recs.at(".hidden").flags & UF_HIDDEN, UF_HIDDEN);

    const BulkRecord& d = recs.at("sub");
    EXPECT_TRUE(d.isDir());
    EXPECT_FALSE(d.hasTotalSize);  // file attributes never come with folders
    EXPECT_EQ(d.linkCount, 0u);

    const BulkRecord& s = recs.at("sym");
    EXPECT_EQ(s.objType, kObjTypeLink);  // not followed
    // The link text is "plain", which is five bytes long.
    EXPECT_EQ(s.totalSize, 5);            // the length of the link text
    EXPECT_EQ(recs.at("fifo").objType, kObjTypeFifo);
}

// Names are "f" plus the index plus i % 200 'x's, so their lengths vary, and each file's size is
// its index.
TEST(BulkAttributes, SmallBuffersReturnEveryEntryOnce) {
    TempTree t;
    for (int i = 0; i < 3000; ++i) {
        std::string name(1, 'f');
        name += std::to_string(i);
        name.append(size_t(i % 200), 'x');
        t.file(name, i);
    }
    int calls = 0;
    auto recs = readAll(t.path(), 4096, fullRequest(), &calls);
    EXPECT_EQ(recs.size(), 3000u);
    // With 4096-byte buffers, 3000 records take many calls; the count includes the final call that
    // returns 0.
    EXPECT_GT(calls, 100);
    // The size is parsed from the digits between 'f' and the first 'x': "f42" followed by 42 x's
    // gives substr(1, 2) = "42". For "f0", find returns npos, so the count runs to the end and
    // gives "0".
    for (auto& [name, r] : recs) EXPECT_EQ(r.totalSize, std::stoll(name.substr(1, name.find('x') - 1)));
    // The smallest buffer that holds one record of the longest name still makes progress.
    EXPECT_EQ(readAll(t.path(), kMaxBulkRecordSize, fullRequest()).size(), 3000u);
}

TEST(BulkAttributes, NameOnlyRequestAndBadRequests) {
    TempTree t;
    t.file("a", 1);
    t.dir("b");
    attrlist nameType;
    nameType.commonattr = ATTR_CMN_RETURNED_ATTRS | ATTR_CMN_NAME | ATTR_CMN_OBJTYPE;
    auto recs = readAll(t.path(), 65536, nameType);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_TRUE(recs.at("b").isDir());
    // TOTALSIZE was not requested, so even a regular file comes without a size.
    EXPECT_FALSE(recs.at("a").hasTotalSize);

    int fd = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<std::byte> buf(65536);
    attrlist bad = nameType;
    // A bitmap count the call does not accept makes it fail with EINVAL.
    bad.bitmapcount = 4;
    errno = 0;
    EXPECT_EQ(getattrlistbulk(fd, &bad, buf.data(), buf.size(), 0), -1);
    EXPECT_EQ(errno, EINVAL);
    attrlist noReturned = nameType;
    noReturned.commonattr &= ~ATTR_CMN_RETURNED_ATTRS;
    EXPECT_EQ(getattrlistbulk(fd, &noReturned, buf.data(), buf.size(), 0), -1);
    // A buffer one byte smaller than kMaxBulkRecordSize is refused;
    // SmallBuffersReturnEveryEntryOnce shows that this size exactly is enough.
    EXPECT_EQ(getattrlistbulk(fd, &nameType, buf.data(), kMaxBulkRecordSize - 1, 0), -1);
    EXPECT_EQ(getattrlistbulk(-1, &nameType, buf.data(), buf.size(), 0), -1);
    EXPECT_EQ(errno, EBADF);
    ::close(fd);
}

// A folder that may be listed but not entered: its names are there, nothing else about its
// entries is. A request for more than names fails as the folder's read, with the reason, rather
// than passing its files off as empty and dated 1970.
TEST(BulkAttributes, FolderWithoutSearchPermissionListsNamesAndRefusesTheRest) {
    TempTree t;
    t.file("locked/inner", 10);
    t.dir("locked/deeper");
    // 0744 gives others read permission but not execute, so names can be listed but entries cannot
    // be statted.
    t.chmod("locked", 0744);  // others may list, not search
    // The child returns 0 on success, or the number of the step that failed.
    int rc = zelvane::test::runUnprivileged([&] {
        attrlist names;
        names.commonattr = ATTR_CMN_RETURNED_ATTRS | ATTR_CMN_NAME | ATTR_CMN_OBJTYPE;
        auto recs = readAll(t.at("locked"), 65536, names);
        if (recs.size() != 2) return 1;
        if (!recs.at("deeper").isDir()) return 2;
        int fd = ::open(t.at("locked").c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return 3;
        std::vector<std::byte> buf(65536);
        const attrlist full = fullRequest();
        errno = 0;
        const int n = getattrlistbulk(fd, &full, buf.data(), buf.size(), FSOPT_ATTR_CMN_EXTENDED);
        // errno is saved before close, which may overwrite it.
        const int err = errno;
        ::close(fd);
        if (n != -1) return 4;
        return err == EACCES ? 0 : 5;
    });
    EXPECT_EQ(rc, 0);
}

// An entry that refuses alone in a folder that may be searched (another user's FUSE mount without
// allow_other refuses even root): it comes with its name and the listing's type and nothing more,
// and every other entry of the folder with all its attributes.
TEST(BulkAttributes, AnEntryThatRefusesAloneComesWithItsNameAndTheRestWithEverything) {
    TempTree t;
    t.file("home/notes.txt", 5000);
    t.dir("home/remote");
    t.file("elsewhere/inside.bin", 9000);
    // Mounts elsewhere on home/remote as another user; if that is not possible here, the test is
    // skipped with the reason.
    testsupport::ForeignFuseMount fuse(t.at("elsewhere"), t.at("home/remote"));
    if (!fuse.mounted()) GTEST_SKIP() << fuse.whyNot();
    auto recs = readAll(t.at("home"), 65536, fullRequest());
    ASSERT_EQ(recs.size(), 2u);
    const BulkRecord& remote = recs.at("remote");
    EXPECT_TRUE(remote.isDir());
    // The refusing entry has no device ID and a zero file ID, instead of values read from the
    // mount.
    EXPECT_FALSE(remote.hasDevID);
    EXPECT_EQ(remote.fileID, 0u);
    const BulkRecord& notes = recs.at("notes.txt");
    EXPECT_TRUE(notes.hasTotalSize);
    EXPECT_EQ(notes.totalSize, 5000);
    EXPECT_TRUE(notes.hasDevID);
}

TEST(MountTable, BlockDevicesOfMountSources) {
    EXPECT_EQ(blockDeviceOfMountSource("/dev/nvme0n1p2"), "nvme0n1p2");
    // Only a /dev/ path gives a name, and that name is the last component: the mapper path yields
    // "vg-root", not "mapper/vg-root".
    EXPECT_EQ(blockDeviceOfMountSource("/dev/mapper/vg-root"), "vg-root");
    EXPECT_EQ(blockDeviceOfMountSource("/dev/"), std::nullopt);
    EXPECT_EQ(blockDeviceOfMountSource("server:/export"), std::nullopt);
    EXPECT_EQ(blockDeviceOfMountSource("tmpfs"), std::nullopt);
}

TEST(MountTable, StatfsKnowsTmpfsAndSeesNewMounts) {
    auto root = statfsPath("/");  // whatever the machine mounts there, "/" has a mount
    ASSERT_TRUE(root);
    EXPECT_GT(root->blockSize, 0);
    EXPECT_FALSE(statfsPath("/no/such/path"));
    if (!zelvane::test::runningAsRoot()) GTEST_SKIP() << "mounting needs root";
    TempTree t;
    t.dir("m");
    int rc = zelvane::test::runInChild([&] {
        // Returning 0 counts as a pass when mount namespaces or the private remount are not
        // available.
        if (::unshare(CLONE_NEWNS) != 0) return 0;  // no mount namespaces here: nothing to test
        // Making the tree private and recursive keeps the tmpfs mount below from spreading outside
        // this namespace.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 0;
        // Because this reading comes before the mount, a statfsPath that cached the table would
        // still report the old type afterwards.
        auto before = statfsPath(t.at("m"));  // read the table once before the mount
        if (!before || before->fsType == "tmpfs") return 1;
        if (::mount("none", t.at("m").c_str(), "tmpfs", 0, nullptr) != 0) return 0;
        auto after = statfsPath(t.at("m"));
        return after && after->fsType == "tmpfs" && after->isLocal && after->blockSize > 0 ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
}

TEST(Sandbox, FlatpakAndSnapDecisions) {
    // Host access needs "host" or "host:ro" in the filesystems key of the [Context] section;
    // "host-os", or the key under [Application], is not enough.
    EXPECT_TRUE(flatpakInfoGrantsHost("[Application]\nname=x\n\n[Context]\nshared=network;\nfilesystems=host;xdg-download\n"));
    EXPECT_TRUE(flatpakInfoGrantsHost("[Context]\nfilesystems=xdg-run/foo;host:ro;\n"));
    EXPECT_FALSE(flatpakInfoGrantsHost("[Context]\nfilesystems=home;xdg-download\n"));
    EXPECT_FALSE(flatpakInfoGrantsHost("[Application]\nfilesystems=host\n"));
    EXPECT_FALSE(flatpakInfoGrantsHost("[Context]\nfilesystems=host-os\n"));
    // Only an "(enforce)" label counts as strict, with or without a trailing newline; "(complain)"
    // and "unconfined" do not.
    EXPECT_TRUE(isStrictSnapLabel("snap.zelvanemac.zelvanemac (enforce)\n"));
    EXPECT_FALSE(isStrictSnapLabel("unconfined\n"));
    EXPECT_FALSE(isStrictSnapLabel("snap.zelvanemac.zelvanemac (complain)"));
}
