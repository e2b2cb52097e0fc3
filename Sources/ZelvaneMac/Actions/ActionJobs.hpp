#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ZelvaneMac/Actions/ActionServices.hpp"
#include "ZelvaneMac/Actions/ChangeRules.hpp"
#include "ZelvaneMac/Actions/ItemCopy.hpp"
#include "ZelvaneMac/Core/Support/BackgroundJob.hpp"
#include "ZelvaneMac/Core/Support/FreedHeap.hpp"
#include "ZelvaneMac/Core/Support/MainThreadCall.hpp"

namespace zelvane {

// The file actions' background work under way: each job's busy indication, its panel (for work
// that shows one), what it keeps alive for the work that follows it, and the flag that stops it,
// set by the panel's Cancel or when the jobs go (the window closes, the program quits). GUI
// thread only.
class ActionJobs final {
public:
    using BusyIndicator = std::function<std::shared_ptr<void>()>;
    using Stop = std::shared_ptr<std::atomic<bool>>;

    // One job under way, held by the work's report. It ends when `end` is called for it or when
    // its last handle goes, on the GUI thread whichever thread lets it go: work dropped without
    // reporting still gives back its busy indication, its panel and what it kept.
    class Job final {
    public:
        ~Job() = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

    private:
        friend class ActionJobs;
        Job() = default;
        // Made with the job: letting the job go from another thread posts it, allocating nothing.
        std::unique_ptr<MainThreadCall> goodbye;
        std::shared_ptr<void> busy;
        std::shared_ptr<void> panel;
        std::shared_ptr<void> kept;
        Stop stop = std::make_shared<std::atomic<bool>>(false);
        bool ended = false;
    };
    using JobHandle = std::shared_ptr<Job>;

    // `busy` starts the busy indication, which lasts while its token lives.
    ActionJobs(ActionPrompter& prompter, BusyIndicator busy);
    // Stops every job before its next item without waiting; what they would report is dropped.
    ~ActionJobs();
    ActionJobs(const ActionJobs&) = delete;
    ActionJobs& operator=(const ActionJobs&) = delete;

    // A new job; an empty `panelText` shows no panel. `kept` lives until the job ends.
    JobHandle start(const QString& panelText, std::shared_ptr<void> kept = {});
    // Keeps `kept` (instead of what it kept before) until the job ends.
    void keep(const JobHandle& job, std::shared_ptr<void> kept) { job->kept = std::move(kept); }
    // Ends the job: its busy indication and panel go, and what it kept is handed back.
    std::shared_ptr<void> end(const JobHandle& job);
    Stop stopFlag(const JobHandle& job) const { return job->stop; }
    // Set when the jobs go: nobody is left to show what the work would report.
    const Stop& ownerGone() const { return ownerGone_; }
    // Receives what the work reports, on the GUI thread; gone with the jobs. Work that fails (out
    // of memory, no thread to be had) is told there, in an alert.
    QObject* context() const { return context_.get(); }

    // Makes each item on the thread pool with `work`, one after the other, and tells what failed
    // as `change` when all have been tried.
    void runEach(Change change, std::vector<ActionTarget> items,
                 std::function<MadeItem(const ActionTarget&, const std::atomic<bool>&)> work);
    // Lets go of `held` on the thread pool, and gives the heap it freed back to the system: millions
    // of items, URLs or strings freed on the GUI thread would hold it for a second, and what they
    // took would stay resident in the allocator's arenas.
    template <typename Held>
    void letGo(Held held) {
        // Without a thread or memory for it, `held` goes here.
        runInBackground(context(), [held = std::move(held)]() mutable {
            held = Held();
            trimFreedHeap();
            return true;
        }, [](bool) {}, JobEnds{{}, [](JobFailure) {}});
    }
    // Runs the event loop until every job has ended (tests; the application lets them run).
    void waitForAll();

private:
    // A job's busy indication and panel are widgets' business: they go on the GUI thread.
    static void endOnGuiThread(Job* job) noexcept;

    ActionPrompter& prompter_;
    BusyIndicator busy_;
    std::vector<std::weak_ptr<Job>> jobs_;
    Stop ownerGone_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QObject> context_;
};

}  // namespace zelvane
