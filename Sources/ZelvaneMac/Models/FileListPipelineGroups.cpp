#include "ZelvaneMac/Models/FileListPipeline.hpp"

namespace zelvane {

bool DupAssignmentsLocked::replace(Assigned next, const CancelFlag& superseded) {
    std::lock_guard turn(turn_);
    if (superseded.isSet()) return false;
    // What the change needs is made before the nodes change: the stores, and the place the
    // groups given before take among the retired ones. Each step that changes nodes changes all
    // of them or none.
    const std::vector<NodeStore*> previousStores = storesOf(current_.roots);
    const std::vector<NodeStore*> nextStores = storesOf(next.roots);
    std::list<Assigned> retiring(1);
    // The nodes change here, outside the state's lock: the GUI thread never waits for them.
    clearDupGroups(current_.groups, previousStores);
    if (!current_.groups.empty() || !current_.roots.empty()) {
        retiring.front() = std::exchange(current_, Assigned{});
        std::lock_guard state(state_);
        retired_.splice(retired_.end(), retiring);
    }
    // Without memory for the new groups the nodes hold none, and the record says so.
    assignDupGroups(next.groups, nextStores);
    if (!next.groups.empty()) current_ = std::move(next);
    return true;
}

std::list<DupAssignmentsLocked::Assigned> DupAssignmentsLocked::takeRetired() noexcept {
    std::list<Assigned> taken;
    std::lock_guard state(state_);
    taken.splice(taken.end(), retired_);
    return taken;
}

}  // namespace zelvane
