// A library the tests preload into the real program (LD_PRELOAD) to fail its allocations and its
// thread starts, as the allocation harness does inside a test program; nothing of it is in the
// program. Driven by the environment:
//
//   ZELVANE_SHIM_COUNTS      a file of at least 4096 bytes where the counts are kept, written as
//                            they change (so that they survive any way the program ends):
//                            allocations since armed, threads started, whether one failed
//   ZELVANE_SHIM_ARM_PATH    counting starts at the first open of this path or one below it (the
//                            scan of that folder), so that the start-up of the program is left out
//   ZELVANE_SHIM_FAIL_NTH    the allocation (counted from the arming, 1 the first) that fails:
//                            std::bad_alloc, or null from the nothrow forms; the others succeed
//   ZELVANE_SHIM_THREADS     after this many threads started, pthread_create refuses with EAGAIN
//
// Qt's own code is not made to survive either (the sweeps inside the tests leave it out too):
// what Qt's libraries allocate themselves is neither counted nor failed, and the threads they
// start (Qt's own pool, which its painting uses) are neither counted nor refused.
//
// It uses nothing that allocates: plain atomics, the environment, a mapped file.

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct Counts {
    std::atomic<uint64_t> allocations;   // since armed
    std::atomic<uint64_t> threadStarts;  // since the program started
    std::atomic<uint64_t> failed;        // 1 once the chosen allocation failed
};
static_assert(sizeof(Counts) <= 4096);

Counts localCounts{};
Counts* counts = &localCounts;
std::atomic<bool> armed{false};
const char* armPath = nullptr;
size_t armPathLength = 0;
uint64_t failNth = 0;
int64_t threadsAllowed = -1;

uint64_t numberFrom(const char* text) {
    uint64_t n = 0;
    for (; text && *text >= '0' && *text <= '9'; ++text) n = n * 10 + uint64_t(*text - '0');
    return n;
}

// Where the code of Qt's libraries lies: every library the program loads is loaded by the time
// this library's constructor runs.
struct CodeRange {
    uintptr_t begin = 0, end = 0;
};
CodeRange qtCode[64];
int qtRanges = 0;

bool inQt(const void* code) {
    const auto at = reinterpret_cast<uintptr_t>(code);
    for (int i = 0; i < qtRanges; ++i)
        if (at >= qtCode[i].begin && at < qtCode[i].end) return true;
    return false;
}

__attribute__((constructor)) void readEnvironment() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (!info->dlpi_name || !std::strstr(info->dlpi_name, "/libQt6")) return 0;
            for (int i = 0; i < info->dlpi_phnum && qtRanges < 64; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
                qtCode[qtRanges++] = {info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
            }
            return 0;
        },
        nullptr);
    if (const char* path = std::getenv("ZELVANE_SHIM_COUNTS")) {
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            void* mapped = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ::close(fd);
            if (mapped != MAP_FAILED) counts = static_cast<Counts*>(mapped);
        }
    }
    armPath = std::getenv("ZELVANE_SHIM_ARM_PATH");
    armPathLength = armPath ? std::strlen(armPath) : 0;
    failNth = numberFrom(std::getenv("ZELVANE_SHIM_FAIL_NTH"));
    if (const char* threads = std::getenv("ZELVANE_SHIM_THREADS")) threadsAllowed = int64_t(numberFrom(threads));
}

void armAt(const char* path) {
    if (armed.load(std::memory_order_relaxed) || !armPath || !path) return;
    if (std::strncmp(path, armPath, armPathLength) != 0) return;
    if (path[armPathLength] != '\0' && path[armPathLength] != '/') return;
    armed.store(true, std::memory_order_release);
}

bool failsNow(const void* caller) {
    if (!armed.load(std::memory_order_acquire) || inQt(caller)) return false;
    const uint64_t n = counts->allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != failNth) return false;
    counts->failed.store(1, std::memory_order_relaxed);
    return true;
}

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    armAt(path);
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    armAt(path);
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    static const auto real = next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    if (inQt(__builtin_return_address(0))) return real(thread, attr, start, arg);
    if (threadsAllowed >= 0 && counts->threadStarts.load(std::memory_order_relaxed) >= uint64_t(threadsAllowed))
        return EAGAIN;
    const int result = real(thread, attr, start, arg);
    if (result == 0) counts->threadStarts.fetch_add(1, std::memory_order_relaxed);
    return result;
}

}  // extern "C"

#include "ReplacedNewAndDelete.inc"
