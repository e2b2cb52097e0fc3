#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include "ZelvaneMac/Core/Support/FileSystemProbes.hpp"

namespace zelvane {

// Folder icons by full path. The first request for a path answers with the generic folder icon and
// looks up in the background which icon the folder wants (the user's home and its standard
// folders, a ".directory" file naming a theme icon or a picture, which is read there too); the
// icon itself is made on the GUI thread, cached, and announced with `iconReady(path)`. Views paint
// from the cache by the path a row shows at paint time, so a late icon reaches only rows that
// still show that folder. The lookups go one mount at a time (FileSystemProbes): folders on a
// mount that stopped answering keep the generic icon meanwhile, and hold one thread between them.
//
// One cache serves the whole program (entries are never dropped by it: a folder given another icon
// on disk shows it after a restart). GUI thread only, except the lookups it starts.
class FolderIconCache final : public QObject {
    Q_OBJECT
public:
    static FolderIconCache& shared();

    explicit FolderIconCache(QObject* parent = nullptr);
    QIcon iconFor(const QString& path);
    bool isCached(const QString& path) const { return cache_.contains(path); }
    QIcon genericIcon() const { return generic_; }
    QIcon accessDeniedIcon() const { return accessDenied_; }
    // A folder the scan did not enter: another file system is mounted on it, or it was read by
    // another path. Its 0 bytes must not pass for an empty folder.
    QIcon volumeBoundaryIcon() const { return volumeBoundary_; }

    // The theme icon name a folder asks for, or "" for the plain folder icon. Runs on any thread.
    static QString lookUpIconName(const QString& path, const QHash<QString, QString>& specialFolders);
    // What the folder's icon is made of: a theme icon's name, or the picture an absolute name
    // points at (null when it is no regular file or no picture). Runs on any thread.
    struct Look {
        QString themeName;
        QImage picture;
    };
    static Look lookUp(const QString& path, const QHash<QString, QString>& specialFolders);

signals:
    void iconReady(const QString& path);

private:
    void apply(const QString& path, const Look& look);

    QHash<QString, QIcon> cache_;
    QSet<QString> pending_;
    QHash<QString, QString> specialFolders_;  // path -> theme icon name
    QIcon generic_;
    QIcon accessDenied_;
    QIcon volumeBoundary_;
    // Last, so that it goes first: lookups still waiting then answer nobody.
    FileSystemProbes lookups_{this};
};

}  // namespace zelvane
