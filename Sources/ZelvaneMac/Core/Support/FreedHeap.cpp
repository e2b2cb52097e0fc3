#include "ZelvaneMac/Core/Support/FreedHeap.hpp"

#include "Platform/JobRunner.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelvane {

void trimFreedHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void trimFreedHeapInBackground() {
    // Nothing depends on it: without memory or a thread for it, the heap is trimmed another time.
    runCatching([] { JobPool::shared().post(PoolJob([] { trimFreedHeap(); }, [](JobFailure) noexcept {})); });
}

}  // namespace zelvane
