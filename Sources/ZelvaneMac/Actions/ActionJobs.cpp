#include "ZelvaneMac/Actions/ActionJobs.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <utility>

#include "ZelvaneMac/Actions/ActionAlerts.hpp"
#include "ZelvaneMac/Core/Support/BackgroundJob.hpp"
#include "Platform/FileMoves.hpp"

namespace zelvane {

namespace {

// What the file actions' work reports arrives here; work that failed as a whole is told in an
// alert, its items' fate read from the disk by the live tree.
class ActionJobContext final : public QObject {
public:
    explicit ActionJobContext(ActionPrompter& prompter) : prompter_(prompter) {}
    bool event(QEvent* e) override {
        if (e->type() != JobFailedEvent::kind()) return QObject::event(e);
        e->accept();
        prompter_.ask(alerts::jobFailureAlert(static_cast<JobFailedEvent*>(e)->failure().error));
        return true;
    }

private:
    ActionPrompter& prompter_;
};

}  // namespace

ActionJobs::ActionJobs(ActionPrompter& prompter, BusyIndicator busy)
    : prompter_(prompter), busy_(std::move(busy)), context_(std::make_unique<ActionJobContext>(prompter)) {}

ActionJobs::~ActionJobs() {
    ownerGone_->store(true);
    for (const auto& weak : jobs_)
        if (const JobHandle job = weak.lock()) job->stop->store(true);
}

ActionJobs::JobHandle ActionJobs::start(const QString& panelText, std::shared_ptr<void> kept) {
    std::erase_if(jobs_, [](const auto& weak) { return weak.expired(); });
    auto made = std::unique_ptr<Job>(new Job);
    Job* const raw = made.get();
    made->goodbye = std::make_unique<MainThreadCall>(UniqueJob([raw] { delete raw; }));
    JobHandle job(made.release(), endOnGuiThread);
    job->kept = std::move(kept);
    if (busy_) job->busy = busy_();
    if (!panelText.isEmpty()) job->panel = prompter_.showProgress(panelText, [stop = job->stop] { stop->store(true); });
    jobs_.push_back(job);
    return job;
}

void ActionJobs::endOnGuiThread(Job* job) noexcept {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        delete job;
        return;
    }
    postToMainThread(std::move(job->goodbye));
}

std::shared_ptr<void> ActionJobs::end(const JobHandle& job) {
    if (!job) return {};
    job->ended = true;
    job->panel.reset();
    job->busy.reset();
    return std::exchange(job->kept, {});
}

void ActionJobs::runEach(Change change, std::vector<ActionTarget> items,
                         std::function<MadeItem(const ActionTarget&, const std::atomic<bool>&)> work) {
    if (items.empty()) return;
    const JobHandle job = start({});
    // What the job reports is delivered on the GUI thread, or dropped with the jobs, which also
    // stops the job at its next item.
    runOnThreadOfItsOwn(
        context(),
        [stop = stopFlag(job), items = std::move(items), work = std::move(work)] {
            std::vector<Failure> failures;
            for (const ActionTarget& t : items) {
                if (stop->load()) break;
                const MadeItem made = work(t, *stop);
                if (made.error && made.error != ECANCELED)
                    failures.push_back({t, alerts::madeItemReason(made, lastComponent(t.path))});
            }
            return failures;
        },
        [this, job, change](const std::vector<Failure>& failures) {
            end(job);
            tellFailures(prompter_, change, failures);
        });
}

void ActionJobs::waitForAll() {
    // Each job ends when its report is delivered, or when what held it goes.
    const auto underWay = [this] {
        return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& weak) {
            const JobHandle job = weak.lock();
            return job && !job->ended;
        });
    };
    while (underWay()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace zelvane
