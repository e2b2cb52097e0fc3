#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace zelvane::testsupport {

// Ends the test program with a failure when what it guards has not come back in time, so that a
// test of something that must not wait fails instead of hanging ctest. `beforeExit` runs first:
// a stopped mount is resumed or ended there, or anything walking /tmp afterwards would hang on it.
class Watchdog final {
public:
    Watchdog(std::chrono::seconds limit, std::string what, std::function<void()> beforeExit = {})
        : what_(std::move(what)), beforeExit_(std::move(beforeExit)), thread_([this, limit] { watch(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, limit, [this] { return disarmed_; })) return;
        std::fprintf(stderr, "watchdog: %s did not come back within %lld s\n", what_.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        if (beforeExit_) beforeExit_();
        ::_exit(1);
    }

    std::string what_;
    std::function<void()> beforeExit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    std::thread thread_;  // last: started once the members above exist
};

}  // namespace zelvane::testsupport
