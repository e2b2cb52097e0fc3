/*
 * Builds the status bar's texts and the selection's totals from scan state, import results and
 * selected nodes. Numbers go into localized templates: counts through the default locale's digit
 * grouping, and seconds or percentages through a fixed-point writer that always uses '.'. The
 * selection totals walk the selected nodes once and leave out any node that a selected folder or
 * selected group row above it already counts, so sizes are never added twice. Two entry points
 * feed the same adding loop, one taking a span and one taking a set that can be cancelled.
 */
#include "ZelvaneMac/Window/ScanStatusTexts.hpp"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "ScanEngine/Support/Arithmetic.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"

namespace zelvane {

namespace {

// std::to_chars ignores the locale, so the decimal point is always '.': fixedC(3.14159, 2) gives
// "3.14".
QString fixedC(double value, int decimals) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buf, res.ptr - buf);
}

}  // namespace

QString fillFixedPoint(const QString& format, double value) {
    // Only a single digit of precision is matched, and only the first "%.Nf" is replaced. For
    // example, "Scan complete in %.2f seconds" with 1.234 gives "Scan complete in 1.23 seconds". A
    // template without the token comes back unchanged and the value is dropped.
    static const QRegularExpression decimalFormat(QStringLiteral("%\\.(\\d)f"));
    const QRegularExpressionMatch m = decimalFormat.match(format);
    if (!m.hasMatch()) return format;
    QString out = format;
    out.replace(m.capturedStart(), m.capturedLength(), fixedC(value, m.captured(1).toInt()));
    return out;
}

// Grouping follows the default QLocale: 1234567 becomes "1,234,567" in an English locale.
QString groupedCount(int64_t n) { return QLocale().toString(qlonglong(n)); }

QString scanStatusText(const ScanState& state, std::optional<double> duration) {
    switch (state.tag()) {
    case ScanState::Tag::scanning: {
        const ScanProgress& p = std::get<ScanState::Scanning>(state.value).progress;
        return fillPlaceholders(localized("Scanning... (Folders: %@  Files: %@)"),
                                {groupedCount(int64_t(p.dirs)), groupedCount(int64_t(p.files))});
    }
    case ScanState::Tag::completed:
        // Without a measured duration, the text without seconds is used rather than filling the
        // token with nothing.
        return duration ? fillFixedPoint(localized("Scan complete in %.2f seconds"), *duration) : localized("Scan complete");
    case ScanState::Tag::failed:
        return localized("Scan failed");
    case ScanState::Tag::cancelled:
        return duration ? fillFixedPoint(localized("Scan canceled after %.2f seconds"), *duration) : localized("Scan canceled");
    case ScanState::Tag::idle:
        break;
    }
    // Idle falls out of the switch and lands here.
    return localized("Ready...");
}

QString importShortfallText(const ImportShortfall& shortfall) {
    QStringList parts;
    // A file that ends inside a row still writes this line, even with a count of 0, so that the
    // cut-off note further down has its count beside it.
    if (shortfall.rowsLeftOut > 0 || shortfall.endedInsideRow)
        parts << fillPlaceholders(localized("Lines left out because they could not be read as rows: %@"),
                                  {groupedCount(shortfall.rowsLeftOut)});
    if (shortfall.repeatedRows > 0)
        parts << fillPlaceholders(localized("Rows left out because an earlier row names the same path: %@"),
                                  {groupedCount(shortfall.repeatedRows)});
    if (shortfall.rowsInLeftOutFolders > 0)
        parts << fillPlaceholders(localized("Rows left out because the folder they are in was left out: %@"),
                                  {groupedCount(shortfall.rowsInLeftOutFolders)});
    if (shortfall.endedInsideRow) parts << localized("The file ends inside a row: it may have been cut short.");
    // Paragraphs are separated by a blank line; a shortfall with nothing to report gives an empty
    // string.
    return parts.join(QStringLiteral("\n\n"));
}

bool accessDeniedNoteVisible(const ScanState& state, qsizetype deniedCount) {
    const auto tag = state.tag();
    // While a scan is running or has failed, the note stays hidden even when some folders were
    // denied.
    return (tag == ScanState::Tag::completed || tag == ScanState::Tag::cancelled) && deniedCount > 0;
}

double scanProgressFraction(const ScanState& state) {
    // Outside a scan the bar is shown full.
    if (!state.isScanning()) return 1.0;
    const double percent = std::get<ScanState::Scanning>(state.value).progress.percentComplete;
    // Out-of-range percentages are clamped: 150 gives 1.0, and -5 gives 0.0.
    return std::clamp(percent / 100.0, 0.0, 1.0);
}

