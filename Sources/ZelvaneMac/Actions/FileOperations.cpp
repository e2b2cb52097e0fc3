#include "ZelvaneMac/Actions/FileOperations.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Platform/FileDescriptor.hpp"
#include "Platform/FileMoves.hpp"
#include "Platform/ItemAccess.hpp"
#include "ScanEngine/Tree/NameCoding.hpp"
#include "ScanEngine/Tree/NameSort.hpp"
#include "ZelvaneMac/Actions/FileNaming.hpp"
#include "ZelvaneMac/Core/Text/Localization.hpp"

namespace zelvane {

namespace {

constexpr const char* kTagsAttribute = "user.xdg.tags";
constexpr char16_t kReplacement = 0xFFFD;

bool isSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// The units as an editor shows them: each unpaired surrogate (an escaped byte among them) as one
// U+FFFD, everything else as it is; positions stay the same.
std::u16string shownUnits(std::u16string_view name) {
    std::u16string out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        const char16_t u = out[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
            ++i;
        } else if (isSurrogate(u)) {
            out[i] = kReplacement;
        }
    }
    return out;
}

// A name folded two ways for comparisons that ignore case: by the window's name folding (case and
// Latin accents) and by Unicode case folding of its canonical decomposition.
struct FoldedName {
    std::u16string byTable;
    QString byUnicode;
    explicit FoldedName(std::string_view bytes) {
        const std::u16string units = decodeNameUTF8(bytes);
        byTable = upcaseFoldString(units);
        byUnicode = QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()))
                        .normalized(QString::NormalizationForm_D)
                        .toCaseFolded();
    }
};

// Whether a file system that ignores case could take the two names for one, judged broadly: equal
// under either folding. Too broad a "yes" only has a rename refused where another entry might
// stand in its way; a "no" where the file system says "the same" could let a rename replace that
// entry.
bool mayNameTheSame(const FoldedName& a, const FoldedName& b) { return a.byTable == b.byTable || a.byUnicode == b.byUnicode; }

// Calls `visit` with each name the open folder lists now ("." and ".." left out) until it
// returns false. Returns 0 or an errno.
int visitListedNames(int folderFd, const std::function<bool(std::string_view)>& visit) {
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
    if (!listing) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && !visit(name)) return 0;
        errno = 0;
    }
    return errno;
}

// Whether `wanted`, which the system reports taken, is only another spelling of the item `name`
// itself: the folder lists the item and no other entry that may be taken for `wanted`. Inode
// numbers cannot tell: the FUSE drivers of FAT and exFAT make one up for each spelling looked up,
// and hard links share theirs. The folder is read only for a name that differs in case alone.
bool takenOnlyByItself(int folderFd, const std::string& name, const std::string& wanted) {
    const FoldedName folded(wanted);
    if (!mayNameTheSame(FoldedName(name), folded)) return false;
    bool listsItem = false;
    bool listsOther = false;
    const int err = visitListedNames(folderFd, [&](std::string_view listed) {
        if (listed == name) listsItem = true;
        else listsOther = mayNameTheSame(FoldedName(listed), folded);
        return !listsOther;
    });
    return err == 0 && listsItem && !listsOther;
}

bool listsName(int folderFd, const std::string& name) {
    bool found = false;
    visitListedNames(folderFd, [&](std::string_view listed) {
        found = listed == name;
        return !found;
    });
    return found;
}

// Gives the item `name` the spelling `wanted`, which its file system takes for the same name. A
// rename onto the item itself may do nothing and still succeed (the system finds one item under
// both spellings), so the listing decides; while it shows the old spelling, the item goes through
// a temporary name of its own in the same folder, and back again when the second step fails, so
// that a failure leaves the original name. Nothing is replaced: the checks before found no other
// entry, which leaves a window only against a writer racing to make one.
int respellItem(int folderFd, const std::string& name, const std::string& wanted) {
    if (::renameat(folderFd, name.c_str(), folderFd, wanted.c_str()) != 0) return errno;
    if (listsName(folderFd, wanted)) return 0;
    std::string temporary;
    for (int n = 0; n < 100 && temporary.empty(); ++n) {
        const std::string candidate = ".zelvane-rename-" + std::to_string(::getpid()) + "-" + std::to_string(n);
        const int err = renameNoReplace(folderFd, name, folderFd, candidate);
        if (err == 0) temporary = candidate;
        else if (err != EEXIST) return err;
    }
    if (temporary.empty()) return EEXIST;
    const int err = renameNoReplace(folderFd, temporary, folderFd, wanted);
    if (err != 0) renameNoReplace(folderFd, temporary, folderFd, name);
    return err;
}

}  // namespace

