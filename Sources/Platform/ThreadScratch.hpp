#pragma once

#include <pthread.h>

#include <memory>
#include <new>

namespace zelvane {

// An object of each thread's own, made on its first use there and destroyed when that thread
// ends: what `thread_local` gives, without its one hazard. For a `thread_local` object with a
// destructor the C library notes the object at its first use, and when memory is short for that
// note it ends the process; here running short is a `bad_alloc` for the caller, like any other
// allocation. Meant to be a function's static: it is never destroyed (threads may outlive it).
template <typename T>
class ThreadScratch final {
public:
    ThreadScratch() noexcept { made_ = pthread_key_create(&key_, &destroy) == 0; }

    T& get() {
        if (!made_) throw std::bad_alloc();
        if (void* p = pthread_getspecific(key_)) return *static_cast<T*>(p);
        auto made = std::make_unique<T>();
        if (pthread_setspecific(key_, made.get()) != 0) throw std::bad_alloc();
        return *made.release();
    }

private:
    static void destroy(void* p) noexcept { delete static_cast<T*>(p); }

    pthread_key_t key_{};
    bool made_ = false;
};

}  // namespace zelvane
