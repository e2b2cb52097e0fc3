/*
 * Builds the sorted node sets that renames are checked against, and the queue that hands one
 * disk-changing claim from erasing action to erasing action. ErasedNodes::of replaces group rows
 * by their files, sorts and dedups the items, then gathers every folder above them; reaches
 * answers with binary searches. State belongs to ErasingClaims, and each claim's and hold's
 * deleter reaches it only weakly, so a token dropped after the claims are gone does nothing. A
 * released claim posts handOn to the event loop, which gives the claim to the first waiting turn
 * still alive.
 */
#include "ZelvaneMac/Actions/ErasingClaims.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_set>

#include "ScanEngine/Tree/FileNode.hpp"
#include "ZelvaneMac/Core/Support/ParallelSort.hpp"

namespace zelvane {

namespace {

// How often the long loops look at their cancel flag.
constexpr size_t kCancelCheckEvery = 1 << 16;

// Needs `sorted` in std::less pointer order, as both lists of ErasedNodes are kept.
bool sortedHolds(const std::vector<const FileNode*>& sorted, const FileNode* node) {
    return std::binary_search(sorted.begin(), sorted.end(), node);
}

}  // namespace

ErasedNodes ErasedNodes::of(const std::vector<FileNode*>& nodes, const CancelFlag* cancel) {
    ErasedNodes out;
    out.items_.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Checked at i = 0, 65536, 131072…: a cancel returns an empty set, which reaches nothing.
        if (i % kCancelCheckEvery == 0 && isCancelled(cancel)) return {};
        const FileNode* node = nodes[i];
        if (!node) continue;
        if (!node->isSyntheticGroup()) {
            out.items_.push_back(node);
            continue;
        }
        // The group node itself is not kept, only its children.
        for (const FileNode* file : node->children()) out.items_.push_back(file);
    }
    // A false result also gives an empty set; unique then drops a file listed both alone and
    // through its group.
    if (!parallelSort(out.items_, std::less<const FileNode*>(), cancel)) return {};
    out.items_.erase(std::unique(out.items_.begin(), out.items_.end()), out.items_.end());
    // The items of one folder share their way up: it is walked until a folder met before.
    std::unordered_set<const FileNode*> above;
    for (size_t i = 0; i < out.items_.size(); ++i) {
        if (i % kCancelCheckEvery == 0 && isCancelled(cancel)) return {};
        // A failed insert means p and everything above it were already walked: 1000 files in /a/b
        // walk b and a once in all.
        for (const FileNode* p = out.items_[i]->parent(); p && above.insert(p).second; p = p->parent()) {}
    }
    out.folders_.assign(above.begin(), above.end());
    std::sort(out.folders_.begin(), out.folders_.end());
    return out;
}

bool ErasedNodes::reaches(const FileNode* node) const {
    if (!node) return false;
    // A folder above an item: renaming it moves the item.
    if (sortedHolds(folders_, node)) return true;
    // The node is an item or lies inside one: one binary search per level up to the root.
    for (const FileNode* n = node; n; n = n->parent())
        if (sortedHolds(items_, n)) return true;
    return false;
}

// `waiting` holds turns weakly, so a dropped turn is passed over; `holds` pairs each hold's id
// with its nodes.
struct ErasingClaims::State final : std::enable_shared_from_this<State> {
    bool held = false;
    std::deque<std::weak_ptr<Turn>> waiting;
    std::vector<std::pair<uint64_t, std::shared_ptr<const ErasedNodes>>> holds;
    uint64_t lastHold = 0;

    Claim makeClaim() {
        held = true;
        // The deleter holds State weakly: no cycle, and no hand-on once State is gone.
        return std::shared_ptr<void>(new int(0), [weak = weak_from_this()](int* token) {
            delete token;
            if (auto state = weak.lock()) state->released();
        });
    }

    void released() {
        held = false;
        if (waiting.empty()) return;
        // The next turn starts from the event loop, never inside the code that let the claim go.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this()] {
                if (auto state = weak.lock()) state->handOn();
            },
            Qt::QueuedConnection);
    }

    void handOn() {
        // An expired turn is popped and the next tried; the loop stops once a live turn took the
        // claim, since makeClaim sets `held`.
        while (!held && !waiting.empty()) {
            const std::shared_ptr<Turn> turn = waiting.front().lock();
            waiting.pop_front();
            if (turn) (*turn)(makeClaim());
        }
    }
};

ErasingClaims::ErasingClaims() : state_(std::make_shared<State>()) {}

ErasingClaims::~ErasingClaims() = default;

void ErasingClaims::whenFree(const std::shared_ptr<Turn>& turn) {
    // Waiting turns without a claim held have a hand-on on its way to them.
    if (!state_->held && state_->waiting.empty()) return (*turn)(state_->makeClaim());
    // Queued even when no claim is held, so a newcomer cannot go ahead of turns a posted hand-on
    // is due to serve.
    state_->waiting.push_back(turn);
}

std::shared_ptr<void> ErasingClaims::hold(std::shared_ptr<const ErasedNodes> nodes) {
    // Ids start at 1 and only grow, so two holds of the same nodes are let go each on its own.
    const uint64_t id = ++state_->lastHold;
    state_->holds.emplace_back(id, std::move(nodes));
    return std::shared_ptr<void>(new int(0), [weak = std::weak_ptr<State>(state_), id](int* token) {
        delete token;
        if (auto state = weak.lock())
            std::erase_if(state->holds, [id](const auto& hold) { return hold.first == id; });
    });
}

bool ErasingClaims::reaches(const FileNode* node) const {
    // A hold without nodes reaches nothing.
    return std::any_of(state_->holds.begin(), state_->holds.end(),
                       [node](const auto& hold) { return hold.second && hold.second->reaches(node); });
}

}  // namespace zelvane
