/*
 * Tests three ways settings reach the program from outside its own preferences: a root run that
 * takes the real user's settings from their home and writes them back as that user, portable mode
 * that keeps settings in a data folder beside the bundle on a removable drive, and an admin
 * overrides file. The root-only tests give the unprivileged "nobody" account a home inside a
 * temporary folder and skip themselves when not run as root. Several tests plant symbolic links
 * and check whether they are followed, replaced or left alone, and who ends up owning each file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Platform/UserAccounts.hpp"
#include "QtWidgetTestApp.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Core/Settings/PropertyList.hpp"
#include "ZelvaneMac/Services/AdminOverrides.hpp"
#include "ZelvaneMac/Services/PortableMode.hpp"
#include "ZelvaneMac/Services/PreferenceSync.hpp"

namespace zelvane {
namespace {

// An unprivileged account with a home folder of its own inside a temp folder, for the syncs of an
// elevated run. Needs root (to hand the folder to the account); skipped otherwise.
struct RealUserHome {
    // Created as root, so it is root's; the chmod in the constructor opens it to traversal so the
    // account can reach its home beneath it.
    QTemporaryDir dir;
    UserAccount user;
    bool usable = false;
    RealUserHome() {
        // Without root the folder cannot be handed over, so the object stays unusable and the test
        // skips.
        if (::geteuid() != 0) return;
        auto nobody = lookUpUser("nobody");
        if (!nobody) return;
        user = *nobody;
        // The account's home is pointed into the temporary folder, so its real home is never
        // touched.
        user.home = (dir.path() + "/home").toStdString();
        QDir().mkpath(QString::fromStdString(user.home));
        ::chmod(dir.path().toLocal8Bit().constData(), 0755);
        // Usable only once the account owns its home; a failed chown leaves the tests skipped.
        usable = ::chown(user.home.c_str(), user.uid, user.gid) == 0;
    }
    // The account's settings file, derived from its redirected home by settingsPathOf.
    QString settings() const { return settingsPathOf(user); }
};

// GTEST_SKIP returns from the enclosing function, so this must be used directly in a test body.
#define REQUIRE_ROOT_HOME(h)                                                                     \
    if (!(h).usable) GTEST_SKIP() << "needs root and a 'nobody' account to act as the real user"

// lstat reports the owner of a link itself, not of its target; st is zeroed first, so a missing
// path reads as uid 0.
uid_t ownerOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_uid;
}

// Reads the user's settings into root's preferences, then writes them back owned by the user,
// first to a plain file and then through a link into a dotfiles folder.
TEST(ElevatedRun, SettingsComeInFromTheRealUserAndGoBackWrittenAsThatUser) {
    qtWidgetApp();
    RealUserHome home;
    REQUIRE_ROOT_HOME(home);
    // The user's own settings, written as the user.
    const QVariantMap userValues{{"tweakDecimalPlaces", qlonglong(3)}, {"onlyTheUserHasThis", "keep"},
                                 {"hasFullDiskAccessCached", false}};
    const QByteArray xml = PropertyList::xmlFromDictionary(userValues);
    // replaceFileAsUser returns 0 on success and otherwise a nonzero code.
    ASSERT_EQ(replaceFileAsUser(home.user, home.settings().toStdString(), xml.toStdString()), 0);
    EXPECT_EQ(ownerOf(home.settings()), home.user.uid);

    QTemporaryDir rootDir;
    Preferences root(rootDir.filePath("root.plist"));
    root.set(PreferenceKeys::tweakAltRowColors, false);
    // Root has already set tweakAltRowColors, to show that the pull merges keys instead of
    // replacing root's whole preferences.
    syncPreferencesFromRealUserIfElevated(root, home.user);
    EXPECT_EQ(root.value(PreferenceKeys::tweakDecimalPlaces), 3);
    // hasFullDiskAccessCached comes across too, unlike the portable sync, which drops it.
    EXPECT_FALSE(root.value(PreferenceKeys::hasFullDiskAccessCached));  // no key is left out
    EXPECT_FALSE(root.value(PreferenceKeys::tweakAltRowColors));        // root's own key stays

    root.set(PreferenceKeys::tweakDecimalPlaces, 2);
    ASSERT_EQ(syncPreferencesBackToRealUserIfElevated(root, home.user), 0);
    EXPECT_EQ(ownerOf(home.settings()), home.user.uid);
    const auto back = PropertyList::readFile(home.settings());
    ASSERT_TRUE(back.dictionary);
    EXPECT_EQ(back.dictionary->value("tweakDecimalPlaces").toLongLong(), 2);
    // A key present only in the user's file survives the write-back, so the write-back merges into
    // the user's existing settings.
    EXPECT_EQ(back.dictionary->value("onlyTheUserHasThis").toString(), "keep");
    // Root's own key is carried back into the user's file.
    EXPECT_EQ(back.dictionary->value("tweakAltRowColors").toBool(), false);

    // Settings kept with the user's other dotfiles, the settings file a link to them: written
    // through as that user, the link staying a link and the file keeping its permission bits.
    const QString dotfiles = QString::fromStdString(home.user.home) + "/dotfiles";
    const QString kept = dotfiles + "/zelvane.plist";
    ASSERT_EQ(replaceFileAsUser(home.user, kept.toStdString(), xml.toStdString()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    ASSERT_TRUE(QFile::remove(home.settings()));
    ASSERT_TRUE(QFile::link(kept, home.settings()));
    // The link is given to the user, as a link the user made themselves would be.
    ASSERT_EQ(::lchown(QFile::encodeName(home.settings()).constData(), home.user.uid, home.user.gid), 0);
    root.set(PreferenceKeys::tweakDecimalPlaces, 4);
    ASSERT_EQ(syncPreferencesBackToRealUserIfElevated(root, home.user), 0);
    EXPECT_TRUE(QFileInfo(home.settings()).isSymLink()) << "the user's link was replaced by a file";
    EXPECT_EQ(QFileInfo(home.settings()).symLinkTarget(), kept);
    const auto throughLink = PropertyList::readFile(kept);
    ASSERT_TRUE(throughLink.dictionary);
    EXPECT_EQ(throughLink.dictionary->value("tweakDecimalPlaces").toLongLong(), 4);
    EXPECT_EQ(throughLink.dictionary->value("onlyTheUserHasThis").toString(), "keep");
    EXPECT_EQ(ownerOf(kept), home.user.uid);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits, so
    // 0640 must survive the rewrite.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Only the settings file remains in the dotfiles folder, so no temporary file is left beside
    // the target.
    EXPECT_EQ(QDir(dotfiles).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"zelvane.plist"});
}

TEST(ElevatedRun, LinksTheUserPlantedAreNeitherReadThroughNorWrittenThrough) {
    qtWidgetApp();
    RealUserHome home;
    REQUIRE_ROOT_HOME(home);
    // A file only root may read, holding a valid settings list.
    QTemporaryDir secretDir;
    // Lives in a root-owned temporary folder, apart from the user's home.
    const QString secret = secretDir.filePath("secret.plist");
    ASSERT_TRUE(PropertyList::writeFile(secret, {{"stolen", "root only"}}).isEmpty());
    ::chmod(QFile::encodeName(secret).constData(), 0600);
    QDir().mkpath(QFileInfo(home.settings()).absolutePath());
    ::chown(QFile::encodeName(QFileInfo(home.settings()).absolutePath() + "/..").constData(), home.user.uid, home.user.gid);
    ::chown(QFile::encodeName(QFileInfo(home.settings()).absolutePath()).constData(), home.user.uid, home.user.gid);
    // The link sits in a folder the user owns, as the user could have planted it.
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(home.settings()).constData()), 0);

    QTemporaryDir rootDir;
    Preferences root(rootDir.filePath("root.plist"));
    syncPreferencesFromRealUserIfElevated(root, home.user);
    // Nothing from the file behind the link reaches root's preferences.
    EXPECT_FALSE(root.object("stolen").isValid());

    root.set(PreferenceKeys::tweakDecimalPlaces, 5);
    ASSERT_EQ(syncPreferencesBackToRealUserIfElevated(root, home.user), 0);
    // The link was replaced by the user's own file; the file it pointed at is untouched.
    EXPECT_FALSE(QFileInfo(home.settings()).isSymLink());
    EXPECT_EQ(ownerOf(home.settings()), home.user.uid);
    // The write-back replaced the link instead of writing through it, so the secret file keeps its
    // content.
    EXPECT_EQ(PropertyList::readFile(secret).dictionary->value("stolen").toString(), "root only");
    EXPECT_FALSE(PropertyList::readFile(home.settings()).dictionary->contains("stolen"));
}

// With no user-dirs.dirs file the Documents folder is home/Documents; with one, XDG_DOCUMENTS_DIR
// is used and $HOME is expanded to the given home.
TEST(ElevatedRun, DocumentsFolderFollowsTheUsersDirectoriesFile) {
    QTemporaryDir home;
    EXPECT_EQ(documentsDirectoryOf(home.path()), home.path() + "/Documents");
    QDir().mkpath(home.filePath(".config"));
    QFile f(home.filePath(".config/user-dirs.dirs"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The comment line and the desktop entry show that other lines are passed over.
    f.write("# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n");
    f.close();
    EXPECT_EQ(documentsDirectoryOf(home.path()), home.path() + "/Papiere");
}

// A portable copy whose drive counts as removable.
struct PortableRig {
    // Stands in for the drive; the bundle and its data folder both go inside it.
    QTemporaryDir drive;
    QString bundle;
    std::unique_ptr<PortableMode> mode;
    std::unique_ptr<Preferences> prefs;
    explicit PortableRig(bool removable = true) {
        qtWidgetApp();
        bundle = drive.filePath("ZelvaneMac.app");
        QDir().mkpath(bundle);
        // The predicate decides removability in place of a real disk check; the path it receives
        // is ignored here.
        mode = std::make_unique<PortableMode>(bundle, [removable](const QString&) { return removable; });
        // The home preferences live on the drive but outside the data folder, so they never count
        // as portable settings.
        prefs = std::make_unique<Preferences>(drive.filePath("home.plist"));
    }
    // The portable settings sit in "ZelvaneMac Data" beside the bundle.
    QString settingsFile() const { return drive.filePath("ZelvaneMac Data/Settings.plist"); }
};

TEST(PortableMode, PreparesOnlyOnARemovableDriveAndActivatesAtStartUpOnlyWhenPrepared) {
    PortableRig internal(false);
    // Refused on a non-removable drive, and no data folder is made.
    EXPECT_FALSE(internal.mode->prepare());
    EXPECT_FALSE(QFileInfo::exists(internal.drive.filePath("ZelvaneMac Data")));
    QDir().mkpath(internal.drive.filePath("ZelvaneMac Data"));
    internal.mode->activateIfPrepared();
    EXPECT_FALSE(internal.mode->isActive());  // a data folder on an internal disk means nothing

    PortableRig removable;
    // Before prepare there is no data folder, so activation does nothing.
    removable.mode->activateIfPrepared();
    EXPECT_FALSE(removable.mode->isActive());
    EXPECT_TRUE(removable.mode->prepare());
    EXPECT_TRUE(removable.mode->isActive());
    EXPECT_TRUE(QFileInfo(removable.drive.filePath("ZelvaneMac Data")).isDir());

    PortableRig blocked;
    // A plain file where the data folder belongs: it does not count as prepared, and prepare
    // cannot make the folder.
    QFile plain(blocked.drive.filePath("ZelvaneMac Data"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(PortableModeFacts::isPrepared(blocked.bundle));
    EXPECT_FALSE(blocked.mode->prepare());
    EXPECT_FALSE(blocked.mode->isActive());
}

TEST(PortableMode, SettingsTravelWithoutTheMachineKeysAndAreReplacedWhole) {
    PortableRig rig;
    ASSERT_TRUE(rig.mode->prepare());
    rig.prefs->set(PreferenceKeys::tweakDecimalPlaces, 4);
    rig.prefs->set(PreferenceKeys::hasFullDiskAccessCached, false);
    rig.prefs->set(PreferenceKeys::suppressFullDiskAccessPrompt, true);
    ASSERT_EQ(rig.mode->syncPreferencesBackToPortableDriveIfActive(*rig.prefs, std::nullopt), 0);
    const auto written = PropertyList::readFile(rig.settingsFile());
    ASSERT_TRUE(written.dictionary);
    EXPECT_EQ(written.dictionary->value("tweakDecimalPlaces").toLongLong(), 4);
    // Both full-disk-access keys are machine keys and are left out of the portable file.
    EXPECT_FALSE(written.dictionary->contains("hasFullDiskAccessCached"));
    EXPECT_FALSE(written.dictionary->contains("suppressFullDiskAccessPrompt"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(rig.drive.filePath("ZelvaneMac Data")).entryList(QDir::Files), QStringList{"Settings.plist"});

    // Reading back skips the machine keys even when the file holds them.
    ASSERT_TRUE(PropertyList::writeFile(rig.settingsFile(), {{"tweakDecimalPlaces", qlonglong(6)},
                                                             {"hasFullDiskAccessCached", true}})
                    .isEmpty());
    QTemporaryDir other;
    Preferences fresh(other.filePath("p.plist"));
    // The local value is set first, so the test shows that the file's true is skipped and does not
    // overwrite it.
    fresh.set(PreferenceKeys::hasFullDiskAccessCached, false);
    rig.mode->syncPreferencesFromPortableDriveIfActive(fresh);
    EXPECT_EQ(fresh.value(PreferenceKeys::tweakDecimalPlaces), 6);
    EXPECT_FALSE(fresh.value(PreferenceKeys::hasFullDiskAccessCached));

    // A broken file or an array at the top applies nothing and says nothing.
    for (const QByteArray& bad : {QByteArray("not a list"),
                                  QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>")}) {
        QFile f(rig.settingsFile());
        // Truncate makes the bad bytes the whole file, not a prefix over old content.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        rig.mode->syncPreferencesFromPortableDriveIfActive(fresh);
        // Still 6 from the earlier sync, so a bad file changes nothing.
        EXPECT_EQ(fresh.value(PreferenceKeys::tweakDecimalPlaces), 6);
    }
}

// The drive's settings file as a symbolic link (any user of the drive may plant one): written
// through only to a file of the user the program runs as; a link to another user's file leaves the
// link and that file as they are, where root's run replaced the file and made it root's.
TEST(PortableMode, TheSettingsAreWrittenThroughALinkOnlyToAFileOfTheirOwn) {
    // chown to another uid needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    PortableRig rig;
    ASSERT_TRUE(rig.mode->prepare());
    rig.prefs->set(PreferenceKeys::tweakDecimalPlaces, 4);
    QTemporaryDir elsewhere;
    const QByteArray theirs("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>theirs</key><true/></dict></plist>\n");
    const QString theirFile = elsewhere.filePath("their.plist");
    QFile f(theirFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(theirs);
    f.close();
    ASSERT_EQ(::chown(QFile::encodeName(theirFile).constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::link(theirFile, rig.settingsFile()));
    // A link to another account's file is refused with EPERM, and both the link and that file stay
    // as they were.
    EXPECT_EQ(rig.mode->syncPreferencesBackToPortableDriveIfActive(*rig.prefs, std::nullopt), EPERM);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), theirs);
    f.close();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(theirFile).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(QFileInfo(rig.settingsFile()).symLinkTarget(), theirFile);

    // A link to a file of its own (settings kept with the user's other files) is written through.
    ASSERT_TRUE(QFile::remove(rig.settingsFile()));
    const QString ownFile = elsewhere.filePath("own.plist");
    // Written by the running process, so the target is the process's own file.
    ASSERT_TRUE(PropertyList::writeFile(ownFile, {}).isEmpty());
    ASSERT_TRUE(QFile::link(ownFile, rig.settingsFile()));
    // Writing through a link to the process's own file succeeds and keeps the link.
    EXPECT_EQ(rig.mode->syncPreferencesBackToPortableDriveIfActive(*rig.prefs, std::nullopt), 0);
    EXPECT_EQ(QFileInfo(rig.settingsFile()).symLinkTarget(), ownFile);
    const auto written = PropertyList::readFile(ownFile);
    ASSERT_TRUE(written.dictionary);
    EXPECT_EQ(written.dictionary->value("tweakDecimalPlaces").toLongLong(), 4);
}

// An overrides file with the owner and mode given.
QString writeOverrides(const QTemporaryDir& dir, const QVariantMap& values, uid_t owner, mode_t mode) {
    // Always the same name in the given folder, so a later call in the same folder replaces the
    // earlier file.
    const QString path = dir.filePath("Overrides.plist");
    PropertyList::writeFile(path, values);
    ::chown(QFile::encodeName(path).constData(), owner, 0);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

// Applies every key in a root-owned file except the protected ones and locks update checks when
// the file sets checkForUpdatesEnabled; in portable mode the file is ignored and the lock is
// cleared.
TEST(AdminOverrides, AppliesAllButProtectedKeysAndLocksUpdatesWhenTheFileSetsThem) {
    qtWidgetApp();
    if (::geteuid() != 0) GTEST_SKIP() << "the overrides file must be owned by root";
    QTemporaryDir dir;
    Preferences prefs(dir.filePath("p.plist"));
    // Set to true before the file says false; the protected key must keep true.
    prefs.set(PreferenceKeys::hasFullDiskAccessCached, true);
    const QString path = writeOverrides(dir,
                                        {{"checkForUpdatesEnabled", false},
                                         {"tweakShowHorizontalLines", true},
                                         {"hasFullDiskAccessCached", false},
                                         {"HasFullDiskAccessCached", "applied: case differs"},
                                         {"ZelvaneMac.MainWindowFrame.1920x1080@1.0", "0 0 10 10"},
                                         {"tweakDecimalPlaces", "three"}},
                                        0, 0644);
    // false says the program is not in portable mode.
    const auto outcome = AdminOverrides::applyAdminOverridesIfPresent(prefs, false, path);
    EXPECT_TRUE(outcome.lockedByAdmin);
    EXPECT_FALSE(prefs.value(PreferenceKeys::checkForUpdatesEnabled));
    EXPECT_TRUE(prefs.value(PreferenceKeys::checkForUpdatesLockedByAdmin));
    EXPECT_TRUE(prefs.value(PreferenceKeys::tweakShowHorizontalLines));
    EXPECT_TRUE(prefs.value(PreferenceKeys::hasFullDiskAccessCached));
    EXPECT_EQ(prefs.stringValue("HasFullDiskAccessCached"), std::optional<QString>("applied: case differs"));
    // A window-frame key from the file is not applied.
    EXPECT_FALSE(prefs.object("ZelvaneMac.MainWindowFrame.1920x1080@1.0").isValid());
    // A value of the wrong type is stored as it is and reads as the default.
    EXPECT_EQ(prefs.value(PreferenceKeys::tweakDecimalPlaces), 1);

    // Portable mode: the file is not read and the lock goes.
    const auto portable = AdminOverrides::applyAdminOverridesIfPresent(prefs, true, path);
    // Portable mode reports no lock and clears the stored lock flag.
    EXPECT_FALSE(portable.lockedByAdmin);
    EXPECT_FALSE(prefs.value(PreferenceKeys::checkForUpdatesLockedByAdmin));
}

// A file counts only when root owns it and neither group nor others may write it; a link, an empty
// dictionary and a missing file lock nothing.
TEST(AdminOverrides, AFileOtherAccountsCouldHaveWrittenIsIgnored) {
    qtWidgetApp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    const auto nobody = lookUpUser("nobody");
    ASSERT_TRUE(nobody);
    struct Case {
        uid_t owner;
        mode_t mode;
        bool used;
    } cases[] = {{0, 0644, true}, {0, 0600, true}, {0, 0664, false}, {0, 0646, false}, {nobody->uid, 0644, false}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath("p.plist"));
        const QString path = writeOverrides(dir, {{"checkForUpdatesEnabled", false}}, c.owner, c.mode);
        const auto outcome = AdminOverrides::applyAdminOverridesIfPresent(prefs, false, path);
        EXPECT_EQ(outcome.lockedByAdmin, c.used) << std::oct << c.mode << " owner " << c.owner;
        // When the file is ignored, checkForUpdatesEnabled reads its default of true; when used,
        // the file's false.
        EXPECT_EQ(prefs.value(PreferenceKeys::checkForUpdatesEnabled), !c.used);
    }
    // A link to a good file is not followed; an empty dictionary and a missing file lock nothing.
    QTemporaryDir dir;
    Preferences prefs(dir.filePath("p.plist"));
    const QString real = writeOverrides(dir, {{"checkForUpdatesEnabled", false}}, 0, 0644);
    const QString link = dir.filePath("link.plist");
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()), 0);
    // The link leads to a valid root-owned file, yet the link itself is not followed.
    EXPECT_FALSE(AdminOverrides::applyAdminOverridesIfPresent(prefs, false, link).lockedByAdmin);
    // Replaces Overrides.plist with an empty dictionary, which locks nothing.
    EXPECT_FALSE(AdminOverrides::applyAdminOverridesIfPresent(prefs, false, writeOverrides(dir, {}, 0, 0644)).lockedByAdmin);
    // A path that does not exist is no error and locks nothing.
    EXPECT_FALSE(AdminOverrides::applyAdminOverridesIfPresent(prefs, false, dir.filePath("absent.plist")).lockedByAdmin);
}

}  // namespace
}  // namespace zelvane
