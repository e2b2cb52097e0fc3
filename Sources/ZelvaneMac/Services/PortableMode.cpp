/*
 * Decides whether the program runs as a portable copy and, if so, keeps its settings in a
 * "ZelvaneMac Data" folder beside the bundle's directory. The free functions find paths and volume
 * facts. A PortableMode object holds the active flag and the drive's name, and only `activate`
 * sets them. It is reached from `activateIfPrepared` at start or from `prepare`, which first
 * creates the folder. Once active, `dataFolderPath` yields the folder, and the two sync methods
 * copy preferences in from its Settings.plist and write them back there, leaving out the excluded
 * keys both ways.
 */
#include "ZelvaneMac/Services/PortableMode.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Platform/FileReplacement.hpp"
#include "Platform/FileSystemInfo.hpp"
#include "Platform/RegularFile.hpp"
#include "Platform/RemovableMedia.hpp"
#include "ZelvaneMac/Core/Scanning/VolumeEnumerator.hpp"
#include "ZelvaneMac/Core/Settings/Preferences.hpp"
#include "ZelvaneMac/Core/Settings/PropertyList.hpp"
#include "ZelvaneMac/Core/Text/PathText.hpp"

namespace zelvane {

namespace {

// 16 << 20 is 16,777,216 bytes; a longer settings file is not read at all.
constexpr qint64 maxSettingsBytes = 16 << 20;

QString settingsFile(const QString& dataFolder) { return dataFolder + QStringLiteral("/Settings.plist"); }

}  // namespace

namespace PortableModeFacts {

QString bundlePath() { return QCoreApplication::applicationDirPath(); }

QString dataFolderPath(const QString& bundle) {
    // The folder sits next to the bundle, not inside it: "/Volumes/Stick/Apps/Run" gives
    // "/Volumes/Stick/Apps/ZelvaneMac Data".
    return QFileInfo(bundle).absolutePath() + QStringLiteral("/ZelvaneMac Data");
}

bool isRunningFromNonInternalVolume(const QString& bundle) {
    const auto facts = driveFactsForPath(QFile::encodeName(bundle).toStdString());
    // A volume whose facts can't be found counts as internal, so portable mode stays off.
    if (!facts) return false;
    // Only a known "not internal" counts here; an unknown answer falls through to the removable
    // and ejectable tests, where unknown counts as no.
    if (facts->isInternal == std::optional<bool>(false)) return true;
    if (facts->isRemovable.value_or(false)) return true;
    return facts->isEjectable.value_or(false);
}

bool isPrepared(const QString& bundle) { return QFileInfo(dataFolderPath(bundle)).isDir(); }

std::optional<QString> currentVolumeDisplayName(const QString& bundle) {
    const auto mount = mountEntryForPath(QFile::encodeName(bundle).toStdString());
    if (!mount) return std::nullopt;
    const QString point = QFile::decodeName(QByteArray::fromStdString(mount->mountPoint));
    for (const VolumeInfo& v : enumerateVolumes()) {
        // The enumerated volume's name is preferred, but only when it matches the mount point
        // exactly and isn't empty.
        if (v.path == point && !v.displayName.isEmpty()) return v.displayName;
    }
    const QString name = QFileInfo(point).fileName();
    // The root mount point "/" has no last component, so it gives no name.
    if (name.isEmpty()) return std::nullopt;
    return name;
}

}  // namespace PortableModeFacts

PortableMode::PortableMode(QString bundle, std::function<bool(const QString&)> isNonInternal, QObject* parent)
    : QObject(parent), bundle_(std::move(bundle)), isNonInternal_(std::move(isNonInternal)) {
    // A null test is replaced by the real one, so `isNonInternal_` can always be called
    // afterwards.
    if (!isNonInternal_) isNonInternal_ = [](const QString& b) { return PortableModeFacts::isRunningFromNonInternalVolume(b); };
}

std::optional<QString> PortableMode::dataFolderPath() const {
    // While inactive there is no folder, which makes both sync methods do nothing.
    if (!isActive_) return std::nullopt;
    return PortableModeFacts::dataFolderPath(bundle_);
}

void PortableMode::activate() {
    isActive_ = true;
    // The drive's name is taken once, when the mode turns on.
    driveName_ = PortableModeFacts::currentVolumeDisplayName(bundle_);
    emit changed();
}

void PortableMode::activateIfPrepared() {
    // Returns early so an already active mode emits no second `changed`.
    if (isActive_) return;
    if (isNonInternal_(bundle_) && PortableModeFacts::isPrepared(bundle_)) {
        activate();
    }
}

bool PortableMode::prepare() {
    if (!isNonInternal_(bundle_)) return false;
    // `mkpath` also succeeds when the folder already exists.
    if (!QDir().mkpath(PortableModeFacts::dataFolderPath(bundle_))) return false;
    if (!PortableModeFacts::isPrepared(bundle_)) return false;
    // On an already active mode, prepare returns true without activating again.
    if (!isActive_) activate();
    return true;
}

const QSet<QString>& PortableMode::syncExcludedKeys() {
    static const QSet<QString> keys{QStringLiteral("hasFullDiskAccessCached"),
                                    QStringLiteral("suppressFullDiskAccessPrompt")};
    return keys;
}

void PortableMode::syncPreferencesFromPortableDriveIfActive(Preferences& preferences) const {
    const auto folder = dataFolderPath();
    if (!folder) return;
    // Only a regular file: a FIFO or a device on the drive in its place must not hold up the start.
    const RegularFileBytes read = readRegularFile(pathBytesFromQString(settingsFile(*folder)), size_t(maxSettingsBytes));
    // Any read failure (missing file, not a regular file, over the size limit) leaves the
    // preferences as they were.
    if (read.error) return;
    const auto values = PropertyList::dictionaryFromData(QByteArray::fromStdString(read.bytes));
    if (!values) return;
    for (auto it = values->cbegin(); it != values->cend(); ++it) {
        if (syncExcludedKeys().contains(it.key())) continue;
        // Keys in the file overwrite current values; keys absent from the file keep theirs, and
        // none are removed.
        preferences.setObject(it.key(), it.value());
    }
}

// Returns 0 when inactive or on success, otherwise the first error code met.
int PortableMode::syncPreferencesBackToPortableDriveIfActive(Preferences& preferences,
                                                             std::optional<UserAccount> realUser) const {
    const auto folder = dataFolderPath();
    if (!folder) return 0;
    QVariantMap values = preferences.dictionaryRepresentation();
    for (const QString& key : syncExcludedKeys()) values.remove(key);
    const QByteArray xml = PropertyList::xmlFromDictionary(values);
    const std::string target = QFile::encodeName(settingsFile(*folder)).toStdString();
    const std::string_view bytes(xml.constData(), size_t(xml.size()));
    // A drive pulled out mid-write must not leave a cut file: the new file replaces the old one
    // only once complete. An elevated run writes as the user, so the drive's owner keeps it.
    if (realUser) return replaceFileAsUser(*realUser, target, bytes);
    // A link in the file's place (anyone using the drive may plant one) is written through only
    // to a file of the user the program runs as, as the settings store does.
    ReplacementFile file;
    // Open, write, commit in this order; each step's nonzero error is returned at once, and the
    // old file is only replaced by `commit`.
    if (const int err = file.open(target, ReplacementFile::Mode::replaceThroughOwnLinks)) return err;
    if (const int err = file.write(bytes)) return err;
    return file.commit();
}

}  // namespace zelvane
