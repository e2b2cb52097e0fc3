#pragma once

// Allocation failures on demand, for the sweeps that prove every failure path: a program that
// links this harness gets its own global operator new and delete (every form), which count the
// allocations of the threads they watch and fail the chosen one as running out of memory would
// (std::bad_alloc, or null from the nothrow forms), then let every other one succeed.
//
// Only the sweep programs link it (see `zelvane_tests(... SWEEPS ...)`): the replacement applies
// to the whole program, the Qt and standard libraries included. Qt's own code is not made to
// survive a failed allocation (its painting, for one, hands work to its own pool and corrupts
// memory when that fails half-way): what Qt's libraries allocate themselves is neither counted
// nor failed, on any thread. The memory comes from malloc
// and goes back to free whether or not the harness is armed, so an allocation made before a
// test armed it is freed by the same operator delete afterwards, and the sanitizers see one
// allocator throughout. Nothing here allocates.

#include <cstdint>

namespace zelvane::testsupport {

class AllocationFailures final {
public:
    // Counts the allocations of the watched threads from now on, failing none.
    static void count() noexcept;
    // Counts from now on and fails the `n`th allocation (1 is the next one) of the watched threads.
    static void failNth(uint64_t n) noexcept;
    // Stops counting and failing; the count since the harness was armed.
    static uint64_t disarm() noexcept;
    static uint64_t counted() noexcept;
    // Whether the allocation chosen to fail has come (and failed) since the harness was armed.
    static bool failedOne() noexcept;
    // Whether this program's operator new is the harness's.
    static bool linked() noexcept;
};

// While it lives, the allocations of the thread that made it are neither counted nor failed: the
// GUI thread of a Qt test, where Qt's own code would meet the failure and Qt, not the program, is
// not made to survive it. Every other thread stays watched.
class ThreadLeftOut final {
public:
    ThreadLeftOut() noexcept;
    ~ThreadLeftOut();
    ThreadLeftOut(const ThreadLeftOut&) = delete;
    ThreadLeftOut& operator=(const ThreadLeftOut&) = delete;
};

// Arms the harness for the length of a scope (counting only, or failing the `n`th allocation) and
// disarms it on every way out, an assertion that returns early included.
class ArmedAllocations final {
public:
    ArmedAllocations() noexcept { AllocationFailures::count(); }
    explicit ArmedAllocations(uint64_t failNth) noexcept { AllocationFailures::failNth(failNth); }
    ~ArmedAllocations() { AllocationFailures::disarm(); }
    ArmedAllocations(const ArmedAllocations&) = delete;
    ArmedAllocations& operator=(const ArmedAllocations&) = delete;
};

}  // namespace zelvane::testsupport
