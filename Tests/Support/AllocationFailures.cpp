#include "AllocationFailures.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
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

bool failsNow() noexcept {
    if (!armed.load(std::memory_order_acquire) || leftOut > 0) return false;
    const uint64_t n = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != failAt.load(std::memory_order_relaxed)) return false;
    failed.store(true, std::memory_order_relaxed);
    return true;
}

void* allocate(std::size_t size) noexcept {
    if (failsNow()) return nullptr;
    return std::malloc(size ? size : 1);
}

void* allocateAligned(std::size_t size, std::align_val_t align) noexcept {
    if (failsNow()) return nullptr;
    std::size_t alignment = static_cast<std::size_t>(align);
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* p = nullptr;
    return ::posix_memalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}

void* allocateOrThrow(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t align) {
    if (void* p = allocateAligned(size, align)) return p;
    throw std::bad_alloc();
}

}  // namespace

void AllocationFailures::count() noexcept { failNth(0); }

void AllocationFailures::failNth(uint64_t n) noexcept {
    armed.store(false, std::memory_order_release);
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

using zelvane::testsupport::allocate;
using zelvane::testsupport::allocateAligned;
using zelvane::testsupport::allocateAlignedOrThrow;
using zelvane::testsupport::allocateOrThrow;

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t align) { return allocateAlignedOrThrow(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAlignedOrThrow(size, align); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocateAligned(size, align);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
