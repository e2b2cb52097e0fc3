#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Platform/JobRunner.hpp"
#include "Platform/MountChangeWatch.hpp"
#include "Platform/MountTable.hpp"
#include "ZelvaneMac/Core/Support/MainThreadCall.hpp"

namespace zelvane {

// The road for the GUI thread's questions to the file systems it shows (a volume's capacity, a
// folder's icon, whether a folder is still there): any of them may wait for as long as a FUSE
// program or a network server does not answer, so the GUI thread never asks them itself.
//
// Each mount has one lane: a thread of its own, started when a question for that mount comes and
// ended once its lane is empty, which asks that mount's questions one after another. A mount that
// stopped answering thus holds one thread, stuck in the kernel, with its questions queued behind
// it, while the other mounts' questions go on. A question put under the key of one still waiting
// in its lane (not yet asked) takes that one's place: a window that asks again and again about a
// mount that does not answer keeps one question waiting, never a pile of them or of threads.
//
// Answers reach the receiver's thread by a queued call, in the order each lane gives them, and
// only while this object exists. When it goes it waits for nothing: a lane still asking is let go,
// holding only its own state, and ends on its own once its mount answers, reporting to nobody;
// until then it counts among the abandoned jobs (see the job runner's contract). GUI thread only.
class FileSystemProbes final {
    class LanesLocked;

public:
    explicit FileSystemProbes(QObject* receiver);
    ~FileSystemProbes();
    FileSystemProbes(const FileSystemProbes&) = delete;
    FileSystemProbes& operator=(const FileSystemProbes&) = delete;

    // Queues `ask` in the lane of the mount that holds `path` (an absolute path, compared as
    // text with the mount table's mount points), under `key`; once asked, `answered` gets its
    // answer on the receiver's thread. An `ask` that throws, or whose answer cannot be handed
    // over for want of memory, gives no answer. False when no thread could be started for the
    // lane: nothing is asked then.
    template <typename Ask, typename Answered>
    bool ask(const std::string& path, const QString& key, Ask ask, Answered answered);

private:
    bool queue(const std::string& path, const QString& key, UniqueJob question);
    // The mount point whose lane takes questions about `path`.
    std::string laneOf(const std::string& path);
    // Whether answers still have somewhere to go: the object that asked has not gone.
    static bool answersReachReceiver(LanesLocked& lanes);
    // Posts an answer to the receiver's thread, unless the object that asked has gone by then.
    static void postAnswer(LanesLocked& lanes, std::unique_ptr<MainThreadCall> call) noexcept;

    std::shared_ptr<LanesLocked> lanes_;
    // Read again only after the kernel says that the mounts changed: a question per visible
    // folder must not read the table each time. Both are made with the first question, so that an
    // object that asks nothing holds no descriptor.
    std::optional<MountChangeWatch> mountChanges_;
    std::optional<MountTable> mounts_;
};

template <typename Ask, typename Answered>
bool FileSystemProbes::ask(const std::string& path, const QString& key, Ask ask, Answered answered) {
    using Answer = std::decay_t<std::invoke_result_t<Ask&>>;
    prepareMainThreadCalls();
    std::shared_ptr<LanesLocked> lanes = lanes_;
    return queue(path, key, UniqueJob([lanes, ask = std::move(ask), answered = std::move(answered)]() mutable {
        std::optional<Answer> answer;
        if (runCatching([&] { answer.emplace(ask()); })) return;
        std::unique_ptr<MainThreadCall> call;
        if (runCatching([&] {
                call = std::make_unique<MainThreadCall>(
                    UniqueJob([lanes, answered = std::move(answered), answer = std::move(*answer)]() mutable {
                        if (answersReachReceiver(*lanes)) answered(std::move(answer));
                    }));
            }))
            return;
        postAnswer(*lanes, std::move(call));
    }));
}

}  // namespace zelvane
