#include "ZelvaneMac/Widgets/Common/FolderIconCache.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>
#include <QStandardPaths>
#include <QStyle>

#include "Platform/RegularFile.hpp"
#include "ZelvaneMac/Core/Support/MainThreadCall.hpp"
#include "ZelvaneMac/Core/Text/PathText.hpp"

namespace zelvane {

namespace {

// A picture a folder names is drawn in a row: larger ones are read at this size.
constexpr int kLargestPicture = 256;

}  // namespace

FolderIconCache& FolderIconCache::shared() {
    // Goes as the application object's end begins, ahead of the GUI thread's receiving end of
    // background answers (arranged before it, so let go after it): a lookup still waiting on a
    // mount that does not answer then hands its answer to nobody.
    static QPointer<FolderIconCache> cache;
    if (!cache) {
        prepareMainThreadCalls();
        cache = new FolderIconCache(QCoreApplication::instance());
        qAddPostRoutine([] { delete cache.data(); });
    }
    return *cache;
}

FolderIconCache::FolderIconCache(QObject* parent) : QObject(parent) {
    QStyle* style = QApplication::style();
    generic_ = QIcon::fromTheme(QStringLiteral("folder"), style ? style->standardIcon(QStyle::SP_DirIcon) : QIcon());
    accessDenied_ = QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                     style ? style->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
    volumeBoundary_ = QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                                       style ? style->standardIcon(QStyle::SP_DriveHDIcon) : QIcon());
    const std::pair<QStandardPaths::StandardLocation, const char*> places[] = {
        {QStandardPaths::HomeLocation, "user-home"},          {QStandardPaths::DesktopLocation, "user-desktop"},
        {QStandardPaths::DocumentsLocation, "folder-documents"}, {QStandardPaths::DownloadLocation, "folder-download"},
        {QStandardPaths::MusicLocation, "folder-music"},      {QStandardPaths::PicturesLocation, "folder-pictures"},
        {QStandardPaths::MoviesLocation, "folder-videos"},
    };
    for (const auto& [location, name] : places) {
        const QString p = QStandardPaths::writableLocation(location);
        // Unset standard folders fall back to the home folder; only the home itself takes its icon.
        if (!p.isEmpty() && !specialFolders_.contains(p)) specialFolders_.insert(p, QString::fromLatin1(name));
    }
}

QString FolderIconCache::lookUpIconName(const QString& path, const QHash<QString, QString>& special) {
    auto it = special.constFind(path);
    if (it != special.constEnd()) return *it;
    // A small key-value file; the first "Icon=" line names the folder's icon. Whoever owns the
    // folder wrote it: only a regular file is read (a FIFO would hold a background thread for good,
    // a device would never end), and only its first lines.
    RegularFileOpening opened = openRegularFile(pathBytesFromQString(path + QStringLiteral("/.directory")));
    if (opened.error) return {};
    QFile desktopEntry;
    if (!desktopEntry.open(opened.fd.get(), QIODevice::ReadOnly)) return {};
    for (int lines = 0; lines < 64 && !desktopEntry.atEnd(); ++lines) {
        const QByteArray line = desktopEntry.readLine(4096).trimmed();
        if (line.startsWith("Icon=")) return QString::fromUtf8(line.mid(5)).trimmed();
    }
    return {};
}

FolderIconCache::Look FolderIconCache::lookUp(const QString& path, const QHash<QString, QString>& specialFolders) {
    Look look;
    const QString name = lookUpIconName(path, specialFolders);
    if (!QDir::isAbsolutePath(name)) {
        look.themeName = name;
        return look;
    }
    // A picture named by its path: only a regular file will do, read here rather than where the
    // icon is drawn, on the GUI thread.
    RegularFileOpening opened = openRegularFile(pathBytesFromQString(name));
    if (opened.error) return look;
    QFile file;
    if (!file.open(opened.fd.get(), QIODevice::ReadOnly)) return look;
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kLargestPicture || size.height() > kLargestPicture))
        reader.setScaledSize(size.scaled(kLargestPicture, kLargestPicture, Qt::KeepAspectRatio));
    look.picture = reader.read();
    return look;
}

QIcon FolderIconCache::iconFor(const QString& path) {
    auto it = cache_.constFind(path);
    if (it != cache_.constEnd()) return *it;
    if (!pending_.contains(path)) {
        pending_.insert(path);
        // A folder whose icon could not be looked up (out of memory, no thread) keeps the
        // generic one rather than being asked about at every paint.
        const bool asked = lookups_.ask(
            pathBytesFromQString(path), path, [path, special = specialFolders_] { return lookUp(path, special); },
            [this, path](const Look& look) { apply(path, look); });
        if (!asked) apply(path, {});
    }
    return generic_;
}

void FolderIconCache::apply(const QString& path, const Look& look) {
    pending_.remove(path);
    QIcon icon = generic_;
    if (!look.picture.isNull())
        icon = QIcon(QPixmap::fromImage(look.picture));
    else if (!look.themeName.isEmpty())
        icon = QIcon::fromTheme(look.themeName, generic_);
    cache_.insert(path, icon);
    emit iconReady(path);
}

}  // namespace zelvane
