#include <gtest/gtest.h>

#include "Platform/FileReplacement.hpp"
#include "FileContents.hpp"
#include "TempFolder.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelvane;
namespace fs = std::filesystem;

namespace {

// The folder's path as a file-system path, for listing it.
class Folder {
public:
    std::string operator/(const std::string& name) const { return folder_ / name; }
    std::filesystem::path path() const { return folder_.fsPath(); }

private:
    zelvane::testsupport::TempFolder folder_{"zelvane-replace"};
};

std::string readAll(const std::string& p) { return zelvane::testsupport::readFile(p); }

size_t entryCount(const fs::path& dir) {
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ReplaceFileContents, NewFilesReplacedFilesLinksAndDevices) {
    Folder dir;
    const std::string target = dir / "out.txt";
    ASSERT_EQ(replaceFileContents(target, "first version, longer than the second"), 0);
    EXPECT_EQ(readAll(target), "first version, longer than the second");

    // Replacing keeps the permission bits the user gave the file.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(replaceFileContents(target, "second"), 0);
    EXPECT_EQ(readAll(target), "second");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A symbolic link stays a link; the file it leads to gets the bytes.
    const std::string link = dir / "link.txt";
    fs::create_symlink(target, link);
    ASSERT_EQ(replaceFileContents(link, "through the link"), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readAll(target), "through the link");

    // A link that points nowhere is replaced itself: nothing is made where it points, so a link
    // planted at the path cannot aim the write.
    const std::string dangling = dir / "dangling.txt";
    fs::create_symlink(dir / "aimed.txt", dangling);
    ASSERT_EQ(replaceFileContents(dangling, "in place of the link"), 0);
    EXPECT_FALSE(fs::is_symlink(dangling));
    EXPECT_EQ(readAll(dangling), "in place of the link");
    EXPECT_FALSE(fs::exists(dir / "aimed.txt"));

    // A device is written in place, never replaced by a regular file.
    EXPECT_EQ(replaceFileContents("/dev/null", "discarded"), 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // Binary content with zero bytes comes back exactly; an empty content gives an empty file.
    const std::string binary("a\0b\0\xff", 5);
    ASSERT_EQ(replaceFileContents(target, binary), 0);
    EXPECT_EQ(readAll(target), binary);
    ASSERT_EQ(replaceFileContents(target, ""), 0);
    EXPECT_EQ(fs::file_size(target), 0u);

    // A link to a device leads the bytes there, as /dev/stdout does.
    fs::create_symlink("/dev/null", dir / "to-device");
    EXPECT_EQ(replaceFileContents(dir / "to-device", "discarded"), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "to-device"));

    EXPECT_EQ(entryCount(dir.path()), 4u);  // no temporary file left behind

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
    // A link to another user's file, as one planted where root exports: refused, the link and the
    // file left as they were.
    ASSERT_EQ(replaceFileContents(target, "theirs"), 0);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    EXPECT_EQ(replaceFileContents(link, "root's export"), EPERM);
    EXPECT_EQ(readAll(target), "theirs");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(entryCount(dir.path()), 4u);

    // The same link swapped in and out, over and over, for a file or a link to a pipe with a
    // reader (as someone sharing the folder could): every export either replaces what was there
    // or is refused, and the other user's file is never written nor replaced.
    const std::string other = dir / "other";
    const std::string pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (const bool toPipe : {false, true}) {
        fs::remove(link);
        fs::remove(other);
        if (toPipe) fs::create_symlink(pipe, link);
        else std::ofstream(link) << "a file in the way\n";
        fs::create_symlink(target, other);
        std::atomic<bool> stop = false;
        std::thread swapper([&] {
            while (!stop) ::syscall(SYS_renameat2, AT_FDCWD, link.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        });
        for (int round = 0; round < 2000; ++round) {
            const int err = replaceFileContents(link, "root's export");
            EXPECT_TRUE(err == 0 || err == EPERM || err == EINVAL) << err;
            char drained[4096];
            while (::read(reader, drained, sizeof drained) > 0) {}
        }
        stop = true;
        swapper.join();
        EXPECT_EQ(readAll(target), "theirs") << (toPipe ? "pipe" : "file");
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
    }
    ::close(reader);
}

TEST(ReplaceFileContents, FailuresReportTheReasonAndKeepTheEarlierFile) {
    Folder dir;
    EXPECT_EQ(replaceFileContents(dir / "missing/out.txt", "x"), ENOENT);
    EXPECT_EQ(replaceFileContents(dir.path().string(), "x"), EISDIR);
    EXPECT_EQ(replaceFileContents("", "x"), ENOENT);

    // A folder the writer may not add to: the temporary file cannot be made, and the earlier file
    // (still writable in place) must come through untouched. Root may write anywhere, so a child
    // drops to an unprivileged user first.
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    const std::string target = (locked / "good.csv").string();
    { std::ofstream(target) << "earlier good export\n"; }
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(90);
        ::_exit(replaceFileContents(target, "half") == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(target), "earlier good export\n");
    EXPECT_EQ(entryCount(locked), 1u);
}

// A folder the user may write to, holding files the user may not write: the rename would succeed,
// but the shell's "> file" would not, and neither may the export. A file of the user's own that is
// read-only is refused the same way; a writable one is replaced.
TEST(ReplaceFileContents, FilesTheUserMayNotWriteAreRefusedLikeTheShellWould) {
    Folder dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string othersFile = dir / "root-owned.csv";
    { std::ofstream(othersFile) << "another user's file\n"; }
    ASSERT_EQ(::chmod(othersFile.c_str(), 0644), 0);
    const std::string readOnly = dir / "read-only.csv";
    const std::string writable = dir / "writable.csv";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(90);
        if (replaceFileContents(writable, "mine") != 0 || replaceFileContents(readOnly, "first") != 0) ::_exit(91);
        if (::chmod(readOnly.c_str(), 0444) != 0) ::_exit(92);
        int failures = 0;
        if (replaceFileContents(othersFile, "taken over") != EACCES) failures |= 1;
        if (replaceFileContents(readOnly, "second") != EACCES) failures |= 2;
        if (replaceFileContents(writable, "mine again") != 0) failures |= 4;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(othersFile), "another user's file\n");
    EXPECT_EQ(readAll(readOnly), "first");
    EXPECT_EQ(readAll(writable), "mine again");
    EXPECT_EQ(entryCount(dir.path()), 3u);
}

// The streaming form: pieces written one after the other replace the file only on commit; an
// abandoned or failing replacement leaves the earlier file and no temporary file behind.
TEST(ReplacementFile, StreamsPiecesAndReplacesOnlyOnCommit) {
    Folder dir;
    const std::string target = dir / "export.csv";
    { std::ofstream(target) << "earlier\n"; }
    {
        ReplacementFile file;
        ASSERT_EQ(file.open(target), 0);
        ASSERT_EQ(file.write("one,"), 0);
        ASSERT_EQ(file.write("two\n"), 0);
        EXPECT_EQ(readAll(target), "earlier\n");
        EXPECT_EQ(entryCount(dir.path()), 2u);  // the temporary file beside the target
    }
    EXPECT_EQ(readAll(target), "earlier\n");
    EXPECT_EQ(entryCount(dir.path()), 1u);

    ReplacementFile file;
    EXPECT_EQ(file.write("too early"), EBADF);
    EXPECT_EQ(file.commit(), EBADF);
    ASSERT_EQ(file.open(target), 0);
    EXPECT_EQ(file.open(target), EBUSY);
    std::string big(3 << 20, 'x');
    ASSERT_EQ(file.write(big), 0);
    ASSERT_EQ(file.write("end"), 0);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(readAll(target), big + "end");
    EXPECT_EQ(file.commit(), EBADF);
    EXPECT_EQ(entryCount(dir.path()), 1u);

    // A write the system refuses part-way (here the file-size limit of a child process).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
        int err = 0;
        {
            ReplacementFile failing;
            if (failing.open(target) != 0) ::_exit(91);
            for (int i = 0; i < 10 && !err; ++i) err = failing.write(std::string(1000, 'y'));
        }
        ::_exit(err == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(target), big + "end");
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

// Files a user keeps (settings) are written through symbolic links only to a regular file of the
// user's own: link by link, each relative link read from its own folder, the new file renamed in
// beside the file it replaces; a link that leads nowhere is replaced itself. A link to another
// user's file, to a folder or a device, and a loop of links are refused, and nothing is written.
TEST(ReplacementFile, ThroughOwnLinksOnlyToARegularFileOfTheUsersOwn) {
    Folder dir;
    const auto replace = [](const std::string& path, const std::string& bytes, bool* refusedOther = nullptr) {
        ReplacementFile file;
        int err = file.open(path, ReplacementFile::Mode::replaceThroughOwnLinks);
        if (refusedOther) *refusedOther = file.refusedAnotherUsersFile();
        if (!err) err = file.write(bytes);
        if (!err) err = file.commit();
        return err;
    };
    fs::create_directories(dir / "dotfiles/deep");
    fs::create_directories(dir / "config");
    const std::string kept = dir / "dotfiles/deep/settings";
    { std::ofstream(kept) << "earlier"; }
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    // config/settings -> ../dotfiles/link -> deep/settings
    fs::create_symlink("deep/settings", dir / "dotfiles/link");
    fs::create_symlink("../dotfiles/link", dir / "config/settings");
    ASSERT_EQ(replace(dir / "config/settings", "through two links"), 0);
    EXPECT_EQ(readAll(kept), "through two links");
    EXPECT_TRUE(fs::is_symlink(dir / "config/settings"));
    EXPECT_TRUE(fs::is_symlink(dir / "dotfiles/link"));
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entryCount(dir.path() / "dotfiles/deep"), 1u);
    EXPECT_EQ(entryCount(dir.path() / "dotfiles"), 2u);

    // A link that leads nowhere is replaced itself; nothing is made where it pointed.
    fs::create_symlink("../nowhere/settings", dir / "config/dangling");
    ASSERT_EQ(replace(dir / "config/dangling", "here"), 0);
    EXPECT_FALSE(fs::is_symlink(dir / "config/dangling"));
    EXPECT_EQ(readAll(dir / "config/dangling"), "here");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    // What is no regular file is never written, through links or not.
    fs::create_symlink("/dev/null", dir / "config/device");
    fs::create_symlink(dir / "dotfiles", dir / "config/folder");
    fs::create_symlink("loop-b", dir / "config/loop-a");
    fs::create_symlink("loop-a", dir / "config/loop-b");
    EXPECT_EQ(replace(dir / "config/device", "x"), EINVAL);
    EXPECT_EQ(replace(dir / "config/folder", "x"), EISDIR);
    EXPECT_EQ(replace(dir / "config/loop-a", "x"), ELOOP);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(entryCount(dir.path() / "config"), 6u);

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
    // The same file handed to another user: neither the links nor the file are touched.
    ASSERT_EQ(::chown(kept.c_str(), 65534, 65534), 0);
    bool refusedOther = false;
    EXPECT_EQ(replace(dir / "config/settings", "root's settings", &refusedOther), EPERM);
    EXPECT_TRUE(refusedOther);
    EXPECT_EQ(readAll(kept), "through two links");
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_TRUE(fs::is_symlink(dir / "config/settings"));
    EXPECT_EQ(entryCount(dir.path() / "dotfiles/deep"), 1u);
    // Without a link the file is the user's to name: replaced as before.
    EXPECT_EQ(replace(kept, "named directly", &refusedOther), 0);
    EXPECT_FALSE(refusedOther);
}

}  // namespace
