#include "ZelvaneMac/Actions/ItemRemoval.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Platform/FileMoves.hpp"
#include "Platform/TreeWalk.hpp"

namespace zelvane {

namespace {

// How often a folder that is not empty once its listed contents went is listed again: enough
// for items renamed or moved into it meanwhile, not endless against a program that keeps filling it.
constexpr int kExtraListings = 3;
// How many folders that left their place while they were emptied are kept open to see, once the
// walk ends, whether it met them again; the rest are judged where they are met.
constexpr size_t kMovedFoldersKept = 64;

class RemovalVisitor final : public TreeWalkVisitor {
public:
    RemovalVisitor(const ItemFacts& item, bool makeWritable, const std::atomic<bool>* cancelled, const ItemIdentity* expected)
        : item_(item), makeWritable_(makeWritable), cancelled_(cancelled), expected_(expected) {}

    WalkStep visit(const WalkEntry& e) override {
        if (cancelled_ && cancelled_->load(std::memory_order_relaxed)) {
            stopped_ = true;
            return WalkStep::stop;
        }
        if (e.depth == 0 && expected_ && !expected_->matches(e.facts)) {
            replaced_ = true;
            return WalkStep::stop;
        }
        if (!e.facts.isDir()) {
            // Gone meanwhile (another window or program removed it first) is gone as it was to be.
            if (::unlinkat(e.folderFd, e.name.c_str(), 0) == 0 || errno == ENOENT) removedOne();
            else remains(e.relativePath, errno);
            return WalkStep::proceed;
        }
        if (e.depth > 0 && !e.facts.sameMountAs(item_)) {
            remains(e.relativePath, EXDEV);
            return WalkStep::skipContents;
        }
        if (makeWritable_ && (e.facts.mode & S_IRWXU) != S_IRWXU)
            ::fchmodat(e.folderFd, e.name.c_str(), (e.facts.mode & 07777) | S_IRWXU, 0);
        folderAt(e.depth) = {result_.remaining, 0};
        return WalkStep::proceed;
    }

    WalkStep leaveFolder(const WalkEntry& e) override {
        // The name must still stand for the folder that was emptied: one renamed away meanwhile
        // left its name to whatever took it, which is not this folder's to remove. Below the item
        // that is something inside the item, which the listing of its folder meets again; the
        // item itself is another's now.
        ItemFacts now;
        const int err = readItemFacts(e.folderFd, e.name, now);
        if (err && err != ENOENT) {
            remains(e.relativePath, err);
            return WalkStep::proceed;
        }
        if (err || now.device != e.facts.device || now.inode != e.facts.inode) {
            // Another item at the item's own name is left alone; the emptied item itself may
            // still be wherever it was moved, and is told as any folder that left its place.
            if (e.depth == 0 && !err) replaced_ = true;
            leftItsPlace(e);
            return WalkStep::proceed;
        }
        if (::unlinkat(e.folderFd, e.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
            removedOne();
            return WalkStep::proceed;
        }
        if (errno != ENOTEMPTY && errno != EEXIST) {
            remains(e.relativePath, errno);
            return WalkStep::proceed;
        }
        Folder& folder = folderAt(e.depth);
        // Something inside stayed and was counted: the folder stays with it.
        if (result_.remaining > folder.remainingBefore) {
            ++result_.remaining;
            return WalkStep::proceed;
        }
        // Nothing inside failed, yet it is not empty: something came in after it was listed.
        if (folder.extraListings < kExtraListings) {
            ++folder.extraListings;
            return WalkStep::listAgain;
        }
        remains(e.relativePath, kFolderKeptFillingError);
        return WalkStep::proceed;
    }

    WalkStep failed(const std::string& relativePath, int err) override {
        // The item's own name, opened anew (to list it again), stands for another folder now.
        if (err == ESTALE && relativePath.find('/') == std::string::npos) {
            replaced_ = true;
            return WalkStep::stop;
        }
        // A folder that went before it could be opened left nothing to remove.
        if (err != ENOENT) remains(relativePath, err);
        return WalkStep::proceed;
    }

    RemovalResult finish(int walkError) {
        // A folder moved within the item was met at its new place, and went there.
        for (const MovedFolder& moved : moved_) {
            struct stat st {};
            if (::fstat(moved.fd.get(), &st) == 0 && st.st_nlink > 0) result_.movedAway.push_back(moved.path);
        }
        if (replaced_) {
            result_.error = kItemReplacedError;
            result_.removedSome = removed_ > 0;
            return result_;
        }
        // The item itself went before the walk reached it: nothing is left, and nothing failed.
        if (walkError == ENOENT && removed_ == 0 && result_.remaining == 0) walkError = 0;
        if (stopped_) {
            // What is left below was not tried: it is no failure, and not counted.
            result_.error = ECANCELED;
            result_.remaining = std::max<int64_t>(result_.remaining, 1);
            result_.removedSome = removed_ > 0;
        } else if (result_.remaining > 0) {
            result_.error = result_.firstError;
            result_.removedSome = removed_ > 0;
        } else if (walkError) {
            result_.error = walkError;
            result_.remaining = 1;
            result_.removedSome = removed_ > 0;
        }
        return result_;
    }

private:
    // What the walk knows of each open folder on its way down, by depth.
    struct Folder {
        int64_t remainingBefore = 0;  // what stayed before the folder's contents were tried
        int extraListings = 0;
    };
    Folder& folderAt(size_t depth) {
        if (folders_.size() <= depth) folders_.resize(depth + 1);
        return folders_[depth];
    }
    void removedOne() { ++removed_; }

    // A folder emptied through its descriptor whose name no longer stands for it. Removed
    // meanwhile (by another window or program), it is gone as it was to be. Moved elsewhere, it
    // stays there: with what stayed inside it, it is one more item that remains; emptied, it is
    // told apart, unless the walk meets it again inside the item and it goes there.
    void leftItsPlace(const WalkEntry& e) {
        struct stat st {};
        if (e.ownFd < 0 || ::fstat(e.ownFd, &st) != 0 || st.st_nlink == 0) {
            removedOne();
            return;
        }
        if (result_.remaining > folderAt(e.depth).remainingBefore) {
            ++result_.remaining;
            return;
        }
        FileDescriptor kept;
        if (moved_.size() < kMovedFoldersKept) kept.reset(::fcntl(e.ownFd, F_DUPFD_CLOEXEC, 0));
        if (kept) moved_.push_back({std::move(kept), e.relativePath});
        else result_.movedAway.push_back(e.relativePath);
    }
    void remains(const std::string& relativePath, int err) {
        if (result_.remaining++ == 0) {
            result_.firstRemaining = relativePath;
            result_.firstError = err;
        }
    }

    // A folder that left its place while it was emptied, kept open until the walk ends.
    struct MovedFolder {
        FileDescriptor fd;
        std::string path;
    };

    ItemFacts item_;
    bool makeWritable_;
    const std::atomic<bool>* cancelled_;
    const ItemIdentity* expected_;
    std::vector<Folder> folders_;
    std::vector<MovedFolder> moved_;
    bool stopped_ = false;
    bool replaced_ = false;
    int64_t removed_ = 0;
    RemovalResult result_;
};

class SurveyVisitor final : public TreeWalkVisitor {
public:
    SurveyVisitor(const ItemFacts& item, const std::atomic<bool>* cancelled) : item_(item), cancelled_(cancelled) {}

