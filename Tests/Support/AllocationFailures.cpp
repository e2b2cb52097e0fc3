#include "AllocationFailures.hpp"

#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zelvane::testsupport {
namespace {

// Whether allocations are counted, and which one fails (0: none). The count is shared by every
// watched thread, so that exactly one allocation is the chosen one however the threads interleave.
std::atomic<bool> armed{false};
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> failAt{0};
std::atomic<bool> failed{false};

// A plain thread-local of the program itself: reached without a call or an allocation, also in the
// allocations a thread makes while it starts or ends.
thread_local unsigned leftOut = 0;

// Where the code of Qt's libraries lies, found when the harness is armed (no library is loaded
// later). Qt's own code is not made to survive a failed allocation: what it allocates itself is
// neither counted nor failed, on every thread.
struct CodeRange {
    uintptr_t begin = 0, end = 0;
};
CodeRange qtCode[64];
std::atomic<int> qtRanges{0};

void findQtCode() noexcept {
    int found = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            int& n = *static_cast<int*>(data);
            if (!info->dlpi_name || !std::strstr(info->dlpi_name, "/libQt6")) return 0;
            for (int i = 0; i < info->dlpi_phnum && n < 64; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
                qtCode[n++] = {info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
            }
            return 0;
        },
        &found);
    qtRanges.store(found, std::memory_order_release);
}

bool inQt(const void* code) noexcept {
    const auto at = reinterpret_cast<uintptr_t>(code);
    const int n = qtRanges.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (at >= qtCode[i].begin && at < qtCode[i].end) return true;
    return false;
}

bool failsNow(const void* caller) noexcept {
    if (!armed.load(std::memory_order_acquire) || leftOut > 0 || inQt(caller)) return false;
    const uint64_t n = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != failAt.load(std::memory_order_relaxed)) return false;
    failed.store(true, std::memory_order_relaxed);
    return true;
}

}  // namespace

void AllocationFailures::count() noexcept { failNth(0); }

void AllocationFailures::failNth(uint64_t n) noexcept {
    armed.store(false, std::memory_order_release);
    if (qtRanges.load(std::memory_order_acquire) == 0) findQtCode();
    allocations.store(0, std::memory_order_relaxed);
    failAt.store(n, std::memory_order_relaxed);
    failed.store(false, std::memory_order_relaxed);
    armed.store(true, std::memory_order_release);
}

uint64_t AllocationFailures::disarm() noexcept {
    armed.store(false, std::memory_order_release);
    return allocations.load(std::memory_order_relaxed);
}

uint64_t AllocationFailures::counted() noexcept { return allocations.load(std::memory_order_relaxed); }

bool AllocationFailures::failedOne() noexcept { return failed.load(std::memory_order_relaxed); }

bool AllocationFailures::linked() noexcept { return true; }

ThreadLeftOut::ThreadLeftOut() noexcept { ++leftOut; }

ThreadLeftOut::~ThreadLeftOut() { --leftOut; }

}  // namespace zelvane::testsupport

// Each form passes on who called it: Qt's code is told apart by it.
using zelvane::testsupport::failsNow;
#include "ReplacedNewAndDelete.inc"
