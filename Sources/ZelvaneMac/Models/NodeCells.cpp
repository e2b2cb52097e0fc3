#include "ZelvaneMac/Models/NodeCells.hpp"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMimeData>
#include <QUrl>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Platform/FileSystemInfo.hpp"
#include "Platform/MountTable.hpp"
#include "ScanEngine/Tree/FileNode.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Core/Text/ToolTipText.hpp"
#include "ZelvaneMac/Core/Text/Utf8Text.hpp"
#include "ZelvaneMac/Core/Text/VisibleText.hpp"

namespace zelvane {

namespace {

// What the mount table has mounted at the folder; none when nothing is, or when the tree was read
// from an export file rather than from this machine's disks. Looked at when a tool tip is asked
// for, so the table is the one of that moment.
std::optional<MountEntry> mountAt(const FileNode& folder) {
    const FileNode* root = &folder;
    while (root->parent()) root = root->parent();
    if (const NodeStore* store = root->store(); !store || store->isImported()) return std::nullopt;
    const std::string rootPath = root->pathBytes();
    const std::string path = folder.pathBytes();
    if (path.compare(0, rootPath.size(), rootPath) != 0) return std::nullopt;
    // The table names real paths: a root reached through a symbolic link is looked up where it
    // leads (below its root a scan follows no link).
    std::string realRoot = rootPath;
    if (char resolved[PATH_MAX]; ::realpath(rootPath.c_str(), resolved)) realRoot = resolved;
    const std::string real = realPathBelowRoot(path, rootPath, realRoot);
    std::optional<MountEntry> found;
    // Mounts stacked at one place: the last one is what the folder shows.
    const MountTable table = MountTable::current();
    for (const MountEntry& m : table.entries())
        if (m.mountPoint == real) found = m;
    return found;
}

// The mount as `findmnt` names it: its source, the part of the file system mounted there when
// that is not all of it, and the file system's type.
QString mountName(const MountEntry& m) {
    std::string name = m.source;
    if (!m.root.empty() && m.root != "/") name += "[" + m.root + "]";
    return qStringFromUtf8(name) + QStringLiteral(" (") + qStringFromUtf8(m.fsType) + QLatin1Char(')');
}

QString volumeBoundaryNote(const FileNode& folder) {
    if (const std::optional<MountEntry> mount = mountAt(folder))
        return fillPlaceholders(localized("Another file system is mounted at this folder (%@): the scan does not enter "
                                          "it, so what it holds is not counted here."),
                                {mountName(*mount)});
    return localized("The scan does not enter this folder: it lies on another file system, or the scan read it by "
                     "another path, so what it holds is not counted here.");
}

}  // namespace

QString nameToolTip(const FileNode& node) {
    QString tip = shownName(qStringFromUtf8(node.fullPath()));
    if (node.isDir() && node.isVolumeBoundary()) tip += QLatin1Char('\n') + volumeBoundaryNote(node);
    return plainToolTip(tip);
}

QVariant typedSearchAsShown(int role, const QVariant& value, Qt::MatchFlags flags) {
    if (role != Qt::DisplayRole || (flags & Qt::MatchTypeMask) != Qt::MatchStartsWith || value.typeId() != QMetaType::QString)
        return value;
    return shownNameStart(value.toString());
}

std::optional<QString> hoverPathOf(const FileNode* node) {
    if (!node) return std::nullopt;
    return qStringFromUtf8(node->fullPath());
}

TextTone nodeTextTone(const FileNode& node, bool nameCell, bool allocatedCell) {
    if (node.isDeleted()) return TextTone::deleted;
    if (nameCell) {
        if (node.dosAttributes & 0x2) return TextTone::secondary;
        if (node.dosAttributes & 0x800) return TextTone::compressed;
    }
    if (allocatedCell && node.doNotCountAllocated()) return TextTone::secondary;
    return TextTone::normal;
}

int64_t countedAllocatedShare(const FileNode& node) {
    return node.doNotCountAllocated() ? 0 : node.effectiveAllocSize();
}

QString modifiedDateText(const FileNode& node) {
    if (!hasDate(node.modifiedDateRaw)) return {};
    const QDateTime t = QDateTime::fromSecsSinceEpoch(int64_t(node.modifiedDateRaw) + kReferenceDateUnixSeconds);
    return QLocale().toString(t, QLocale::ShortFormat);
}

QMimeData* fileURLsMimeData(const std::vector<const FileNode*>& nodes) {
    QList<QUrl> urls;
    urls.reserve(qsizetype(nodes.size()));
    std::unordered_set<const FileNode*> seen;
    for (const FileNode* n : nodes) {
        if (!n || !seen.insert(n).second) continue;
        urls.push_back(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(n->pathBytes()))));
    }
    if (urls.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

QMimeData* fileURLsMimeData(const QModelIndexList& indexes, const std::function<const FileNode*(const QModelIndex&)>& nodeOf) {
    std::vector<const FileNode*> nodes;
    nodes.reserve(size_t(indexes.size()));
    for (const QModelIndex& i : indexes) nodes.push_back(nodeOf(i));
    return fileURLsMimeData(nodes);
}

}  // namespace zelvane
