#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Platform/FreedesktopTrash.hpp"
#include "ZelvaneMac/Actions/ActionJobs.hpp"
#include "ZelvaneMac/Actions/ErasingClaims.hpp"
#include "ZelvaneMac/Actions/TargetChecks.hpp"
#include "ZelvaneMac/Core/Scanning/NodesGone.hpp"

namespace zelvane {

// Move to Trash and Delete Immediately. Each lists its items, holds them from the window's renames,
// checks them on the thread pool (what the rules of its change refuse, what the disk holds now,
// where each item's trash is), asks, and then moves or erases on the thread pool behind the
// "Deleting…" panel, so that a selection of any size costs the window no more than marking what
// went. Each item is taken only while it is what the user was asked about: the item and the folder
// that holds it as the checks read them. One erasing action of a window changes the disk at a time
// (its turn lasts from its first move or erase to its last report); one asked while another goes
// is asked as usual and goes once that has ended. What went is reported, what failed is told, and
// what cannot go to the Trash is offered Delete Immediately where that could work.
class ErasingActions final {
public:
    using Report = std::function<void(const NodesGone& gone)>;
    // Watches the work, on its thread, before each chosen item goes (tests hold it there).
    using Watch = std::function<void(const std::string& path)>;

    ErasingActions(ActionPrompter& prompter, ActionJobs& jobs, Report report);
    // Turns still waiting are given up: what they would erase stays.
    ~ErasingActions();
    ErasingActions(const ErasingActions&) = delete;
    ErasingActions& operator=(const ErasingActions&) = delete;

    void moveToTrash(std::vector<FileNode*> nodes);
    void deleteImmediately(std::vector<FileNode*> nodes);
    // The same for items listed on the thread pool, with the checks.
    void moveToTrash(NodeListing listing) { start(std::move(listing), Change::trash); }
    void deleteImmediately(NodeListing listing) { start(std::move(listing), Change::erase); }

    void setTrashEnvironment(TrashEnvironment env) { trashEnvironment_ = std::move(env); }
    void setWatch(Watch watch) { watch_ = std::move(watch); }

private:
    using Claim = ErasingClaims::Claim;
    // The failures of moving to the Trash, split by whether erasing the item could work instead:
    // only those are offered Delete Immediately, the others are told.
    struct EraseOffer {
        std::vector<Failure> told;
        std::vector<Failure> offered;
        void add(Failure failure);
    };
    // What the checks found, handed from the thread pool to the question; `locations` is each
    // item's trash (Move to Trash only).
    struct Plan {
        std::vector<ActionTarget> items;
        std::vector<TrashLocation> locations;
        std::vector<Failure> refused;
        DiskTotals disk;
        std::vector<FileNode*> goneBeforeAsking;
        EraseOffer withoutTrash;
        size_t checked = 0;  // the items listed, whatever became of them
    };
    // What the moves or erases did.
    struct Outcome {
        std::vector<FileNode*> gone;
        std::vector<Failure> failures;
        EraseOffer offer;  // failed at the trash
        bool cancelled = false;
    };
    // What one action holds from its listing to its last report, kept by its jobs (so that it goes
    // on the GUI thread, whatever becomes of the work): the trees of its nodes (a scan that replaces
    // them meanwhile cannot free what the action still names), its nodes held from renames, and,
    // once given, its turn to change the disk.
    struct Flow {
        HeldTrees held;
        std::shared_ptr<void> heldFromRenames;
        Claim claim;
    };
    using FlowPtr = std::shared_ptr<Flow>;
    // The listed nodes, with what the listing found of them.
    struct Listed {
        std::vector<FileNode*> nodes;
        HeldTrees held;
        std::shared_ptr<const ErasedNodes> reach;
    };

    static Plan check(const std::vector<FileNode*>& nodes, Change change, const TrashEnvironment* trash,
                      const std::atomic<bool>& stop);
    void start(NodeListing listing, Change change);
    void checkListed(Listed listed, Change change, const ActionJobs::JobHandle& job);
    void askToTrash(Plan plan, const FlowPtr& flow);
    void askToErase(Plan plan, const FlowPtr& flow);
    // Runs `then` once the action has its turn to change the disk: at once when it has it or no
    // other action of the window has, else when the others before it have ended.
    void inTurn(const FlowPtr& flow, std::function<void(const FlowPtr&)> then);
    // What a plan holds of millions of items is let go on the thread pool.
    void letGo(Plan plan);
    void moveItemsToTrash(Plan plan, const FlowPtr& flow);
    void offerImmediateDelete(const EraseOffer& offer, const DiskTotals& disk, const FlowPtr& flow);
    void removeImmediately(std::vector<ActionTarget> items, const FlowPtr& flow);
    // The list is handed on, not copied, with the trees that hold its nodes.
    void report(std::vector<FileNode*>& gone, const HeldTrees& held) {
        if (!gone.empty()) report_(NodesGone::of(std::exchange(gone, {}), held));
    }
    FlowPtr endJob(const ActionJobs::JobHandle& job) { return std::static_pointer_cast<Flow>(jobs_.end(job)); }

    ActionPrompter& prompter_;
    ActionJobs& jobs_;
    Report report_;
    TrashEnvironment trashEnvironment_;
    Watch watch_;
    // The turns this controller's actions wait for; the window's claims hold them weakly.
    std::vector<std::shared_ptr<ErasingClaims::Turn>> turns_;
};

}  // namespace zelvane
