#pragma once

#include <pthread.h>

#include <memory>
#include <new>

namespace zelvane {

// An object of each thread's own, made on its first use there and destroyed when that thread
// ends: what `thread_local` gives, without its one hazard. For a `thread_local` object with a
// destructor the C library notes the object at its first use, and when memory is short for that
// note it ends the process; here running short is a `bad_alloc` for the caller, like any other
// allocation. Each thread reaches its object through a plain `thread_local` pointer (nothing to
// note), and a pthread key, whose value needs no note of its kind, destroys it. `Tag` tells apart
// scratches of one type. Meant to be a function's static: it is never destroyed (threads may
// outlive it).
template <typename T, typename Tag = T>
class ThreadScratch final {
public:
    ThreadScratch() noexcept { made_ = pthread_key_create(&key_, &destroy) == 0; }

    T& get() {
        if (T* mine = mine_) return *mine;
        if (!made_) throw std::bad_alloc();
        auto made = std::make_unique<T>();
        if (pthread_setspecific(key_, made.get()) != 0) throw std::bad_alloc();
        mine_ = made.get();
        return *made.release();
    }

private:
    static void destroy(void* p) noexcept {
        mine_ = nullptr;
        delete static_cast<T*>(p);
    }

    static inline thread_local T* mine_ = nullptr;
    pthread_key_t key_{};
    bool made_ = false;
};

}  // namespace zelvane
