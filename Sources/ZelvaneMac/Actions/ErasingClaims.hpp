#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ScanEngine/Support/CancelFlag.hpp"

namespace zelvane {

class FileNode;

// The nodes an erasing action works on, as a rename has to know them: the items (a group row
// stands for its files) and every folder above them, each list sorted for look-ups. Made on any
// thread while the nodes' trees are held; 8 bytes an item, and as much for each folder above.
class ErasedNodes final {
public:
    // Nothing once `cancel` is set.
    static ErasedNodes of(const std::vector<FileNode*>& nodes, const CancelFlag* cancel = nullptr);
    // Whether renaming `node` would move one of the items away from its path: it is one of them,
    // holds one or lies in one.
    bool reaches(const FileNode* node) const;

private:
    std::vector<const FileNode*> items_;
    std::vector<const FileNode*> folders_;
};

// The erasing actions of one window (to the Trash or for good). Any number of them may list,
// check and ask at once; one at a time changes the disk, from its first move or erase to its last
// report, the others taking their turns in the order they were answered. What an action works on
// is held from renames of the window until it ends. GUI thread only.
class ErasingClaims final {
public:
    // The turn to change the disk, held while the claim lives.
    using Claim = std::shared_ptr<void>;
    using Turn = std::function<void(Claim)>;

    ErasingClaims();
    ~ErasingClaims();
    ErasingClaims(const ErasingClaims&) = delete;
    ErasingClaims& operator=(const ErasingClaims&) = delete;

    // Gives `turn` the claim: at once when no claim is held or waited for, else from the event loop
    // once every claim held or waited for before it has gone. The waiter keeps `turn`: one dropped
    // before its turn is passed over.
    void whenFree(const std::shared_ptr<Turn>& turn);
    // Holds `nodes` from renames until the returned token goes.
    std::shared_ptr<void> hold(std::shared_ptr<const ErasedNodes> nodes);
    // Whether an action under way holds what a rename of `node` would move (see ErasedNodes).
    bool reaches(const FileNode* node) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zelvane
