/*
 * Drives Qt tests as a scripted user and prepares Linux filesystem setups for them. A ScriptedUser
 * polls every 5 ms for a newly shown popup menu or modal QMessageBox. It records what it saw in
 * menusSeen or alerts, takes the next queued menu item or answer, and acts on it from a zero-delay
 * timer. The mount and privilege classes are scoped: each constructor sets up a tmpfs, disk image,
 * overlay or bind mount, or lowers capabilities or effective ids, and flags whether that worked.
 * Teardown undoes only what succeeded. ImageMount uses runProgram to make and mount images, and
 * leaves a skip reason when the tools fail.
 */
#include "ScriptedUser.hpp"

#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocumentFragment>

#include <fstream>

namespace zelvane::testing {

// The timer keeps firing for the object's whole life, and each tick handles at most one menu or
// one message box.
ScriptedUser::ScriptedUser() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start();
}

// Menus are checked before boxes. handled_ stops a widget from being answered twice, because it
// stays active over several ticks until the deferred key press closes it.
void ScriptedUser::look() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu && menu->isVisible() && !handled_.contains(menu)) {
        handled_ << menu;
        // With the queue empty, an empty name is both wanted and recorded.
        const QString wanted = menuItems_.empty() ? QString() : menuItems_.front();
        if (!menuItems_.empty()) menuItems_.pop_front();
        menusSeen << wanted;
        QAction* chosen = nullptr;
        // The last enabled action whose text matches wins. If none matches, chosen stays null and
        // the menu is dismissed with Escape.
        for (QAction* a : menu->actions())
            if (a->text() == wanted && a->isEnabled()) chosen = a;
        // Acted on from a fresh call: what the choice runs may open an event loop of its own,
        // and this timer does not fire again inside its own call.
        QPointer<QMenu> guarded(menu);
        // The callback is moved out and cleared so that it runs for this menu only and not for a
        // later one.
        auto afterChoice = std::move(afterChoice_);
        afterChoice_ = nullptr;
        // The QPointer check covers the menu being deleted before the zero-delay timer fires.
        // Making the action active and then pressing Return picks it as keyboard selection would.
        QTimer::singleShot(0, [guarded, chosen, afterChoice] {
            if (!guarded) return;
            if (chosen) guarded->setActiveAction(chosen);
            QTest::keyClick(guarded, chosen ? Qt::Key_Return : Qt::Key_Escape);
            if (afterChoice) afterChoice();
        });
        return;
    }
    // Only a QMessageBox that is the active modal widget is answered; other dialogs are left
    // alone.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || handled_.contains(box) || !box->isVisible()) return;
    handled_ << box;
    SeenAlert seen;
    seen.text = box->text();
    seen.informativeText = box->informativeText();
    // shownInformativeText records what the label displays. Rich text is flattened by
    // QTextDocumentFragment, so <b>x</b> is recorded as x. AutoText counts as rich when
    // Qt::mightBeRichText says so.
    if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        const Qt::TextFormat format = label->textFormat();
        const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label->text()));
        seen.shownInformativeText = rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
    }
    for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
    // Return goes to the focused button when it takes Return, else to the default one.
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (focused && box->isAncestorOf(focused) && focused->autoDefault()) seen.returnButton = focused->text();
    else if (QPushButton* d = box->defaultButton()) seen.returnButton = d->text();
    // This is the last resort when neither focus nor defaultButton gave a name: the first push
    // button flagged as default.
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (seen.returnButton.isEmpty() && b->isDefault()) seen.returnButton = b->text();
    // meanwhile_ runs once, after the box is recorded and while it is still open, before the
    // answer is sent.
    if (meanwhile_) {
        auto meanwhile = std::move(meanwhile_);
        meanwhile_ = nullptr;
        meanwhile();
    }
    // With no queued answer the box gets Escape.
    const Answer answer = answers_.empty() ? Answer(Qt::Key_Escape) : answers_.front();
    if (!answers_.empty()) answers_.pop_front();
    QPointer<QMessageBox> guarded(box);
    // A title answer is recorded and then clicked from a zero-delay timer, so the click happens
    // after look() returns.
    if (const auto* title = std::get_if<QString>(&answer)) {
        seen.answer = *title;
        alerts.push_back(seen);
        QTimer::singleShot(0, [guarded, title = *title] {
            if (!guarded) return;
            for (QAbstractButton* b : guarded->buttons())
                if (b->text() == title) {
                    b->click();
                    return;
                }
            // An alert without that button (not the one the script expected) is closed, as a
            // user would, rather than left waiting for ever.
            QTest::keyClick(guarded, Qt::Key_Escape);
        });
        return;
    }
    const Qt::Key key = std::get<Qt::Key>(answer);
    // Return is recorded as "Return"; any other key is recorded as "Escape".
    seen.answer = key == Qt::Key_Return ? QStringLiteral("Return") : QStringLiteral("Escape");
    alerts.push_back(seen);
    // The key goes to the focused button inside the box when there is one, so Return presses it
    // the way a real key would. Otherwise it goes to the box itself.
    QPointer<QWidget> target = focused && box->isAncestorOf(focused) ? static_cast<QWidget*>(focused) : box;
    QTimer::singleShot(0, [target, key] {
        if (target) QTest::keyClick(target, key);
    });
}

