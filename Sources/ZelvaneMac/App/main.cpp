#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/JobRunner.hpp"
#include "Platform/Processors.hpp"
#include "ScanEngine/Scan/FdBudget.hpp"
#include "ZelvaneMac/App/LanguageRelaunch.hpp"
#include "ZelvaneMac/App/StartupThreadWatch.hpp"
#include "ZelvaneMac/App/TerminationSignals.hpp"
#include "ZelvaneMac/App/ZelvaneMacApp.hpp"
#include "ZelvaneMac/Core/CommandLine/CommandLine.hpp"
#include "ZelvaneMac/Core/CommandLine/CLIAutomationRunner.hpp"
#include "ZelvaneMac/Core/CommandLine/ExportModeProcess.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Services/AdminOverrides.hpp"
#include "ZelvaneMac/Services/PortableMode.hpp"
#include "ZelvaneMac/Services/UpdateChecker.hpp"
#include "ZelvaneMac/Services/PreferenceSync.hpp"
#include "ZelvaneMac/Widgets/Common/AppIcon.hpp"
#include "ZelvaneMac/Widgets/MainWindow/MainWindow.hpp"

namespace {

// In export mode standard error carries only the program's own failure lines, one per failure,
// which scripts read; the platform's chatter (a missing runtime folder, font notes) stays out.
void keepOnlySevereMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtCriticalMsg && type != QtFatalMsg) return;
    const QByteArray text = message.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

int runExportMode(int argc, char** argv, zelvane::CommandLine commandLine) {
    // Before any scan can run: folders waiting to be read hold descriptors.
    zelvane::raiseFileDescriptorLimit();
    zelvane::prepareExportModeProcess();
    qInstallMessageHandler(keepOnlySevereMessages);
    QGuiApplication app(argc, argv);
    const zelvane::Preferences preferences;

    int exitCode = 0;
    bool ended = false;
    zelvane::CLIAutomationRunner runner(preferences, std::move(commandLine), [&](int code) {
        exitCode = code;
        ended = true;
        QCoreApplication::exit(code);
    });
    runner.runIfNeeded();
    if (!ended) app.exec();
    // Every output is in place or reported: the run ends here, directly. Taking the platform down
    // would start what no output needed (its font system, which where a tight ulimit -v leaves it
    // no room writes lines of its own, crashes, and leaves an empty font cache in the home folder).
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

int runGraphicalMode(int argc, char** argv, zelvane::CommandLine commandLine) {
    // Without a display the platform would abort; say what to do instead.
    if (!hasDisplay() && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("ZelvaneMac: no display to open a window on. To scan and export without one, give at least one of "
                   "--export=PATH, --exportfiletypes=PATH or --treemapimagefile=PATH with the folders to scan.\n",
                   stderr);
        return 2;
    }
    zelvane::waitForRelaunchingProcess();
    const bool moveToApplicationsOffered = zelvane::takeMoveToApplicationsOfferedVariable();
    // The platform waits for threads of its own as the window is made: without any, say so now.
    if (const int refused = zelvane::threadStartRefusal()) zelvane::exitForRefusedThread(std::strerror(refused));
    zelvane::StartupThreadWatch startupThreads;
    // Before the platform starts its threads (the start-up step does it again, at no cost).
    zelvane::raiseFileDescriptorLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZelvaneMac"));
    QApplication::setDesktopFileName(QStringLiteral("ZelvaneMac"));
    QApplication::setWindowIcon(zelvane::zelvaneIcon());

    zelvane::Preferences preferences;
    zelvane::PortableMode portableMode;
    zelvane::ZelvaneMacApp::Environment environment = zelvane::ZelvaneMacApp::standardEnvironment();
    environment.moveToApplicationsOffered = moveToApplicationsOffered;
    environment.startup.raiseFileDescriptorLimit = [] { zelvane::raiseFileDescriptorLimit(); };
    environment.startup.activatePortableModeIfPrepared = [&] { portableMode.activateIfPrepared(); };
    environment.startup.syncPreferencesFromPortableDriveIfActive = [&](zelvane::Preferences& p) {
        portableMode.syncPreferencesFromPortableDriveIfActive(p);
    };
    environment.startup.syncPreferencesFromRealUserIfElevated = [](zelvane::Preferences& p) {
        zelvane::syncPreferencesFromRealUserIfElevated(p);
    };
    environment.startup.applyAdminOverridesIfPresent = [&](zelvane::Preferences& p) {
        zelvane::AdminOverrides::applyAdminOverridesIfPresent(p, portableMode.isActive());
    };
    environment.termination.syncPreferencesBackToRealUserIfElevated = [](zelvane::Preferences& p) {
        zelvane::syncPreferencesBackToRealUserIfElevated(p);
    };
    environment.termination.syncPreferencesBackToPortableDriveIfActive = [&](zelvane::Preferences& p) {
        portableMode.syncPreferencesBackToPortableDriveIfActive(p);
    };

    zelvane::UpdateChecker updateChecker(preferences);
    environment.services = {&updateChecker, &portableMode};
    zelvane::ZelvaneMacApp application(preferences, std::move(commandLine), std::move(environment));
    const zelvane::TerminationSignals terminationSignals([] { QCoreApplication::quit(); });
    startupThreads.endAfterFirstPaintOf(application.openWindow());
    application.finishLaunching();
    const int code = app.exec();
    // The settings reach the disk before the process ends, whatever ended it.
    preferences.synchronize();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    const bool exportMode = zelvane::CLIAutomation::parse(arguments).isExportMode();
    // Looking at the folder arguments may already wait on a mount that stopped answering.
    if (exportMode) zelvane::endExportModeOnTerminationSignals();
    // Read once, before any application object exists, and handed down: both modes take the same
    // folders from the same arguments. The export mode looks them up at once; the window once it
    // is shown, in the background, so that a folder on a mount that no longer answers does not
    // keep it from appearing.
    zelvane::CommandLine commandLine = zelvane::CommandLine::read(std::move(arguments), exportMode);
    if (exportMode) return runExportMode(argc, argv, std::move(commandLine));
    const int code = runGraphicalMode(argc, argv, std::move(commandLine));
    // A job abandoned in the kernel may still run and touch what lives as long as the process:
    // the static destructors must not pull that from under it (see the job runner's contract).
    if (zelvane::abandonedJobsRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
