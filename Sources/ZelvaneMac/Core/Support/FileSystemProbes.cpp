#include "ZelvaneMac/Core/Support/FileSystemProbes.hpp"

#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace zelvane {

// The lanes and the receiver's presence, shared with the lanes' threads, which may outlive the
// object that asked. A lane is busy from the start of its thread until that thread finds nothing
// left to ask and says so, under the lock, as the last thing it does with the lanes.
class FileSystemProbes::LanesLocked final {
public:
    explicit LanesLocked(QObject* receiver) : receiver_(receiver) {}

    bool hasReceiver() {
        std::lock_guard lock(mutex_);
        return receiver_ != nullptr;
    }

    // Under the lock, so that nothing is posted once the asker has gone: the application object
    // may go right after it.
    void post(std::unique_ptr<MainThreadCall> call) noexcept {
        {
            std::lock_guard lock(mutex_);
            if (receiver_) postToMainThread(std::move(call));
        }
        // An answer not posted goes here, outside the lock.
    }

    // Puts the question in its lane, in place of a waiting one under the same key. True when the
    // lane was idle and now needs a thread: its last thread, which has ended its work, is then
    // handed out in `ended` to be waited for outside the lock.
    bool put(const std::string& lane, const QString& key, UniqueJob question, OwnThread& ended) {
        std::lock_guard lock(mutex_);
        Lane& l = lanes_[lane];
        bool replaced = false;
        for (Waiting& w : l.waiting) {
            if (w.key != key) continue;
            w.question = std::move(question);
            replaced = true;
            break;
        }
        if (!replaced) l.waiting.push_back({key, std::move(question)});
        if (l.busy) return false;
        l.busy = true;
        ended = std::move(l.thread);
        return true;
    }

    void keep(const std::string& lane, OwnThread thread, std::shared_ptr<KernelCallMark> mark) {
        std::lock_guard lock(mutex_);
        Lane& l = lanes_[lane];
        l.thread = std::move(thread);
        l.mark = std::move(mark);
    }

    // No thread could be started: what waits in the lane is never asked.
    std::deque<UniqueJob> giveUp(const std::string& lane) {
        std::lock_guard lock(mutex_);
        Lane& l = lanes_[lane];
        l.busy = false;
        std::deque<UniqueJob> dropped;
        for (Waiting& w : l.waiting) dropped.push_back(std::move(w.question));
        l.waiting.clear();
        return dropped;
    }

    // The lane's thread: asks until nothing waits, or until nobody is there for the answers.
    void serve(const std::string& lane) {
        for (;;) {
            UniqueJob question;
            {
                std::lock_guard lock(mutex_);
                if (!receiver_) return;
                Lane& l = lanes_[lane];
                if (l.waiting.empty()) {
                    l.busy = false;
                    return;
                }
                question = std::move(l.waiting.front().question);
                l.waiting.pop_front();
            }
            question();
        }
    }

    // The asker goes: nothing waiting is asked any more. The threads of busy lanes are let go,
    // counted among the abandoned jobs until they end (a process that ends meanwhile ends without
    // its static destructors); the others have ended their work, and are handed out to be waited for.
    std::vector<OwnThread> forgetReceiver(std::vector<UniqueJob>& dropped) {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
        std::vector<OwnThread> ended;
        for (auto& [mountPoint, l] : lanes_) {
            for (Waiting& w : l.waiting) dropped.push_back(std::move(w.question));
            l.waiting.clear();
            if (l.busy) {
                if (l.mark) (void)l.mark->letGo();
                l.thread.detach();
            } else
                ended.push_back(std::move(l.thread));
        }
        return ended;
    }

private:
    struct Waiting {
        QString key;
        UniqueJob question;
    };
    struct Lane {
        std::deque<Waiting> waiting;
        bool busy = false;
        OwnThread thread;
        std::shared_ptr<KernelCallMark> mark;  // the thread's, shared with it
    };

    std::mutex mutex_;
    QObject* receiver_;
    std::map<std::string, Lane> lanes_;  // by mount point
};

FileSystemProbes::FileSystemProbes(QObject* receiver) : lanes_(std::make_shared<LanesLocked>(receiver)) {}

FileSystemProbes::~FileSystemProbes() {
    // Questions hold what their answers go to: they are dropped here, outside the lock.
    std::vector<UniqueJob> dropped;
    std::vector<OwnThread> ended = lanes_->forgetReceiver(dropped);
}

bool FileSystemProbes::answersReachReceiver(LanesLocked& lanes) { return lanes.hasReceiver(); }

void FileSystemProbes::postAnswer(LanesLocked& lanes, std::unique_ptr<MainThreadCall> call) noexcept {
    lanes.post(std::move(call));
}

std::string FileSystemProbes::laneOf(const std::string& path) {
    if (!mountChanges_) mountChanges_.emplace();
    if (!mounts_ || mountChanges_->changePending()) {
        mountChanges_->acknowledge();
        // The kernel's own table, without the look at "/" that MountTable::current adds: a path
        // no mount holds goes to the lane of "/" all the same.
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream text;
        text << in.rdbuf();
        mounts_ = MountTable::parse(text.str());
    }
    const MountEntry* mount = mounts_->mountContaining(path);
    return mount ? mount->mountPoint : std::string("/");
}

bool FileSystemProbes::queue(const std::string& path, const QString& key, UniqueJob question) {
    const std::string lane = laneOf(path);
    {
        OwnThread ended;
        if (!lanes_->put(lane, key, std::move(question), ended)) return true;
    }
    std::shared_ptr<KernelCallMark> mark;
    OwnThread thread;
    if (runCatching([&] { mark = std::make_shared<KernelCallMark>(); }) ||
        startThread(thread, "zelvane-fsprobe", [lanes = lanes_, lane, mark]() noexcept {
            lanes->serve(lane);
            mark->jobEnded();
        })) {
        const std::deque<UniqueJob> dropped = lanes_->giveUp(lane);
        return false;
    }
    lanes_->keep(lane, std::move(thread), std::move(mark));
    return true;
}

}  // namespace zelvane
