/*
 * Tests the trash code: finding the trash that fits an item, making that trash private, moving
 * items into it with an info record, picking a free name when names clash, using a volume's own
 * trash when the item is on another mount, and the controller prompts that split a selection into
 * items that can go to the trash and items that cannot. The helpers lookUpTrash and trash chain
 * readItemFacts into locateTrash and openItemFolder into moveToTrash, so a test looks up a
 * location once and then moves many items into it. TmpfsMount provides a separate file system, and
 * tests that need one skip when mounting is not allowed. The last test checks that removeItem
 * refuses to cross into a file system mounted inside a folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <regex>

#include "ActionTestSupport.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/FreedesktopTrash.hpp"
#include "QtWidgetTestApp.hpp"
#include "ZelvaneMac/Actions/FileActionController.hpp"
#include "ZelvaneMac/Actions/FileOperations.hpp"

namespace zelvane {
namespace {

using namespace zelvane::testing;
using fixtures::TempDir;
namespace fs = std::filesystem;

// lstat reports a symlink's own mode rather than its target's. The mask keeps the permission,
// setuid, setgid and sticky bits, so results compare directly with values such as 0700 or 01777.
// When lstat fails, st stays zeroed and the result is 0.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// An error from readItemFacts is returned with an empty location, so locateTrash only ever sees
// facts that were actually read.
TrashLookup lookUpTrash(const std::string& path, const TrashEnvironment& env) {
    ItemFacts facts;
    if (int err = readItemFacts(path, facts)) return {err, {}, {}};
    return locateTrash(path, facts, env);
}

// An error from openItemFolder is returned with nothing moved and no name; otherwise the opened
// folder is handed to moveToTrash.
TrashMoveResult trash(const std::string& path, const TrashLocation& location, std::time_t when) {
    ItemInFolder item;
    if (int err = openItemFolder(path, item)) return {err, false, {}};
    return moveToTrash(item, path, location, when);
}

// A small file system of its own in a folder, unmounted when the object goes.
class TmpfsMount final {
public:
    // mount needs an existing directory, so the folder is created first. A failed mount, for
    // example without privilege, only leaves mounted_ false rather than throwing, which lets tests
    // check mounted() and skip.
    explicit TmpfsMount(const fs::path& at) : at_(at) {
        fs::create_directories(at);
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=8m,mode=0755") == 0;
    }
    // MNT_DETACH unmounts lazily, so this succeeds even while files inside are still open. An
    // unmount is attempted only when the mount succeeded.
    ~TmpfsMount() { if (mounted_) umount2(at_.c_str(), MNT_DETACH); }
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST(Trash, HomeTrashIsMadePrivateAndRecordsEachItemWithoutOverwriting) {
    TempDir dir;
    TrashEnvironment env;
    // The home trash sits under the temp dir, so the user's real trash is never touched. The mode
    // checks just below show that the lookup itself creates the folders.
    env.homeTrash = (dir / "home" / ".local" / "share" / "Trash").native();
    env.uid = geteuid();
    for (const auto& n : hostileNames()) writeText(dir / "items" / n, "content of " + n);
    writeText(dir / "other" / "plain.txt", "second plain");

    // One lookup serves every move below; each move reuses its location.
    TrashLookup lookup = lookUpTrash((dir / "items" / "plain.txt").native(), env);
    ASSERT_EQ(lookup.error, 0);
    EXPECT_EQ(lookup.location.trashDir, env.homeTrash);
    EXPECT_EQ(modeOf(env.homeTrash), 0700u);
    EXPECT_EQ(modeOf(env.homeTrash + "/files"), 0700u);
    EXPECT_EQ(modeOf(env.homeTrash + "/info"), 0700u);

    // 2026-01-02 03:04:05 local time.
    struct tm when {};
    // tm_year counts from 1900 and tm_mon from 0. tm_isdst -1 lets mktime decide on daylight
    // saving, so the same local fields come back out in DeletionDate.
    when.tm_year = 126, when.tm_mon = 0, when.tm_mday = 2, when.tm_hour = 3, when.tm_min = 4, when.tm_sec = 5;
    when.tm_isdst = -1;
    std::time_t t = mktime(&when);
    for (const auto& n : hostileNames()) {
        TrashMoveResult moved = trash((dir / "items" / n).native(), lookup.location, t);
        ASSERT_EQ(moved.error, 0) << n;
        EXPECT_EQ(moved.trashedName, n);
        EXPECT_FALSE(pathExists(dir / "items" / n));
        EXPECT_EQ(readText(fs::path(env.homeTrash) / "files" / n), "content of " + n);
        EXPECT_EQ(readText(fs::path(env.homeTrash) / "info" / (n + ".trashinfo")),
                  "[Trash Info]\nPath=" + percentEncodePath((dir / "items" / n).native()) +
                      "\nDeletionDate=2026-01-02T03:04:05\n");
    }
    // Worked case: space becomes %20, byte 0xFF becomes %FF, a quote becomes %22, a percent sign
    // becomes %25 and a newline becomes %0A, while '/', '-', '~', '.', '_' and letters stay as
    // they are.
    EXPECT_EQ(percentEncodePath("/a b/\xff\"%\n-x~._"), "/a%20b/%FF%22%25%0A-x~._");

    // A second item of the same name takes another name; the first stays as it was.
    TrashMoveResult second = trash((dir / "other" / "plain.txt").native(), lookup.location, t);
    ASSERT_EQ(second.error, 0);
    // The suffix goes after the whole name, extension included, so plain.txt becomes plain.txt.2,
    // not plain.2.txt.
    EXPECT_EQ(second.trashedName, "plain.txt.2");
    EXPECT_EQ(readText(fs::path(env.homeTrash) / "files" / "plain.txt"), "content of plain.txt");
    EXPECT_EQ(readText(fs::path(env.homeTrash) / "files" / "plain.txt.2"), "second plain");
    EXPECT_TRUE(pathExists(fs::path(env.homeTrash) / "info" / "plain.txt.2.trashinfo"));

    // A record left behind without its file still blocks its name; an item that cannot be moved
    // leaves no record.
    writeText(dir / "third" / "x.txt", "x");
    // Here a record exists without a file in files/. The name still counts as taken, so the new
    // item gets x.txt.2, and the record itself must stay untouched.
    writeText(fs::path(env.homeTrash) / "info" / "x.txt.trashinfo", "stale");
    second = trash((dir / "third" / "x.txt").native(), lookup.location, t);
    ASSERT_EQ(second.error, 0);
    EXPECT_EQ(second.trashedName, "x.txt.2");
    EXPECT_EQ(readText(fs::path(env.homeTrash) / "info" / "x.txt.trashinfo"), "stale");
    // A failed move must not leave an info record behind for the name it would have used.
    EXPECT_NE(trash((dir / "third" / "missing").native(), lookup.location, t).error, 0);
    EXPECT_FALSE(pathExists(fs::path(env.homeTrash) / "info" / "missing.trashinfo"));
}

TEST(Trash, AnItemGoesToATrashThatHoldsItsNameAHundredThousandTimes) {
    TempDir dir;
    TrashEnvironment env;
    env.homeTrash = (dir / "Trash").native();
    env.uid = geteuid();
    writeText(dir / "items" / "index.js", "the latest");
    const TrashLookup lookup = lookUpTrash((dir / "items" / "index.js").native(), env);
    ASSERT_EQ(lookup.error, 0);
    // The records that years of trashed projects leave: every number up to 100,000 is taken.
    {
        const FileDescriptor info(::open((env.homeTrash + "/info").c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(info);
        // n == 1 stands for the bare name, so the taken names run index.js, index.js.2 and so on
        // up to index.js.100000. O_EXCL makes each create fail if a name repeats. The first free
        // suffix is therefore 100001.
        for (int n = 1; n <= 100'000; ++n) {
            const std::string name = (n == 1 ? std::string("index.js") : "index.js." + std::to_string(n)) + ".trashinfo";
            ASSERT_TRUE(FileDescriptor(::openat(info.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)));
        }
    }
    // A time of 0 is enough here because this test never reads the record's date.
    const TrashMoveResult moved = trash((dir / "items" / "index.js").native(), lookup.location, 0);
    ASSERT_EQ(moved.error, 0);
    EXPECT_EQ(moved.trashedName, "index.js.100001");
    EXPECT_EQ(readText(fs::path(env.homeTrash) / "files" / "index.js.100001"), "the latest");
    EXPECT_TRUE(pathExists(fs::path(env.homeTrash) / "info" / "index.js.100001.trashinfo"));
    EXPECT_FALSE(pathExists(dir / "items" / "index.js"));

    // A name free among taken ones is found as well, and an item already in files/ without a
    // record keeps its name.
    fs::remove(fs::path(env.homeTrash) / "info" / "index.js.5.trashinfo");
    writeText(fs::path(env.homeTrash) / "files" / "index.js.5", "left without a record");
    writeText(dir / "items" / "index.js", "another");
    const TrashMoveResult again = trash((dir / "items" / "index.js").native(), lookup.location, 0);
    ASSERT_EQ(again.error, 0);
    // Only the rejection of index.js.5 is pinned; which free name is chosen instead is left open.
    EXPECT_NE(again.trashedName, "index.js.5");
    EXPECT_EQ(readText(fs::path(env.homeTrash) / "files" / "index.js.5"), "left without a record");
    EXPECT_EQ(readText(fs::path(env.homeTrash) / "files" / again.trashedName), "another");
}

TEST(Trash, ItemsOnAnotherFileSystemUseThatVolumesTrash) {
    TempDir dir;
    TmpfsMount volume(dir / "volume");
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
    TrashEnvironment env;
    env.homeTrash = (dir / "home" / "Trash").native();
    env.uid = geteuid();
    writeText(dir / "volume" / "sub" / "-dash\xff.txt", "on the volume");
    writeText(dir / "volume" / "sub" / "second.txt", "two");

    std::string item = (dir / "volume" / "sub" / "-dash\xff.txt").native();
    TrashLookup lookup = lookUpTrash(item, env);
    ASSERT_EQ(lookup.error, 0);
    std::string uid = std::to_string(env.uid);
    // On another volume the trash is .Trash- followed by the uid, at the volume's top, and it is
    // created as 0700 like the home trash.
    EXPECT_EQ(lookup.location.trashDir, (dir / "volume" / (".Trash-" + uid)).native());
    EXPECT_EQ(modeOf(lookup.location.trashDir), 0700u);
    ASSERT_EQ(trash(item, lookup.location, std::time(nullptr)).error, 0);
    std::string record = readText(fs::path(lookup.location.trashDir) / "info" / "-dash\xff.txt.trashinfo");
    // On another volume the record names the item relative to the volume's top.
    EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=sub/-dash%FF.txt\nDeletionDate=")) << record;
    // The time is real here, so only the shape of the date is checked, ending the record.
    EXPECT_TRUE(std::regex_search(record, std::regex("DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$")));
    EXPECT_FALSE(pathExists(dir / "home"));  // the home trash was not touched

    // A shared ".Trash" made by the administrator (sticky) is used through the user's folder.
    fs::create_directory(dir / "volume" / ".Trash");
    // Mode 01777 is world-writable with the sticky bit; the per-user folder inside it is named by
    // the uid alone.
    chmod((dir / "volume" / ".Trash").c_str(), 01777);
    lookup = lookUpTrash((dir / "volume" / "sub" / "second.txt").native(), env);
    ASSERT_EQ(lookup.error, 0);
    EXPECT_EQ(lookup.location.trashDir, (dir / "volume" / ".Trash" / uid).native());
    // Without the sticky bit it is not trusted.
    chmod((dir / "volume" / ".Trash").c_str(), 0777);
    lookup = lookUpTrash((dir / "volume" / "sub" / "second.txt").native(), env);
    EXPECT_EQ(lookup.location.trashDir, (dir / "volume" / (".Trash-" + uid)).native());
}

TEST(Trash, MoveToTrashAsksReportsAndOffersWhatCannotGoToTheTrash) {
    // The Qt application must exist before the controller is built and its signal connected.
    qtWidgetApp();
    TempDir dir;
    TmpfsMount volume(dir / "volume");
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
    // This volume cannot have a trash: its top already holds a file named like the trash folder.
    writeText(dir / "volume" / (".Trash-" + std::to_string(geteuid())), "not a folder");
    writeText(dir / "volume" / "n1.txt", "1");
    writeText(dir / "volume" / "n2 \"q\".txt", "2");
    for (const auto& n : {"a.txt", "b\xff.txt", "c\n.txt"}) writeText(dir / "tree" / n, n);
    RootRef tree = fixtures::loadTreeFromDisk(dir / "tree");
    RootRef vol = fixtures::loadTreeFromDisk(dir / "volume");

    RecordingDesktop desktop;
    ScriptedPrompter prompter;
    FileActionController actions(desktop, prompter);
    TrashEnvironment env;
    env.homeTrash = (dir / "home" / "Trash").native();
    env.uid = geteuid();
    actions.setTrashEnvironment(env);
    std::vector<std::vector<FileNode*>> reported;
    QObject::connect(&actions, &FileActionController::nodesDeleted,
                     [&](const NodesGone& gone) { reported.emplace_back(gone.list().begin(), gone.list().end()); });
    std::vector<FileNode*> selection;
    FileNode* a = child(tree.get(), "a.txt");
    FileNode* b = child(tree.get(), "b\xff.txt");
    FileNode* c = child(tree.get(), "c\n.txt");
    FileNode* n1 = child(vol.get(), "n1.txt");
    FileNode* n2 = child(vol.get(), "n2 \"q\".txt");

    // Cancelled: nothing moves, and the items without a trash are still offered (and kept on Cancel).
    selection = {n1, a, b, n2, c};
    actions.moveToTrash(selection);
    // The move runs as background work; checking before this wait would race with it.
    actions.waitForBackgroundWork();
    ASSERT_EQ(prompter.asked.size(), 2u);
    EXPECT_EQ(prompter.asked[0].message, QStringLiteral("Move 3 items to the Trash?"));
    EXPECT_EQ(prompter.asked[0].informativeText, QStringLiteral("You can recover this from the Trash until it's emptied."));
    EXPECT_EQ(prompter.asked[0].buttons, (QStringList{"Move to Trash", "Cancel"}));
    EXPECT_EQ(prompter.asked[1].message, QStringLiteral("2 items can't be moved to the Trash."));
    EXPECT_EQ(prompter.asked[1].buttons, (QStringList{"Delete Immediately", "Cancel"}));
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(pathExists(dir / "tree" / "a.txt"));
    EXPECT_TRUE(pathExists(dir / "volume" / "n1.txt"));
    // The home trash made for the question goes again with the answer, the folders above it too.
    EXPECT_FALSE(pathExists(dir / "home"));

    // One item names it; moved items are reported in target order and land in the trash.
    prompter.asked.clear();
    prompter.answers = {true};
    selection = {b};
    actions.moveToTrash(selection);
    actions.waitForBackgroundWork();
    // The byte 0xFF is not UTF-8, so the question shows it as U+FFFD.
    EXPECT_EQ(prompter.messages(), std::vector<QString>{QStringLiteral("Move \"b\uFFFD.txt\" to the Trash?")});
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], std::vector<FileNode*>{b});
    EXPECT_EQ(readText(dir / "home" / "Trash" / "files" / "b\xff.txt"), "b\xff.txt");

    // Both offers accepted: the trashable items go to the trash, the others are deleted.
    prompter.asked.clear();
    // The first answer accepts moving to the trash, and the second accepts deleting immediately.
    prompter.answers = {true, true};
    reported.clear();
    selection = {n1, c, a, n2};
    actions.moveToTrash(selection);
    actions.waitForBackgroundWork();
    EXPECT_EQ(prompter.messages(), (std::vector<QString>{"Move 2 items to the Trash?", "2 items can't be moved to the Trash."}));
    ASSERT_EQ(reported.size(), 2u);
    // Two reports arrive: first the trashed items in selection order, then the deleted ones.
    EXPECT_EQ(reported[0], (std::vector<FileNode*>{c, a}));
    EXPECT_EQ(reported[1], (std::vector<FileNode*>{n1, n2}));
    EXPECT_FALSE(pathExists(dir / "volume" / "n1.txt"));
    EXPECT_TRUE(pathExists(dir / "home" / "Trash" / "files" / "c\n.txt"));
    EXPECT_EQ(readText(dir / "volume" / (".Trash-" + std::to_string(geteuid()))), "not a folder");

    // One item that cannot go to the trash is named.
    writeText(dir / "volume" / "n3.txt", "3");
    // The tree is loaded again because n3.txt was written after vol was loaded, so the older tree
    // has no node for it.
    RootRef vol2 = fixtures::loadTreeFromDisk(dir / "volume");
    prompter.asked.clear();
    selection = {child(vol2.get(), "n3.txt")};
    actions.moveToTrash(selection);
    actions.waitForBackgroundWork();
    // With nothing trashable, the trash question is skipped and only the offer remains, naming the
    // single item.
    EXPECT_EQ(prompter.messages(), std::vector<QString>{QStringLiteral("\"n3.txt\" can't be moved to the Trash.")});
    EXPECT_TRUE(pathExists(dir / "volume" / "n3.txt"));
}

TEST(Trash, RemovingAFolderNeverReachesIntoAFileSystemMountedBelowIt) {
    TempDir dir;
    writeText(dir / "folder" / "own.txt", "own");
    TmpfsMount inner(dir / "folder" / "mounted");
    if (!inner.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
    writeText(dir / "folder" / "mounted" / "other volume.txt", "keep");
    // EXDEV signals that a mount lies inside; own.txt surviving shows that nothing in the folder
    // was removed.
    EXPECT_EQ(removeItem((dir / "folder").native()).error, EXDEV);
    EXPECT_EQ(readText(dir / "folder" / "mounted" / "other volume.txt"), "keep");
    EXPECT_EQ(readText(dir / "folder" / "own.txt"), "own");
    // Removing the mount point itself gives EBUSY, and its content stays.
    EXPECT_EQ(removeItem((dir / "folder" / "mounted").native()).error, EBUSY);
    EXPECT_EQ(readText(dir / "folder" / "mounted" / "other volume.txt"), "keep");
    EXPECT_EQ(removeItem((dir / "folder" / "own.txt").native()).error, 0);
    // A second removal reports ENOENT rather than success, so a missing item is not taken as
    // removed.
    EXPECT_EQ(removeItem((dir / "folder" / "own.txt").native()).error, ENOENT);
}

}  // namespace
}  // namespace zelvane