    WalkStep visit(const WalkEntry& e) override {
        if (cancelled_ && cancelled_->load(std::memory_order_relaxed)) return failed(e.relativePath, ECANCELED);
        if (e.depth > 0) {
            if (e.facts.isDir() && !e.facts.sameMountAs(item_)) {
                survey.mountBelow = e.relativePath;
                return WalkStep::stop;
            }
            ++survey.items;
        }
        if (!e.facts.isDir()) survey.bytes += e.facts.size;
        return WalkStep::proceed;
    }

    WalkStep failed(const std::string& relativePath, int err) override {
        // A folder below that went meanwhile holds nothing any more.
        if (err == ENOENT && relativePath.find('/') != std::string::npos) return WalkStep::proceed;
        survey.error = err;
        survey.failedPath = relativePath;
        return WalkStep::stop;
    }

    DiskSurvey survey;

private:
    ItemFacts item_;
    const std::atomic<bool>* cancelled_;
};

}  // namespace

RemovalResult removeTreeAt(int folderFd, const std::string& name, bool makeWritable, const std::atomic<bool>* cancelled,
                           const ItemIdentity* expected) {
    RemovalResult result;
    ItemFacts item;
    if ((result.error = readItemFacts(folderFd, name, item))) return result;
    if (expected && !expected->known()) expected = nullptr;
    RemovalVisitor visitor(item, makeWritable, cancelled, expected);
    const int err = walkTree(folderFd, name, visitor);
    return visitor.finish(err);
}

RemovalResult removeItem(const std::string& path, const std::atomic<bool>* cancelled) {
    return removeShownItem(path, {}, {}, cancelled);
}

RemovalResult removeShownItem(const std::string& path, const ItemIdentity& shown, const ItemIdentity& folder,
                              const std::atomic<bool>* cancelled) {
    RemovalResult result;
    if (path == "/") {
        result.error = EPERM;
        return result;
    }
    ItemInFolder item;
    if ((result.error = openShownItemFolder(path, folder, item))) return result;
    if (shown.known()) {
        ItemFacts now;
        if ((result.error = readItemFacts(item.folder.get(), item.name, now))) return result;
        if (!shown.matches(now)) {
            result.error = kItemReplacedError;
            return result;
        }
    }
    const MountCheck mounts = checkMounts(item, path);
    if (mounts.error) result.error = mounts.error;
    else if (mounts.isMountPoint) result.error = EBUSY;
    else if (!mounts.mountBelow.empty()) {
        // Mounted since the question: the alert names the place, as the question would have.
        result.error = result.firstError = EXDEV;
        result.firstRemaining = joinPath(item.name, mounts.mountBelow);
    }
    if (result.error) return result;
    return removeTreeAt(item.folder.get(), item.name, false, cancelled, &shown);
}

DiskSurvey surveyItem(const std::string& path, const std::atomic<bool>* cancelled) {
    DiskSurvey survey;
    ItemInFolder item;
    ItemFacts facts;
    if ((survey.error = openItemFolder(path, item)) || (survey.error = readItemFacts(item.folder.get(), item.name, facts))) {
        survey.failedPath = lastComponent(path);
        return survey;
    }
    SurveyVisitor visitor(facts, cancelled);
    const int err = walkTree(item.folder.get(), item.name, visitor);
    survey = visitor.survey;
    survey.identity = ItemIdentity::of(facts);
    if (err && err != ECANCELED && !survey.error) {
        survey.error = err;
        survey.failedPath = item.name;
    }
    return survey;
}

}  // namespace zelvane
