/*
 * Exercises the application's start-up, language handling, restart, quitting, settings-save
 * warnings, launch-time window check, icon badge, relaunch wait and termination signals with
 * gtest. Each ZelvaneMacApp test builds a Fixture whose Environment swaps outside effects for
 * lambdas that append a name to calls, record a Launch or count a quit, so the order of steps can
 * be compared as a string list. EnglishAfterwards resets the installed strings table when a test
 * ends, since that table is process-wide and later tests expect English. Tests that run an event
 * loop arm a ten-second timer that exits with 99, so a hang shows as a failed exit code rather
 * than a stuck run.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QtWidgetTestApp.hpp"
#include "QtFileContents.hpp"
#include "ZelvaneMac/App/AppDelegate.hpp"
#include "ZelvaneMac/App/LanguageRelaunch.hpp"
#include "ZelvaneMac/App/TerminationSignals.hpp"
#include "ZelvaneMac/App/ZelvaneMacApp.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Core/Settings/PropertyList.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Widgets/Common/AppIcon.hpp"
#include "ZelvaneMac/Widgets/Dialogs/TweaksSheet.hpp"
#include "ZelvaneMac/Widgets/MainWindow/MainWindow.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Menus/MenuBar.hpp"
#include "ZelvaneMac/Widgets/MainWindow/Sheets/WindowSheets.hpp"
#include "ZelvaneMac/Window/ContentTab.hpp"
#include "ZelvaneMac/Window/MainWindowController.hpp"
#include "ZelvaneMac/Window/MenuAction.hpp"
#include "ZelvaneMac/Window/TweaksSettings.hpp"

using namespace zelvane;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// One call to the launcher, with the preferences file as it was on disk at that moment, so a test
// can check what was saved before the new copy would start.
struct Launch {
    QString program;
    QStringList arguments;
    QStringList environment;
    QByteArray settingsOnDisk;
};

// Holds a temporary folder, a Preferences file inside it and the records the environment's lambdas
// fill. The lambdas capture this, so a Fixture must outlive any ZelvaneMacApp built from its
// environment().
struct Fixture {
    QTemporaryDir dir;
    // Declared after dir so the folder exists when the path is built, as members initialise in
    // declaration order.
    Preferences preferences{dir.filePath("prefs.plist")};
    QStringList calls;
    std::vector<Launch> launches;
    int quits = 0;

    ZelvaneMacApp::Environment environment() {
        ZelvaneMacApp::Environment env;
        env.startup.raiseFileDescriptorLimit = [this] { calls << "limit"; };
        env.startup.activatePortableModeIfPrepared = [this] { calls << "portable"; };
        // Leaves de in the override so the overrides step can prove it ran after this copy.
        env.startup.syncPreferencesFromPortableDriveIfActive = [this](Preferences& p) {
            calls << "fromPortable";
            p.set(PreferenceKeys::appLanguageOverride, QStringLiteral("de"));
        };
        env.startup.syncPreferencesFromRealUserIfElevated = [this](Preferences&) { calls << "fromRealUser"; };
        // Checks that it sees de, then replaces it with fr; the first test expects fr to win,
        // which holds only if this step runs last.
        env.startup.applyAdminOverridesIfPresent = [this](Preferences& p) {
            calls << "overrides";
            EXPECT_EQ(p.value(PreferenceKeys::appLanguageOverride), "de") << "overrides run after the copies";
            p.set(PreferenceKeys::appLanguageOverride, QStringLiteral("fr"));
        };
        env.termination.syncPreferencesBackToRealUserIfElevated = [this](Preferences&) { calls << "backToRealUser"; };
        env.termination.syncPreferencesBackToPortableDriveIfActive = [this](Preferences&) { calls << "backToPortable"; };
        env.resourcesDir = dir.filePath("Resources");
        env.systemLanguages = {"en-US"};
        // A path with spaces, quotes and $(x), so a test can see that it reaches the launcher
        // unchanged.
        env.program = "/opt/Zelvane Mac \"$(x)\"/ZelvaneMac";
        // Reads the preferences file during the launch rather than later, capturing what was saved
        // at the moment of the restart; returning true tells the app the launch started.
        env.launcher = [this](const QString& program, const QStringList& arguments, const QStringList& environment) {
            launches.push_back({program, arguments, environment, readFile(preferences.filePath())});
            return true;
        };
        env.quit = [this] { ++quits; };
        env.isElevated = [] { return false; };
        return env;
    }
};

// Puts the English texts back on scope exit, also when an ASSERT ends the test early.
struct EnglishAfterwards {
    ~EnglishAfterwards() { installStringsTable(nullptr); }
};

// Collects the visible message boxes among the top-level widgets; a box that was closed but not
// yet deleted is skipped by the isVisible check.
std::vector<QMessageBox*> shownMessageBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes.push_back(box);
    return boxes;
}

}  // namespace

// The fixture's steps leave de and then fr in the override; the expected AppleLanguages of fr and
// the French About text show that the last step's value is the one applied, read from the
// Resources folder inside the temporary dir.
TEST(ZelvaneMacApp, StartsUpInOrderAndAppliesTheLanguageTheStepsLeft) {
    qtWidgetApp();
    EnglishAfterwards english;
    Fixture f;
    writeFile(f.dir.filePath("Resources/fr.lproj/Localizable.strings"), "\"About\" = \"À propos\";\n");
    writeFile(f.dir.filePath("Resources/de.lproj/Localizable.strings"), "\"About\" = \"Über\";\n");
    // Construction alone runs the start-up steps; no window is opened.
    ZelvaneMacApp app(f.preferences, CommandLine::read({"ZelvaneMac"}), f.environment());
    EXPECT_EQ(f.calls, (QStringList{"limit", "portable", "fromPortable", "fromRealUser", "overrides"}));
    EXPECT_EQ(f.preferences.stringList(PreferenceKeys::appleLanguages), QStringList{"fr"});
    EXPECT_EQ(localized("About"), QString::fromUtf8("À propos"));
    EXPECT_TRUE(f.launches.empty()) << "the start-up's own change of the language restarts nothing";

    // A hostile code left by an overrides file never reaches a path: the system's language applies.
    Fixture hostile;
    auto env = hostile.environment();
    env.startup.applyAdminOverridesIfPresent = [](Preferences& p) {
        p.set(PreferenceKeys::appLanguageOverride, QStringLiteral("../../../tmp/evil"));
    };
    // A regional system language with only a de table: the expected Über shows that de-AT falls
    // back to its base table.
    env.systemLanguages = {"de-AT"};
    writeFile(hostile.dir.filePath("Resources/de.lproj/Localizable.strings"), "\"About\" = \"Über\";\n");
    ZelvaneMacApp other(hostile.preferences, CommandLine::read({"ZelvaneMac"}), std::move(env));
    // AppleLanguages stays unset, so the rejected code is not passed on as a language list.
    EXPECT_FALSE(hostile.preferences.object("AppleLanguages").isValid());
    EXPECT_EQ(localized("About"), QString::fromUtf8("Über"));
}

// Hebrew and Arabic lay every window out right to left, and Qt's own dialogs (the file dialog's
// buttons) speak the interface language; English afterwards turns both back.
TEST(ZelvaneMacApp, TheInterfaceLanguageSetsTheLayoutDirectionAndQtsOwnTexts) {
    qtWidgetApp();
    EnglishAfterwards english;
    // de and en each run after he in the loop, so they also check that the direction goes back to
    // left to right.
    for (const char* code : {"he", "de", "en"}) {
        SCOPED_TRACE(code);
        Fixture f;
        auto env = f.environment();
        // Emptied so the fixture's de does not reach the override ahead of the code passed below.
        env.startup.syncPreferencesFromPortableDriveIfActive = [](Preferences&) {};
        env.startup.applyAdminOverridesIfPresent = [code](Preferences& p) {
            p.set(PreferenceKeys::appLanguageOverride, QString::fromLatin1(code));
        };
        writeFile(f.dir.filePath("Resources/he.lproj/Localizable.strings"), "\"About\" = \"\u05D0\u05D5\u05D3\u05D5\u05EA\";\n");
        writeFile(f.dir.filePath("Resources/de.lproj/Localizable.strings"), "\"About\" = \"\u00DCber\";\n");
        ZelvaneMacApp app(f.preferences, CommandLine::read({"ZelvaneMac"}), std::move(env));
        const bool hebrew = QLatin1String(code) == QLatin1String("he");
        EXPECT_EQ(QGuiApplication::layoutDirection(), hebrew ? Qt::RightToLeft : Qt::LeftToRight);
        // A widget made after the app takes the application's direction.
        QMainWindow window;
        EXPECT_EQ(window.layoutDirection(), QGuiApplication::layoutDirection());
        // Qt's own text for the file dialog's Save button; only de and en are checked, so for he
        // any result passes.
        const QString save = QCoreApplication::translate("QFileDialog", "&Save");
        if (QLatin1String(code) == QLatin1String("de")) {
            EXPECT_EQ(save, "S&peichern");
        }
        if (QLatin1String(code) == QLatin1String("en")) {
            EXPECT_EQ(save, "&Save");
        }
    }
}

// A chosen language whose table is of no use (saved in another encoding, cut off before its first
// entry) is no choice: the next preferred language decides the texts, the layout direction and Qt's
// own texts together, instead of English words laid out right to left.
TEST(ZelvaneMacApp, AChosenTableThatCannotBeUsedGivesWayToTheNextLanguage) {
    qtWidgetApp();
    EnglishAfterwards english;
    // Two tables that cannot be used, each tried with he as the override and de-DE as the system
    // language.
    for (const QByteArray& broken : {QByteArray("\"About\" = \"\xE0\xE5\xE3\xE5\xFA\";\n"), QByteArray("\"About\" = \"\xD7")}) {
        Fixture f;
        auto env = f.environment();
        env.startup.syncPreferencesFromPortableDriveIfActive = [](Preferences&) {};
        env.startup.applyAdminOverridesIfPresent = [](Preferences& p) {
            p.set(PreferenceKeys::appLanguageOverride, QStringLiteral("he"));
        };
        env.systemLanguages = {"de-DE"};
        writeFile(f.dir.filePath("Resources/he.lproj/Localizable.strings"), broken);
        writeFile(f.dir.filePath("Resources/de.lproj/Localizable.strings"), "\"About\" = \"\u00DCber\";\n");
        ZelvaneMacApp app(f.preferences, CommandLine::read({"ZelvaneMac"}), std::move(env));
        EXPECT_EQ(localized("About"), QString::fromUtf8("Über"));
        EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Save"), "S&peichern");
        // The unusable table is reported through stringsProblems rather than dropped.
        EXPECT_FALSE(app.stringsProblems().isEmpty());
    }
}

TEST(ZelvaneMacApp, ALanguageChangeRestartsOnceWithTheSettingsOnDisk) {
    qtWidgetApp();
    EnglishAfterwards english;
    Fixture f;
    auto env = f.environment();
    // No start-up steps here, so only the changes below touch the override.
    env.startup = {};
    // The folder argument does not appear in the relaunch arguments checked below.
    ZelvaneMacApp app(f.preferences, CommandLine::read({"ZelvaneMac", "/some/folder"}), std::move(env));
    MainWindow* first = app.openWindow();
    MainWindow* second = app.openWindow();
    ASSERT_EQ(app.windows().size(), 2u);

    // Nothing was set before, so system is the value already in force and no launch follows.
    f.preferences.set(PreferenceKeys::appLanguageOverride, QStringLiteral("system"));
    EXPECT_TRUE(f.launches.empty()) << "the value in force again is no change";

    // ja triggers the one restart; ko after it launches nothing more, so the single launch carries
    // ja and one quit.
    f.preferences.set(PreferenceKeys::appLanguageOverride, QStringLiteral("ja"));
    f.preferences.set(PreferenceKeys::appLanguageOverride, QStringLiteral("ko"));
    ASSERT_EQ(f.launches.size(), 1u) << "one restart for the application, not one per window";
    EXPECT_EQ(f.quits, 1);
    const Launch& launch = f.launches.front();
    EXPECT_EQ(launch.program, "/opt/Zelvane Mac \"$(x)\"/ZelvaneMac") << "the path is passed as it is, no shell";
    EXPECT_TRUE(launch.arguments.isEmpty());
    // The only environment entry names the current pid, so the new copy can tell which process it
    // follows.
    EXPECT_EQ(launch.environment, QStringList{QStringLiteral("ZELVANE_RELAUNCH_AFTER_PID=%1").arg(::getpid())});
    EXPECT_TRUE(launch.settingsOnDisk.contains("<string>ja</string>")) << "written before the new copy starts: " << launch.settingsOnDisk.toStdString();
    delete first;
    delete second;
}

TEST(ZelvaneMacApp, ClosingTheLastWindowQuitsAfterTheWriteBacks) {
    qtWidgetApp();
    EnglishAfterwards english;
    Fixture f;
    auto env = f.environment();
    env.startup = {};
    env.quit = [] { QCoreApplication::quit(); };
    ZelvaneMacApp app(f.preferences, CommandLine::read({"ZelvaneMac"}), std::move(env));
    MainWindow* a = app.openWindow();
    MainWindow* b = app.openWindow();
    bool quitWhileOneOpen = false;
    // Closing a at once and b 50 ms later leaves a gap with one window open, in which no
    // write-back may have run yet.
    QTimer::singleShot(0, [&] { a->close(); });
    QTimer::singleShot(50, [&] {
        quitWhileOneOpen = f.calls.contains("backToRealUser");
        b->close();
    });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(quitWhileOneOpen);
    // Each write-back runs once, the real user's before the portable drive's.
    EXPECT_EQ(f.calls, (QStringList{"backToRealUser", "backToPortable"}));
    EXPECT_TRUE(app.windows().empty()) << "closed windows are gone with their state";

    EXPECT_TRUE(app.delegate().applicationShouldTerminateAfterLastWindowClosed());
    Fixture exporting;
    // An --export run with a folder does not quit after the last window, unlike the normal start
    // checked just above.
    ZelvaneMacApp unattended(exporting.preferences, CommandLine::read({"ZelvaneMac", "--export=/tmp/x.csv", "/tmp"}), exporting.environment());
    EXPECT_FALSE(unattended.delegate().applicationShouldTerminateAfterLastWindowClosed());
}

// Settings that cannot be saved (a file where the settings folder should be, which stops root as
// well) were dropped at the end without a word: the first failed save tells the user over the
// window, with the file and the reason, once in the run however often the saving fails again.
TEST(ZelvaneMacApp, SettingsThatCannotBeSavedAreToldOnceOverTheWindow) {
    qtWidgetApp();
    EnglishAfterwards english;
    Fixture f;
    // A plain file named cfg makes any save into cfg/ fail with ENOTDIR, the reason the message
    // must show.
    writeFile(f.dir.filePath("cfg"), "a file where the settings folder should be");
    const QString path = f.dir.filePath("cfg/ZelvaneMac.plist");
    Preferences unsaved(path);
    auto env = f.environment();
    env.startup = {};
    ZelvaneMacApp app(unsaved, CommandLine::read({"ZelvaneMac"}), std::move(env));
    MainWindow* window = app.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const auto shownBoxes = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes.push_back(box);
        return boxes;
    };
    // The user picks another tab, which is kept in the settings.
    window->controller().setSelectedTab(ContentTab::fileView);
    // The warning arrives through the event loop, so the test pumps for up to ten seconds instead
    // of checking at once.
    ASSERT_TRUE(pumpWidgetsUntil([&] { return !shownBoxes().empty(); }, 10000)) << "nothing was said";
    QMessageBox* box = shownBoxes().front();
    EXPECT_TRUE(box->text().startsWith("Settings could not be saved.")) << box->text().toStdString();
    // The informative text is the quoted path, a colon and the system's text for ENOTDIR, decoded
    // with the local encoding.
    EXPECT_EQ(box->informativeText(), "\"" + path + "\": " + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    EXPECT_EQ(box->parentWidget(), window) << "over the window in front";
    box->accept();
    ASSERT_TRUE(pumpWidgetsUntil([&] { return shownBoxes().empty(); }));

    // Two more tab changes give two more failed saves; 300 ms of pumping then shows that no second
    // box appears.
    window->controller().setSelectedTab(ContentTab::treeView);
    window->controller().setSelectedTab(ContentTab::fileView);
    pumpWidgetsUntil([] { return false; }, 300);
    EXPECT_TRUE(shownBoxes().empty()) << "told twice in one run";
    // The blocking file is not overwritten by any save attempt.
    EXPECT_EQ(readFile(f.dir.filePath("cfg")), QByteArray("a file where the settings folder should be"));
}

// Run as root with its settings file a symbolic link to another user's settings, made before the
// start or while the window runs, a change in Tweaks replaced that user's file with root's settings
// and made it root's. A link is written through only to a file of the user the program runs as:
// the link and the file stay as they were, the window says once that the settings cannot be saved,
// and the change holds for the run.
TEST(ZelvaneMacApp, ASettingsLinkToAnotherUsersFileIsLeftAloneAndToldOnce) {
    // chown to another uid needs root, so without it the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a settings file to another user";
    qtWidgetApp();
    EnglishAfterwards english;
    constexpr uid_t other = 65534;
    // false puts the link in place before construction; true writes a real file first, syncs it,
    // then swaps in the link while the window is open.
    for (const bool whileRunning : {false, true}) {
        SCOPED_TRACE(whileRunning ? "linked while the window runs" : "linked before the start");
        Fixture f;
        const QString theirFolder = f.dir.filePath("theirs");
        const QString theirs = theirFolder + "/ZelvaneMac.plist";
        ASSERT_TRUE(QDir().mkpath(theirFolder));
        // Their file has alternate row colours on, so a write-through from the change below would
        // alter its bytes and fail the comparison with before.
        ASSERT_EQ(PropertyList::writeFile(theirs, {{"tweakAltRowColors", true}, {"csvMaxDepth", qlonglong(3)}}), QString());
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), other, other), 0);
        ASSERT_EQ(::chown(QFile::encodeName(theirFolder).constData(), other, other), 0);
        const QByteArray before = readFile(theirs);
        ASSERT_TRUE(QDir().mkpath(f.dir.filePath("cfg")));
        const QString path = f.dir.filePath("cfg/ZelvaneMac.plist");
        // Put in place at once, as a tool that makes the link beside the file and renames it does.
        const auto linkToTheirs = [&] {
            const QString made = path + ".link";
            return QFile::link(theirs, made) && ::rename(QFile::encodeName(made).constData(), QFile::encodeName(path).constData()) == 0;
        };
        if (whileRunning) ASSERT_EQ(PropertyList::writeFile(path, {{"csvMaxDepth", qlonglong(1)}}), QString());
        else ASSERT_TRUE(linkToTheirs());

        Preferences linked(path);
        auto env = f.environment();
        env.startup = {};
        ZelvaneMacApp app(linked, CommandLine::read({"ZelvaneMac"}), std::move(env));
        MainWindow* window = app.openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (whileRunning) {
            // Syncing before the swap makes the own file hold the window's state, so the later
            // failure can only come from the link.
            ASSERT_EQ(linked.synchronize(), QString()) << "its own file takes what the window stored";
            ASSERT_TRUE(linkToTheirs());
        }

        // Alternate row colours off in Tweaks, confirmed.
        window->menus().handleMenuAction(ZelvaneMenuAction::tweaks);
        auto* sheet = qobject_cast<TweaksSheet*>(window->sheets().sheet(AskedSheet::tweaks));
        ASSERT_TRUE(sheet);
        // Finds the toggle by its field pointer rather than by position, so the order of the
        // toggles does not matter.
        const std::span<const TweakToggle> toggles = tweakToggles();
        for (size_t i = 0; i < toggles.size(); ++i)
            if (toggles[i].field == &TweaksSettings::altRowColors) sheet->toggle(int(i))->setChecked(false);
        sheet->accept();
        // The value in memory changes even though the save fails.
        EXPECT_FALSE(linked.value(PreferenceKeys::tweakAltRowColors)) << "the change holds for the run";

        ASSERT_TRUE(pumpWidgetsUntil([&] { return !shownMessageBoxes().empty(); }, 10000)) << "nothing was said";
        QMessageBox* box = shownMessageBoxes().front();
        EXPECT_TRUE(box->text().startsWith("Settings could not be saved.")) << box->text().toStdString();
        EXPECT_EQ(box->informativeText(), "\"" + path + "\": The link leads to another user's file");
        box->accept();
        ASSERT_TRUE(pumpWidgetsUntil([&] { return shownMessageBoxes().empty(); }));
        // Saving again fails again, without a word.
        linked.set(PreferenceKeys::tweakDecimalPlaces, 3);
        // An explicit synchronize after another change returns a non-empty error but must not show
        // a second box.
        EXPECT_FALSE(linked.synchronize().isEmpty());
        EXPECT_TRUE(shownMessageBoxes().empty()) << "told twice in one run";

        EXPECT_EQ(readFile(theirs), before) << "the other user's settings were replaced";
        // lstat on their file itself, not the link, checks that its owner is still the other uid.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(theirs).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, other) << "the other user's file changed hands";
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        EXPECT_EQ(QFileInfo(path).symLinkTarget(), theirs);
        // No extra or temporary file was left in their folder; Hidden includes dot files.
        EXPECT_EQ(QDir(theirFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"ZelvaneMac.plist"});
    }
}

TEST(AppDelegate, OpensAWindowWhenNoneIsVisibleShortlyAfterLaunch) {
    qtWidgetApp();
    QTemporaryDir dir;
    Preferences preferences(dir.filePath("prefs.plist"));
    for (const bool exportMode : {false, true}) {
        int opened = 0;
        bool visible = false;
        QImage icon;
        AppDelegate::Hooks hooks;
        hooks.hasVisibleWindow = [&] { return visible; };
        hooks.openWindow = [&] { ++opened; };
        hooks.applicationIcon = [] { return QImage(64, 64, QImage::Format_ARGB32); };
        hooks.setApplicationIcon = [&](const QImage& image) { icon = image; };
        // Elevated, so the launch sets the badged icon; the 64x64 size of the stored image shows
        // it was set from the hook's image.
        hooks.isElevated = [] { return true; };
        AppDelegate delegate(preferences, exportMode, hooks, {});
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(icon.size(), QSize(64, 64)) << "running as root shows the badged icon";
        // Waits past the delay with no visible window: a normal start opens one, export mode opens
        // none.
        pumpWidgetsUntil([] { return false; }, AppDelegate::windowCheckDelayMillis + 200);
        EXPECT_EQ(opened, exportMode ? 0 : 1);
    }
}

TEST(AppDelegate, BadgeSitsBottomRightAtThePartsProportions) {
    const BadgeGeometry g = badgeGeometry(QSizeF(128, 128));
    // With 128, d is 66.56; the inner disc starts at 128 − 66.56 + 4.6592 = 66.0992 and is 57.2416
    // wide, and the symbol is 34.34496 wide, centred in it.
    const qreal d = 128 * 0.52;
    EXPECT_DOUBLE_EQ(g.outer.width(), d);
    EXPECT_DOUBLE_EQ(g.outer.right(), 128);
    EXPECT_DOUBLE_EQ(g.outer.bottom(), 128);
    EXPECT_DOUBLE_EQ(g.inner.left(), 128 - d + d * 0.07);
    EXPECT_DOUBLE_EQ(g.inner.width(), d * 0.86);
    EXPECT_DOUBLE_EQ(g.symbol.width(), d * 0.86 * 0.6);
    EXPECT_EQ(g.symbol.center(), g.inner.center());

    QImage base(128, 128, QImage::Format_ARGB32_Premultiplied);
    base.fill(QColor(0, 0, 255));
    const QImage badged = badgedApplicationIcon(base);
    // Points far from the bottom right corner keep the base colour.
    EXPECT_EQ(badged.pixelColor(5, 123), QColor(0, 0, 255)) << "the bottom left stays the icon";
    EXPECT_EQ(badged.pixelColor(122, 5), QColor(0, 0, 255)) << "the top right stays the icon";
    // y = 126 lies in the ring between outer and inner, which is 7% of d, about 4.66 px, at this
    // size.
    EXPECT_EQ(badged.pixelColor(int(g.outer.center().x()), 126), QColor(Qt::white)) << "white ring at the bottom";
    // Three pixels inside the inner disc's left edge, at about x = 69, left of the symbol, which
    // starts near x = 77.5.
    const QColor inner = badged.pixelColor(int(g.inner.left() + 3), int(g.inner.center().y()));
    EXPECT_EQ(inner, QColor(0xFF, 0x95, 0x00));
    EXPECT_EQ(base.pixelColor(120, 5), QColor(0, 0, 255)) << "the base image is left alone";
    // A null image still yields a 128x128 result.
    EXPECT_EQ(badgedApplicationIcon(QImage()).size(), QSize(128, 128));

    // A picture of the real icon with its badge, for a person to look at.
    qtWidgetApp();
    // Written to the system temp folder; the test checks only that saving succeeds.
    const QString grabs = QDir::temp().filePath("zelvane-grabs");
    QDir().mkpath(grabs);
    EXPECT_TRUE(badgedApplicationIcon(zelvaneIconImage(256)).save(QDir(grabs).filePath("badged-icon.png")));
}

TEST(LanguageRelaunch, TheNewCopyWaitsForTheOldOneToEnd) {
    // The forked child lives about 300 ms and is the process to wait for.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        usleep(300 * 1000);
        _exit(0);
    }
    // The test reaps the child as soon as it ends, as the old copy's parent would.
    std::thread reaper([child] { waitpid(child, nullptr, 0); });
    setenv(LanguageRelaunch::waitVariable, std::to_string(child).c_str(), 1);
    waitForRelaunchingProcess();
    reaper.join();
    // Signal 0 only tests existence, so a non-zero result means the child is gone once the wait
    // returns.
    EXPECT_NE(kill(child, 0), 0);
    // The wait removes the variable, so a later start from the same environment does not wait
    // again.
    EXPECT_EQ(std::getenv(LanguageRelaunch::waitVariable), nullptr);

    // A variable that names no process, or this one, costs no wait beyond the half second.
    for (const char* value : {"", "abc", "1", "-5"}) {
        setenv(LanguageRelaunch::waitVariable, value, 1);
        waitForRelaunchingProcess(100000);
        EXPECT_EQ(std::getenv(LanguageRelaunch::waitVariable), nullptr);
    }
    // Its own pid must not make the process wait for itself.
    setenv(LanguageRelaunch::waitVariable, std::to_string(getpid()).c_str(), 1);
    waitForRelaunchingProcess(100000);
}

TEST(TerminationSignals, ASessionEndingQuitsInOrderAndTheOldHandlersReturn) {
    qtWidgetApp();
    Fixture f;
    auto env = f.environment();
    env.startup = {};
    ZelvaneMacApp app(f.preferences, CommandLine::read({"ZelvaneMac"}), std::move(env));
    app.openWindow();
    {
        // The handler lives only in this block; after it, the earlier SIGTERM disposition must be
        // back.
        TerminationSignals handler([] { QCoreApplication::quit(); });
        // Raised from inside the running loop so the handler's quit has a loop to stop.
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        // The write-backs run when quitting through a signal just as when the last window closes.
        EXPECT_EQ(f.calls, (QStringList{"backToRealUser", "backToPortable"})) << "the write-backs ran";
    }
    struct sigaction now = {};
    // Queries the current action by passing a null new action, changing nothing.
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
