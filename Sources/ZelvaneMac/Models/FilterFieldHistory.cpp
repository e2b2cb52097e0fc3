/*
 * Keeps the recent texts of a filter field and stores them as a JSON array, marks which filter
 * terms get coloured, and maps the row-cap picker's options to stored text, caps and labels.
 * `recording` then `encode` save a history, and `decode` reads it back. `highlightedRanges` splits
 * the trimmed filter as the parser does and keeps the terms `looksLikeComparisonOrPath` accepts.
 * The raw text is the stored key: `maxFilesOptionFromRaw` matches it against `maxFilesRawValue`,
 * and `maxFilesCap` and `maxFilesDisplayLabel` turn an option into a number or its shown label.
 */
#include "ZelvaneMac/Models/FilterFieldHistory.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include "ScanEngine/Filter/Filters.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"

namespace zelvane {

QStringList FilterFieldHistory::recording(const QString& text, const QStringList& history) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return history;
    QStringList out = history;
    // Only the first case-insensitive match goes, and the new spelling replaces it: text " foo "
    // on ["Foo", "bar"] gives ["foo", "bar"].
    for (qsizetype i = 0; i < out.size(); ++i)
        if (out[i].compare(trimmed, Qt::CaseInsensitive) == 0) {
            out.removeAt(i);
            break;
        }
    out.prepend(trimmed);
    while (out.size() > kMaxEntries) out.removeLast();
    return out;
}

QString FilterFieldHistory::encode(const QStringList& history) {
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(history)).toJson(QJsonDocument::Compact);
    return json.isEmpty() ? QStringLiteral("[]") : QString::fromUtf8(json);
}

QStringList FilterFieldHistory::decode(const QString& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isArray()) return {};
    QStringList out;
    for (const QJsonValue& v : doc.array()) {
        // One non-string element rejects the whole history rather than keeping the other entries.
        if (!v.isString()) return {};
        out.push_back(v.toString());
    }
    return out;
}

namespace {

// Whether `term` is written as a comparison or a path: a keyword (or none), an operator, and
// something after it; or a "/" and something after it. Its look alone decides: S>abc, a name
// term to the parser, is coloured all the same. Keywords match by simple upper case, as the
// parser reads them.
bool looksLikeComparisonOrPath(QStringView term) {
    // The empty keyword comes last and lets a bare operator term such as ">5" match. A keyword
    // that fits but is not followed by an operator lets the loop try the next one.
    static constexpr QLatin1StringView kKeywords[] = {QLatin1StringView("DUPCOUNT"), QLatin1StringView("DUPSIZE"),
                                                      QLatin1StringView("NAMELEN"),  QLatin1StringView("PATHLEN"),
                                                      QLatin1StringView("A"),        QLatin1StringView("S"),
                                                      QLatin1StringView("")};
    // A lone "/" is not coloured; "/x" is.
    if (term.startsWith(QLatin1Char('/'))) return term.size() > 1;
    for (QLatin1StringView keyword : kKeywords) {
        if (term.size() < keyword.size()) continue;
        bool fits = true;
        for (qsizetype i = 0; i < keyword.size() && fits; ++i) fits = term[i].toUpper() == QChar(keyword[i]);
        if (!fits) continue;
        const QStringView rest = term.mid(keyword.size());
        // The shortest operator at the front: "==", "<>", "<=" and ">=" begin with one of one character.
        qsizetype op = 0;
        if (rest.startsWith(QLatin1Char('=')) || rest.startsWith(QLatin1Char('<')) || rest.startsWith(QLatin1Char('>')))
            op = 1;
        else if (rest.startsWith(QLatin1String("!=")))
            op = 2;
        // Something must follow the operator: "dupsize>10" gives rest ">10" and op 1, so it is
        // true, while "S>" is false.
        if (op > 0 && rest.size() > op) return true;
    }
    return false;
}

}  // namespace

QList<QPoint> FilterSyntaxHighlighter::highlightedRanges(const QString& text) {
    // The window reads a filter trimmed of white space at both ends before the parser splits it.
    const QStringView whole(text);
    const QStringView read = whole.trimmed();
    if (read.isEmpty()) return {};
    // Term offsets count from the trimmed text, so the leading blanks are added back: in "  S>5",
    // lead is 2 and the range is (2, 3).
    const qsizetype lead = read.data() - whole.data();
    QList<QPoint> out;
    for (const FilterTermText& term :
         splitFilterTerms(std::u16string_view(reinterpret_cast<const char16_t*>(read.utf16()), size_t(read.size())))) {
        if (looksLikeComparisonOrPath(QStringView(term.text)))
            out.push_back(QPoint(int(lead + term.source.start), int(term.source.length)));
    }
    return out;
}

QString maxFilesRawValue(MaxFilesOption option) {
    switch (option) {
    case MaxFilesOption::all: return QStringLiteral("ALL");
    case MaxFilesOption::oneHundred: return QStringLiteral("100");
    case MaxFilesOption::oneThousand: return QStringLiteral("1,000");
    case MaxFilesOption::tenThousand: return QStringLiteral("10,000");
    case MaxFilesOption::hundredThousand: return QStringLiteral("100,000");
    }
    // Reached only for a value outside the five enumerators.
    return QStringLiteral("1,000");
}

std::optional<MaxFilesOption> maxFilesOptionFromRaw(const QString& raw) {
    for (MaxFilesOption o : kAllMaxFilesOptions)
        if (raw == maxFilesRawValue(o)) return o;
    return std::nullopt;
}

MaxFilesOption maxFilesOptionOrDefault(const QString& raw) {
    return maxFilesOptionFromRaw(raw).value_or(MaxFilesOption::oneThousand);
}

std::optional<int> maxFilesCap(MaxFilesOption option) {
    switch (option) {
    case MaxFilesOption::all: return std::nullopt;
    case MaxFilesOption::oneHundred: return 100;
    case MaxFilesOption::oneThousand: return 1000;
    case MaxFilesOption::tenThousand: return 10000;
    case MaxFilesOption::hundredThousand: return 100000;
    }
    return 1000;
}

QString maxFilesDisplayLabel(MaxFilesOption option) {
    const std::optional<int> cap = maxFilesCap(option);
    if (!cap) return localized("ALL");
    QLocale locale;
    // The group separator is forced on, so a cap of 10000 shows as "10,000" in an English locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString text = locale.toString(*cap);
    return text.isEmpty() ? maxFilesRawValue(option) : text;
}

}  // namespace zelvane