// The mouse context-menu event goes straight to the viewport, with its global position mapped from
// the local point, and is delivered synchronously.
void rightClick(QWidget* viewport, const QPoint& at) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
}

TmpfsMount::TmpfsMount(const std::filesystem::path& at, const char* options) : at_(at) {
    std::filesystem::create_directories(at);
    // mount() gets the options as its data string. On failure, for example without privilege,
    // mounted_ stays false and the destructor does nothing.
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
}

TmpfsMount::~TmpfsMount() {
    // MNT_DETACH lets the unmount go ahead even while files under it are still open.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

int runProgram(const QString& program, const QStringList& arguments, QString* output) {
    QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // These folders are searched after PATH, so tools kept there are found even when PATH lacks
    // them.
    folders << QStringLiteral("/usr/sbin") << QStringLiteral("/sbin");
    const QString found = QStandardPaths::findExecutable(program, folders);
    if (found.isEmpty()) {
        if (output) *output = program + QStringLiteral(": not found");
        return -1;
    }
    QProcess process;
    // Merging the channels lets output carry error messages as well as normal output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(found, arguments);
    // A FUSE driver puts itself in the background once mounted: its output ends with its start.
    const bool ended = process.waitForFinished(60000);
    if (output) *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // After 60 s the process is killed and reaped. A timeout, a crash and a missing program all
    // return -1; otherwise the exit code is returned.
    if (!ended) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

namespace {

// Why `program` of `package` did not do its part, as a skipped test says it.
std::string toolFailed(const char* program, const char* package, const QString& output) {
    // For example, "mkfs.vfat", "dosfstools" and output "x" give "mkfs.vfat (dosfstools) failed:
    // x".
    return std::string(program) + " (" + package + ") failed: " + output.toStdString();
}

}  // namespace

// The steps are tried in order: mkfs, then a kernel loop mount, then a FUSE driver (never for
// btrfs). Any failure leaves mounted_ false and sets skipReason_.
ImageMount::ImageMount(Kind kind, const std::filesystem::path& image, const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directories(at);
    {
        // Truncating empties an existing image, so the resize below yields a fresh sparse file.
        std::ofstream made(image, std::ios::binary | std::ios::trunc);
    }
    // Sparse: the tools write only what they need.
    std::filesystem::resize_file(image, kind == Kind::btrfs ? 256u << 20 : 64u << 20);
    const QString img = QString::fromStdString(image.native());
    const QString dir = QString::fromStdString(at.native());
    QString output;
    struct Tools {
        const char* mkfs;
        const char* package;
        const char* kernelType;
        const char* fusePackage;
    };
    // The fields hold the mkfs program, its package, the type passed to mount -t, and the FUSE
    // package, which is null when no FUSE attempt is made.
    const Tools tools = kind == Kind::fat     ? Tools{"mkfs.vfat", "dosfstools", "vfat", "fusefat"}
                        : kind == Kind::exfat ? Tools{"mkfs.exfat", "exfatprogs", "exfat", "exfat-fuse"}
                                              : Tools{"mkfs.btrfs", "btrfs-progs", "btrfs", nullptr};
    QStringList mkfsArguments;
    if (kind == Kind::btrfs) mkfsArguments << QStringLiteral("-q");
    // The image path is appended last for every kind; only btrfs gets -q.
    if (runProgram(tools.mkfs, mkfsArguments << img, &output) != 0) {
        skipReason_ = toolFailed(tools.mkfs, tools.package, output);
        return;
    }
    if (runProgram(QStringLiteral("mount"), {"-o", "loop", "-t", tools.kernelType, img, dir}, &output) == 0) {
        mounted_ = true;
        return;
    }
    // The kernel's message is kept now because the FUSE attempt overwrites output.
    const std::string kernelSaid = output.toStdString();
    if (!tools.fusePackage) {
        skipReason_ = std::string("cannot mount a ") + tools.kernelType + " image here: " + kernelSaid;
        return;
    }
    // exfat-fuse wants a block device (mount sets up the loop device for it); fusefat reads the image.
    const int fuse = kind == Kind::exfat ? runProgram(QStringLiteral("mount"), {"-o", "loop", "-t", "exfat-fuse", img, dir}, &output)
                                         : runProgram(QStringLiteral("fusefat"), {"-o", "rw+", img, dir}, &output);
    if (fuse == 0) {
        mounted_ = true;
        return;
    }
    // The reason joins both failures, and the FUSE package name serves as both program and
    // package.
    skipReason_ = std::string("the kernel has no ") + tools.kernelType + " driver (" + kernelSaid + "), and " +
                  toolFailed(tools.fusePackage, tools.fusePackage, output);
}

ImageMount::~ImageMount() {
    if (!mounted_) return;
    // A loop device set up by mount(8) goes with the mount; a FUSE driver ends with it.
    if (::umount2(at_.c_str(), 0) != 0) ::umount2(at_.c_str(), MNT_DETACH);
}

OverlayMount::OverlayMount(const std::filesystem::path& lower, const std::filesystem::path& upper,
                           const std::filesystem::path& work, const std::filesystem::path& at)
    : at_(at) {
    // All four folders are created first, so a missing one does not make the mount fail.
    for (const auto& folder : {lower, upper, work, at}) std::filesystem::create_directories(folder);
    // For example, lower /a, upper /b and work /c give
    // "lowerdir=/a,upperdir=/b,workdir=/c,redirect_dir=off".
    const std::string options = "lowerdir=" + lower.native() + ",upperdir=" + upper.native() + ",workdir=" + work.native() +
                                ",redirect_dir=off";
    mounted_ = ::mount("overlay", at.c_str(), "overlay", 0, options.c_str()) == 0;
}

OverlayMount::~OverlayMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

BindMount::BindMount(const std::filesystem::path& from, const std::filesystem::path& at) : at_(at) {
    // The target is not created here, so it must already exist.
    mounted_ = ::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

void BindMount::unmount() {
    // Clearing mounted_ makes a second call do nothing.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    mounted_ = false;
}

FilePermissionsApply::FilePermissionsApply() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    // Version 3 fills two data structs, which hold capabilities 0 to 63. pid 0 names the calling
    // thread.
    header_.pid = 0;
    // If capget fails, active_ stays false and nothing is changed.
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    // Only the effective set is lowered and the permitted set is kept, so the destructor can raise
    // the saved set again. Clearing these three capabilities makes file permission bits apply even
    // to root.
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
}

FilePermissionsApply::~FilePermissionsApply() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
}

ActingAsAnotherUser::ActingAsAnotherUser() {
    // This switches only when the effective uid is 0. The gid is changed first, because once the
    // euid is no longer 0, setegid would be refused.
    if (::geteuid() == 0) active_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
}

ActingAsAnotherUser::~ActingAsAnotherUser() {
    // Ids are restored in reverse order: the uid goes back to 0 first so that setegid(0) is
    // allowed again.
    if (!active_) return;
    (void)!::seteuid(0);
    (void)!::setegid(0);
}

}  // namespace zelvane::testing
