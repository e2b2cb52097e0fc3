#include "ZelvaneMac/Window/PanelFolders.hpp"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileSystemInfo.hpp"
#include "Platform/JobRunner.hpp"
#include "ZelvaneMac/Core/Text/PathText.hpp"
#include "ZelvaneMac/Window/VolumeChoice.hpp"

namespace zelvane {

namespace {

// How long a panel waits for its start folder to be found before it opens in the home folder.
constexpr std::chrono::milliseconds kStartFolderWait{250};

// Which of the folders looked at are existing folders, each once its look has ended.
class FolderLooksLocked final {
public:
    explicit FolderLooksLocked(size_t count) : found_(count) {}

    void end(size_t index, bool isFolder) {
        {
            std::lock_guard lock(mutex_);
            found_[index] = isFolder;
        }
        ended_.notify_all();
    }
    bool hasEnded(size_t index) {
        std::lock_guard lock(mutex_);
        return found_[index].has_value();
    }
    // Waits until the looks have ended, or until the first folder found has no unended look
    // before it, for `wait` at most; the first folder found by then (none: -1).
    int firstFoundWithin(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        int first = -1;
        ended_.wait_for(lock, wait, [&] {
            for (size_t i = 0; i < found_.size(); ++i) {
                if (!found_[i]) return false;
                if (*found_[i]) {
                    first = int(i);
                    return true;
                }
            }
            return true;
        });
        if (first >= 0) return first;
        for (size_t i = 0; i < found_.size(); ++i)
            if (found_[i] && *found_[i]) return int(i);
        return -1;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<std::optional<bool>> found_;
};

}  // namespace

QString existingFolderOrHome(const QStringList& folders) {
    QStringList candidates;
    for (const QString& folder : folders)
        if (!folder.isEmpty()) candidates << folder;
    if (candidates.isEmpty()) return QDir::homePath();
    // Each folder is looked at on a thread of its own, so that one on a mount that does not answer
    // keeps no other from being found. A look still waiting after the wait is let go: it holds
    // nothing but its own state.
    auto looks = std::make_shared<FolderLooksLocked>(size_t(candidates.size()));
    std::vector<OwnThread> threads(size_t(candidates.size()));
    for (size_t i = 0; i < threads.size(); ++i) {
        const std::string path = pathBytesFromQString(candidates[qsizetype(i)]);
        if (startThread(threads[i], "zelvane-folder", [looks, i, path]() noexcept {
                const std::optional<PathStat> st = statPath(path);
                looks->end(i, st && st->isDir());
            }))
            looks->end(i, false);
    }
    const int first = looks->firstFoundWithin(kStartFolderWait);
    for (size_t i = 0; i < threads.size(); ++i)
        if (!looks->hasEnded(i)) threads[i].detach();
    return first < 0 ? QDir::homePath() : candidates[first];
}

QString openPanelStartFolder(const VolumeChoice& choice) { return existingFolderOrHome(choice.lastOpenPanelFolder()); }

void rememberOpenPanelChoice(VolumeChoice& choice, const QString& chosenPath) {
    if (chosenPath.isEmpty()) return;
    const QFileInfo chosen(QDir::cleanPath(chosenPath));
    choice.setLastOpenPanelFolder(chosen.absolutePath());
}

}  // namespace zelvane
