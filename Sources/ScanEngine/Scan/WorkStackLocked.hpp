#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

namespace zelvane {

// The folders still to read by the workers of one scan, last in first out.
//
// Invariant: `busy` counts the items taken and not yet completed, so the scan is over exactly
// when the stack is empty and nobody is busy; then every waiting worker is woken and also gets
// nothing. The stack is LIFO on purpose: a depth-first walk keeps few folders queued, and every
// queued folder may hold an open descriptor.
//
// A worker that took an item may never complete it (it was abandoned in the kernel), so a scan
// that stops does not wait for `busy`: once told to `drainOnly`, the stack gives what it holds
// and then nothing, without waiting; a stopped stack (`stop`) hands its items to whoever stopped
// it and takes nothing more: the calls that would queue items leave them with their caller and
// say so.
template <typename Item>
class WorkStackLocked final {
public:
    WorkStackLocked() = default;
    WorkStackLocked(const WorkStackLocked&) = delete;
    WorkStackLocked& operator=(const WorkStackLocked&) = delete;

    // Before the workers start.
    void push(Item item) {
        std::lock_guard lock(mutex_);
        stack_.push_back(std::move(item));
    }

    std::optional<Item> pop() {
        std::unique_lock lock(mutex_);
        while (stack_.empty() || stopped_) {
            if (stopped_ || draining_) return std::nullopt;
            if (busy_ == 0) {
                cond_.notify_all();
                return std::nullopt;
            }
            ++waiting_;
            cond_.wait(lock);
            --waiting_;
        }
        Item item = std::move(stack_.back());
        stack_.pop_back();
        ++busy_;
        return item;
    }

    // Ends one taken item, queueing the subfolders it found (in their order, so the last is read
    // first). Wakes as many sleepers as there is new work, or all of them when the scan is over.
    // Throws when the stack cannot take them all; the item is then still taken and the subfolders
    // still the caller's, as by every call below that queues items. False when the stack was
    // stopped: the item is ended and the subfolders stay the caller's.
    template <typename Range>
    bool complete(Range&& newItems) {
        size_t added = 0;
        bool over;
        int sleepers;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                --busy_;
                return false;
            }
            added = pushAll(newItems);
            --busy_;
            over = busy_ == 0 && stack_.empty();
            sleepers = waiting_;
        }
        if (sleepers == 0) return true;
        if (over || added >= size_t(sleepers))
            cond_.notify_all();
        else
            for (size_t i = 0; i < added; ++i) cond_.notify_one();
        return true;
    }
    void complete() { (void)complete(std::span<Item>{}); }

    // `complete(newItems)` and then `pop()` under one lock, without waiting: the top of the stack
    // (the last of `newItems` when there are any), or nothing when the stack is empty. `taken`
    // says whether the stack took `newItems` (not when it was stopped).
    template <typename Range>
    std::optional<Item> completeAndTakeNext(Range&& newItems, bool& taken) {
        std::optional<Item> next;
        size_t added = 0;
        bool over = false;
        int sleepers;
        {
            std::lock_guard lock(mutex_);
            taken = !stopped_;
            if (!taken) {
                --busy_;
                return next;
            }
            added = pushAll(newItems);
            if (stack_.empty()) {
                --busy_;
                over = busy_ == 0;
            } else {
                next = std::move(stack_.back());
                stack_.pop_back();
                added -= added > 0;  // the taken count stays: the next item stands in for this one
            }
            sleepers = waiting_;
        }
        if (sleepers == 0 || (!over && added == 0)) return next;
        if (over || added >= size_t(sleepers))
            cond_.notify_all();
        else
            for (size_t i = 0; i < added; ++i) cond_.notify_one();
        return next;
    }

    template <typename Range>
    std::optional<Item> completeAndTakeNext(Range&& newItems) {
        bool taken = false;
        return completeAndTakeNext(std::forward<Range>(newItems), taken);
    }

    // Queues the subfolders a taken item found while its taker goes straight on with one more it
    // keeps for itself: the taken count stays, the kept item standing in for the finished one.
    // False when the stack was stopped: nothing is queued.
    template <typename Range>
    bool completeAndKeepOne(Range&& newItems) {
        size_t added = 0;
        int sleepers;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return false;
            added = pushAll(newItems);
            sleepers = waiting_;
        }
        if (sleepers == 0 || added == 0) return true;
        if (added >= size_t(sleepers))
            cond_.notify_all();
        else
            for (size_t i = 0; i < added; ++i) cond_.notify_one();
        return true;
    }

    // Ends a taken item by putting it back at the bottom, behind everything queued, to be tried
    // again later (its folder could not be opened for want of descriptors). False when the stack
    // was stopped: the item stays the caller's.
    bool requeueLater(Item&& item) {
        {
            std::lock_guard lock(mutex_);
            --busy_;
            if (stopped_) return false;
            stack_.push_front(std::move(item));
        }
        cond_.notify_one();
        return true;
    }

    // From now on an empty stack gives nothing at once, whoever still holds an item.
    void drainOnly() noexcept {
        {
            std::lock_guard lock(mutex_);
            draining_ = true;
        }
        cond_.notify_all();
    }

    // Stops the stack: its items go to `leftovers` (which holds none; swapped, so nothing is
    // allocated) and every waiting worker is woken to get nothing.
    void stop(std::deque<Item>& leftovers) noexcept {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            leftovers.swap(stack_);
        }
        cond_.notify_all();
    }

private:
    // Pushes every item of `items` (a contiguous range), or none: when the stack cannot grow the
    // items pushed so far are moved back, so that all of them, with their descriptors and budget
    // slots, are still the caller's, and the exception goes on. Under the lock; the taken count
    // is the caller's to change once this has returned.
    template <typename Range>
    size_t pushAll(Range& items) {
        size_t added = 0;
        try {
            for (auto& it : items) {
                stack_.push_back(std::move(it));
                ++added;
            }
        } catch (...) {
            auto first = std::begin(items);
            while (added > 0) {
                --added;
                first[std::ptrdiff_t(added)] = std::move(stack_.back());
                stack_.pop_back();
            }
            throw;
        }
        return added;
    }

    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<Item> stack_;
    int busy_ = 0;
    int waiting_ = 0;
    bool draining_ = false;
    bool stopped_ = false;
};

}  // namespace zelvane