QString trimmedNewName(const QString& name) {
    qsizetype from = 0;
    qsizetype to = name.size();
    while (from < to && name.at(from).isSpace()) ++from;
    while (to > from && name.at(to - 1).isSpace()) --to;
    return name.mid(from, to - from);
}

const char* invalidNameReason(const QString& trimmedName) {
    if (trimmedName.isEmpty()) return textKey("The name is empty.");
    if (trimmedName == QLatin1String(".") || trimmedName == QLatin1String(".."))
        return textKey("The names \".\" and \"..\" are reserved.");
    if (trimmedName.contains(QLatin1Char('/')) || trimmedName.contains(QChar(0)))
        return textKey("A name can't contain \"/\" or a NUL character.");
    return nullptr;
}

std::u16string editedName(std::u16string_view name, const QString& edited) {
    const std::u16string shown = shownUnits(name);
    const std::u16string_view typed(reinterpret_cast<const char16_t*>(edited.utf16()), size_t(edited.size()));
    // What stayed at both ends was not edited: it takes the original units back.
    size_t prefix = 0;
    while (prefix < shown.size() && prefix < typed.size() && shown[prefix] == typed[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < shown.size() - prefix && suffix < typed.size() - prefix &&
           shown[shown.size() - 1 - suffix] == typed[typed.size() - 1 - suffix])
        ++suffix;
    std::u16string out(name.substr(0, prefix));
    out += typed.substr(prefix, typed.size() - prefix - suffix);
    out += name.substr(name.size() - suffix);
    return out;
}

int renameItem(const std::string& path, const std::string& newName) {
    if (newName.empty() || newName == "." || newName == ".." || newName.find('/') != std::string::npos ||
        newName.find('\0') != std::string::npos)
        return EINVAL;
    ItemInFolder item;
    if (int err = openItemFolder(path, item)) return err;
    ItemFacts facts;
    if (readItemFacts(item.folder.get(), item.name, facts) == 0 && facts.isDir() &&
        driverFaultsAt(item.folder.get()).foldersLoseContentsWhenMoved)
        return kFolderMoveLosesContentsError;
    const int err = renameNoReplace(item.folder.get(), item.name, item.folder.get(), newName);
    // On a file system that ignores case, another spelling of the item's own name is "taken" by the item.
    if (err == EEXIST && takenOnlyByItself(item.folder.get(), item.name, newName))
        return respellItem(item.folder.get(), item.name, newName);
    return err;
}

int makeLinkBeside(const std::string& path, const std::function<std::string(int)>& nameFor, std::string* madeName) {
    ItemInFolder item;
    if (int err = openItemFolder(path, item)) return err;
    ItemFacts facts;
    if (int err = readItemFacts(item.folder.get(), item.name, facts)) return err;
    for (int n = 1; n < 1000000; ++n) {
        const std::string name = nameFor(n);
        // The link names its item relatively, so it keeps working when the folder moves.
        if (::symlinkat(item.name.c_str(), item.folder.get(), name.c_str()) == 0) {
            if (madeName) *madeName = name;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int setTags(const std::string& path, const std::vector<std::string>& tags) {
    ItemInFolder item;
    if (int err = openItemFolder(path, item)) return err;
    const std::string reach = pathThroughDescriptor(item.folder.get(), item.name);
    if (tags.empty()) {
        if (::lremovexattr(reach.c_str(), kTagsAttribute) == 0 || errno == ENODATA) return 0;
        return errno;
    }
    std::string value;
    for (const auto& t : tags) {
        if (!value.empty()) value += ',';
        value += t;
    }
    return ::lsetxattr(reach.c_str(), kTagsAttribute, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

std::vector<std::string> readTags(const std::string& path) {
    std::vector<std::string> out;
    ItemInFolder item;
    if (openItemFolder(path, item) != 0) return out;
    const std::string reach = pathThroughDescriptor(item.folder.get(), item.name);
    ssize_t size = ::lgetxattr(reach.c_str(), kTagsAttribute, nullptr, 0);
    if (size <= 0) return out;
    std::string value(size_t(size), '\0');
    size = ::lgetxattr(reach.c_str(), kTagsAttribute, value.data(), value.size());
    if (size < 0) return out;
    value.resize(size_t(size));
    size_t from = 0;
    while (from <= value.size()) {
        size_t comma = value.find(',', from);
        if (comma == std::string::npos) comma = value.size();
        if (comma > from) out.push_back(value.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

}  // namespace zelvane
