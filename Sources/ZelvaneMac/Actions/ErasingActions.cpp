#include "ZelvaneMac/Actions/ErasingActions.hpp"

#include <ctime>
#include <map>

#include "Platform/FileMoves.hpp"
#include "Platform/ItemAccess.hpp"
#include "ZelvaneMac/Actions/ActionAlerts.hpp"
#include "ZelvaneMac/Actions/ItemRemoval.hpp"
#include "ZelvaneMac/Core/Support/BackgroundJob.hpp"
#include "ZelvaneMac/Core/Support/FreedHeap.hpp"

namespace zelvane {

void ErasingActions::EraseOffer::add(Failure failure) {
    // Erasing is offered only where it could work: where the item itself refuses to move, it
    // would refuse to go as well, and the offer would only hide the real cause.
    (deletionCouldSucceed(failure.target.path) ? offered : told).push_back(std::move(failure));
}

ErasingActions::ErasingActions(ActionPrompter& prompter, ActionJobs& jobs, Report report)
    : prompter_(prompter), jobs_(jobs), report_(std::move(report)), trashEnvironment_(TrashEnvironment::current()) {}

ErasingActions::~ErasingActions() = default;

void ErasingActions::moveToTrash(std::vector<FileNode*> nodes) {
    if (!nodes.empty()) start(NodeListing::of(std::move(nodes)), Change::trash);
}

void ErasingActions::deleteImmediately(std::vector<FileNode*> nodes) {
    if (!nodes.empty()) start(NodeListing::of(std::move(nodes)), Change::erase);
}

void ErasingActions::start(NodeListing listing, Change change) {
    if (listing.count == 0) return;
    // A selection of millions is listed and put in order on the thread pool, its trees held, so
    // that a scan that ends meanwhile cannot free the nodes.
    const ActionJobs::JobHandle job = jobs_.start(alerts::readingPanelText());
    runInBackground(
        jobs_.context(),
        [listing = std::move(listing)] {
            Listed listed;
            CancelFlag stopListing;
            listed.nodes = listing.list(stopListing);
            listed.held = holdTrees(listed.nodes);
            listed.reach = std::make_shared<const ErasedNodes>(ErasedNodes::of(listed.nodes));
            return listed;
        },
        [this, job, change](Listed listed) { checkListed(std::move(listed), change, job); });
}

void ErasingActions::checkListed(Listed listed, Change change, const ActionJobs::JobHandle& job) {
    // Held from renames before the checks make their paths: a rename before this point is in the
    // names they read, and none comes after it until the action ends.
    auto flow = std::make_shared<Flow>();
    flow->held = listed.held;
    flow->heldFromRenames = prompter_.erasingClaims().hold(std::move(listed.reach));
    jobs_.keep(job, flow);
    // The checks read the disk for every item: on the thread pool, with the trees held.
    runOnThreadOfItsOwn(
        jobs_.context(),
        [nodes = std::move(listed.nodes), held = std::move(listed.held), change, stop = jobs_.stopFlag(job),
         trash = trashEnvironment_] {
            // `held` keeps the nodes' trees while this runs, whatever becomes of the job.
            return check(nodes, change, change == Change::trash ? &trash : nullptr, *stop);
        },
        [this, job, change](Plan plan) {
            const FlowPtr checked = endJob(job);
            if (change == Change::trash) askToTrash(std::move(plan), checked);
            else askToErase(std::move(plan), checked);
        });
}

void ErasingActions::letGo(Plan plan) {
    // What went before asking was handed on with the report: the count of what was checked says
    // how much the checks took.
    if (plan.checked < 10'000) return;
    runInBackground(jobs_.context(), [gone = std::make_shared<Plan>(std::move(plan))]() mutable {
        gone.reset();
        // What the listing and the checks took stays resident in the allocator's arenas otherwise.
        trimFreedHeap();
        return true;
    }, [](bool) {}, JobEnds{{}, [](JobFailure) {}});
}

ErasingActions::Plan ErasingActions::check(const std::vector<FileNode*>& nodes, Change change, const TrashEnvironment* trash,
                                           const std::atomic<bool>& stop) {
    Plan plan;
    plan.checked = nodes.size();
    CheckedTargets checked = checkTargets(resolveTargets(nodes, change, plan.refused), change, plan.refused, &plan.disk);
    const std::vector<DiskSurvey> surveys = surveyUnseen(checked, stop);
    if (stop.load()) {
        plan.disk.cancelled = true;
        return plan;
    }
    std::vector<ActionTarget> items = applySurveys(std::move(checked), surveys, plan.refused, plan.disk);
    if (!trash) {
        plan.items = std::move(items);
        return plan;
    }
    // One look-up per file system and action: whether it has a usable trash, and where, and
    // whether its driver loses what a folder holds when it moves one there.
    std::map<std::string, TrashLookup> cache;
    std::map<std::string, bool> foldersLoseContents;
    for (auto& t : items) {
        if (stop.load()) {
            plan.disk.cancelled = true;
            return plan;
        }
        ItemFacts facts;
        if (int err = readItemFacts(t.path, facts)) {
            if (err != ENOENT) plan.withoutTrash.add({std::move(t), alerts::errorText(err)});
            else plan.goneBeforeAsking.push_back(t.node);
            continue;
        }
        const std::string key = trashKey(facts);
        if (facts.isDir()) {
            auto [loses, first] = foldersLoseContents.try_emplace(key);
            ItemInFolder item;
            if (first && openItemFolder(t.path, item) == 0)
                loses->second = driverFaultsAt(item.folder.get()).foldersLoseContentsWhenMoved;
            if (loses->second) {
                plan.withoutTrash.add({std::move(t), alerts::errorText(kFolderMoveLosesContentsError)});
                continue;
            }
        }
        auto found = cache.find(key);
        if (found == cache.end()) found = cache.emplace(key, locateTrash(t.path, facts, *trash)).first;
        const TrashLookup& lookup = found->second;
        if (lookup.error) {
            plan.withoutTrash.add({std::move(t), alerts::noTrashReason(lookup.failedPath, lookup.error)});
            continue;
        }
        plan.items.push_back(std::move(t));
        plan.locations.push_back(lookup.location);
    }
    return plan;
}

void ErasingActions::askToTrash(Plan plan, const FlowPtr& flow) {
    report(plan.disk.vanished, flow->held);
    if (plan.disk.cancelled) return letGo(std::move(plan));
    tellFailures(prompter_, Change::trash, plan.refused);
    report(plan.goneBeforeAsking, flow->held);
    // What cannot go to the Trash is offered once the rest has gone.
    if (!plan.items.empty() && prompter_.ask(alerts::trashQuestion(plan.items, plan.disk))) {
        auto asked = std::make_shared<Plan>(std::move(plan));
        return inTurn(flow, [this, asked](const FlowPtr& turn) { moveItemsToTrash(std::move(*asked), turn); });
    }
    offerImmediateDelete(plan.withoutTrash, plan.disk, flow);
    letGo(std::move(plan));
}

void ErasingActions::askToErase(Plan plan, const FlowPtr& flow) {
    report(plan.disk.vanished, flow->held);
    if (plan.disk.cancelled) return letGo(std::move(plan));
    tellFailures(prompter_, Change::erase, plan.refused);
    if (!plan.items.empty() && prompter_.ask(alerts::eraseQuestion(plan.items, plan.disk))) {
        auto items = std::make_shared<std::vector<ActionTarget>>(std::move(plan.items));
        return inTurn(flow, [this, items](const FlowPtr& turn) { removeImmediately(std::move(*items), turn); });
    }
    letGo(std::move(plan));
}

void ErasingActions::inTurn(const FlowPtr& flow, std::function<void(const FlowPtr&)> then) {
    if (flow->claim) return then(flow);
    // Another erasing action of the window may be changing the disk: this one waits for its turn,
    // as a job of its own (no panel: the one that goes shows its own).
    const ActionJobs::JobHandle waiting = jobs_.start({}, flow);
    auto turn = std::make_shared<ErasingClaims::Turn>();
    *turn = [this, waiting, then = std::move(then), self = turn.get()](Claim claim) {
        // The claims hold the turn while it runs: it may let go of its own entry here.
        std::erase_if(turns_, [self](const auto& t) { return t.get() == self; });
        const FlowPtr waited = endJob(waiting);
        if (!waited) return;
        waited->claim = std::move(claim);
        then(waited);
    };
    turns_.push_back(turn);
    prompter_.erasingClaims().whenFree(turn);
}

void ErasingActions::moveItemsToTrash(Plan plan, const FlowPtr& flow) {
    const ActionJobs::JobHandle job = jobs_.start(alerts::trashingPanelText(), flow);
    runOnThreadOfItsOwn(
        jobs_.context(),
        [items = std::move(plan.items), locations = std::move(plan.locations), held = flow->held,
         stop = jobs_.stopFlag(job), watch = watch_]() mutable {
            // `held` keeps the items' trees while this runs, whatever becomes of the job.
            Outcome out;
            const std::time_t now = std::time(nullptr);
            for (size_t i = 0; i < items.size(); ++i) {
                const ActionTarget& t = items[i];
                if (watch) watch(t.path);
                if (stop->load()) {
                    out.cancelled = true;
                    break;
                }
                ItemInFolder item;
                TrashMoveResult moved;
                ItemFacts onDisk;
                int err = openShownItemFolder(t.path, t.folderIdentity, item);
                if (!err) err = readItemFacts(item.folder.get(), item.name, onDisk);
                if (!err && t.shownIdentity.known() && !t.shownIdentity.matches(onDisk)) err = kItemReplacedError;
                if (err) moved.error = err;
                else moved = zelvane::moveToTrash(item, t.path, locations[i], now);
                // Gone meanwhile is gone all the same.
                if (moved.error == 0 || (moved.error == ENOENT && !moved.atTrash)) out.gone.push_back(t.node);
                else if (moved.error == kItemReplacedError) {
                    // What the user was asked about left its place: its row goes; what stands
                    // there now was never asked about, and stays.
                    out.gone.push_back(t.node);
                    out.failures.push_back({t, alerts::replacedReason()});
                } else if (moved.error == EINVAL && !moved.atTrash) out.failures.push_back({t, alerts::trashInsideReason()});
                else if (moved.atTrash) out.offer.add({t, alerts::trashMoveReason(moved.error)});
                else out.failures.push_back({t, alerts::errorText(moved.error)});
            }
            // The trash folders this action made and left empty go now, before the window is told:
            // the work itself is let go on this thread only after the result is posted, by which
            // time the window may already be asking about the items that could not go.
            locations.clear();
            return out;
        },
        [this, job, withoutTrash = std::move(plan.withoutTrash), disk = std::move(plan.disk)](Outcome out) {
            const FlowPtr moved = endJob(job);
            report(out.gone, moved->held);
            const Outcome& done = out;
            tellFailures(prompter_, Change::trash, done.failures);
            if (done.cancelled) {
                // The user said stop: what failed is told, nothing more is asked.
                for (const auto* failures : {&done.offer.told, &done.offer.offered, &withoutTrash.told, &withoutTrash.offered})
                    tellFailures(prompter_, Change::trash, *failures);
                return;
            }
            offerImmediateDelete(done.offer, disk, moved);
            offerImmediateDelete(withoutTrash, disk, moved);
        });
}

void ErasingActions::offerImmediateDelete(const EraseOffer& offer, const DiskTotals& disk, const FlowPtr& flow) {
    tellFailures(prompter_, Change::trash, offer.told);
    if (offer.offered.empty()) return;
    auto items = std::make_shared<std::vector<ActionTarget>>();
    for (const Failure& f : offer.offered) items->push_back(f.target);
    if (prompter_.ask(alerts::eraseInsteadQuestion(offer.offered, *items, disk)))
        inTurn(flow, [this, items](const FlowPtr& turn) { removeImmediately(std::move(*items), turn); });
}

void ErasingActions::removeImmediately(std::vector<ActionTarget> items, const FlowPtr& flow) {
    if (items.empty()) return;
    const ActionJobs::JobHandle job = jobs_.start(alerts::deletingPanelText(), flow);
    runOnThreadOfItsOwn(
        jobs_.context(),
        [items = std::move(items), held = flow->held, stop = jobs_.stopFlag(job), ownerGone = jobs_.ownerGone(),
         watch = watch_]() mutable {
            // `held` keeps the items' trees while this runs, whatever becomes of the job.
            Outcome out;
            for (const auto& t : items) {
                if (watch) watch(t.path);
                if (stop->load()) break;
                const RemovalResult removal = removeShownItem(t.path, t.shownIdentity, t.folderIdentity, stop.get());
                // A folder of it moved elsewhere while it was emptied stays there, whatever became
                // of the rest: told by its path from the item's name on.
                bool itselfMovedAway = false;
                for (const std::string& moved : removal.movedAway) {
                    ActionTarget stays;
                    if (moved == lastComponent(t.path)) {
                        itselfMovedAway = true;
                        // Told once, with what took its name, when another item did.
                        if (removal.error == kItemReplacedError) continue;
                        stays = t;
                    } else {
                        stays.givenName = alerts::shownPath(moved);
                    }
                    out.failures.push_back({std::move(stays), alerts::movedAwayReason()});
                }
                // Gone meanwhile is gone all the same: nothing failed.
                if (removal.error == 0 || (removal.error == ENOENT && removal.remaining == 0)) {
                    out.gone.push_back(t.node);
                    continue;
                }
                if (removal.error == kItemReplacedError) {
                    // What the user was asked about left its place (what of it went, went with
                    // it): its row goes; what stands there now was never asked about, and stays.
                    out.gone.push_back(t.node);
                    out.failures.push_back(
                        {t, itselfMovedAway ? alerts::movedAwayAndReplacedReason() : alerts::replacedReason()});
                    continue;
                }
                // What went of a folder that stayed is shown gone, unless nobody is left to show it.
                if (removal.removedSome) nodesGoneBelow(t.node, out.gone, *ownerGone);
                // Stopped on purpose: what is left was not tried.
                if (removal.error == ECANCELED) continue;
                out.failures.push_back({t, alerts::removalReason(removal)});
            }
            return out;
        },
        [this, job](Outcome out) {
            const FlowPtr erased = endJob(job);
            report(out.gone, erased->held);
            tellFailures(prompter_, Change::erase, out.failures);
        });
}

}  // namespace zelvane