namespace {

// Whether a selected folder above the node (or the "[N Files in ...]" row of its folder, for a
// file) already holds it in its totals: a folder selected with what is inside it, as Select All
// leaves the outline, counts each file once.
template <typename Contains>
bool heldBySelectedRow(const FileNode* node, const Contains& selected,
                       const std::unordered_set<const FileNode*>& foldersWithSelectedGroup) {
    // A file whose folder has its group row selected is counted by that row, so the file itself
    // adds nothing.
    if (!node->isDir() && foldersWithSelectedGroup.count(node->parent())) return true;
    for (const FileNode* up = node->parent(); up; up = up->parent())
        if (selected(up)) return true;
    return false;
}

// Nodes is either the span or the QSet, and selected is the membership test that matches it.
template <typename Nodes, typename Contains>
SelectionTotals addUp(const Nodes& selection, const Contains& selected, SelectionCountMode mode, const CancelFlag* cancel) {
    SelectionTotals t;
    // Only a selected folder or group row can hold another selected row: a selection of files
    // alone (every file of a type, Select All in the File View) is not looked up at all.
    std::unordered_set<const FileNode*> foldersWithSelectedGroup;
    bool anyFolder = false;
    for (const FileNode* node : selection) {
        anyFolder = anyFolder || node->isDir();
        // Records each folder whose group row is selected; heldBySelectedRow looks at this set for
        // files.
        if (node->isSyntheticGroup() && node->parent()) foldersWithSelectedGroup.insert(node->parent());
    }
    size_t seen = 0;
    for (const FileNode* node : selection) {
        // Checks for cancellation once every 65536 nodes; a break returns the totals added so far.
        if ((++seen & 0xFFFF) == 0 && isCancelled(cancel)) break;
        // A row drawn deleted is gone from disk and from its folders' totals: it adds nothing.
        if (node->isDeleted()) continue;
        const bool held = anyFolder && heldBySelectedRow(node, selected, foldersWithSelectedGroup);
        // The File View counts its selected rows; sizes count each file once everywhere.
        if (mode == SelectionCountMode::nodes) ++t.count;
        // Example: with folder A and its file A/f both selected, f is held by A. In nodes mode the
        // count is 2, while the bytes are only A's.
        if (held) continue;
        t.bytes = saturatingAdd(t.bytes, node->effectiveSize());
        t.alloc = saturatingAdd(t.alloc, node->effectiveAllocSize());
        // A folder adds the files below it, and a file adds 1.
        if (mode == SelectionCountMode::filesBelowFolders) t.count += node->isDir() ? node->subFolderFileCount() : 1;
    }
    return t;
}

}  // namespace

SelectionTotals selectionTotals(std::span<FileNode* const> selection, SelectionCountMode mode) {
    // The span gets a hash set so that each ancestor lookup in heldBySelectedRow costs constant
    // time.
    const std::unordered_set<const FileNode*> set(selection.begin(), selection.end());
    return addUp(selection, [&](const FileNode* n) { return set.count(n) != 0; }, mode, nullptr);
}

SelectionTotals selectionTotals(const QSet<FileNode*>& selection, SelectionCountMode mode, const CancelFlag* cancel) {
    // QSet keys are non-const pointers, so the const node is cast back only for the lookup.
    return addUp(selection, [&](const FileNode* n) { return selection.contains(const_cast<FileNode*>(n)); }, mode, cancel);
}

QString selectionSummaryText(const SelectionTotals& t, const SizeTextFormat& size) {
    return fillPlaceholders(localized("Selected Files: %@  Total Size: %@  Allocated: %@"),
                            {groupedCount(t.count), size(t.bytes), size(t.alloc)});
}

QString selectionSummaryText(std::span<FileNode* const> selection, SelectionCountMode mode, const QString& rootLabel,
                             const SizeTextFormat& size) {
    // With nothing selected, the root's label is shown instead of zero totals.
    if (selection.empty()) return rootLabel;
    return selectionSummaryText(selectionTotals(selection, mode), size);
}

QString fileViewTotalsText(int64_t count, bool includeFolders, int64_t totalSize, int64_t totalAlloc,
                           const SizeTextFormat& size) {
    return fillPlaceholders(localized("(%@ %@  Total Size: %@  Allocated: %@)"),
                            {groupedCount(count), includeFolders ? localized("items") : localized("files"),
                             size(totalSize), size(totalAlloc)});
}

QString percentText(int64_t part, int64_t total) {
    // A total below 1 would divide by zero or give a meaningless share.
    if (total < 1) return QStringLiteral("0.0%");
    // part 1 of total 3 gives "33.3%".
    return fixedC(double(part) / double(total) * 100.0, 1) + QLatin1Char('%');
}

}  // namespace zelvane
