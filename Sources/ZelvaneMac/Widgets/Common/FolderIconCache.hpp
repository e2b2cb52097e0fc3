#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QString>

namespace zelvane {

// Folder icons by full path. The first request for a path answers with the generic folder icon and
// looks up, on the thread pool, which icon the folder wants (the user's home and its standard
// folders, a ".directory" file naming an icon); the icon itself is made on the GUI thread, cached,
// and announced with `iconReady(path)`. Views paint from the cache by the path a row shows at
// paint time, so a late icon reaches only rows that still show that folder.
//
// The look-ups read the folders, which may lie on a mount that stopped answering: they run one
// batch at a time, on one pool thread, so that such a mount holds that thread alone and never the
// pool the views draw with; its folders (and those asked for after them) keep the generic icon
// until it answers.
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

signals:
    void iconReady(const QString& path);

private:
    void apply(const QString& path, const QString& iconName);
    // Starts the look-up of every path asked for since the last one, unless one runs.
    void lookUpWaiting();

    QHash<QString, QIcon> cache_;
    QSet<QString> pending_;
    QStringList waiting_;     // asked for, not yet looked up
    bool lookingUp_ = false;  // a batch is being looked up
    QHash<QString, QString> specialFolders_;  // path -> theme icon name
    QIcon generic_;
    QIcon accessDenied_;
    QIcon volumeBoundary_;
};

}  // namespace zelvane
