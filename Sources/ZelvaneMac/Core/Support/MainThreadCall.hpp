#pragma once

#include <memory>
#include <utility>

#include "Platform/JobRunner.hpp"

namespace zelvane {

// A call from a background job to the main thread, made before it is posted, so that whoever must
// be sure to get a call through (a job's end, its failure) makes it ahead, where running out of
// memory is the maker's to handle, and posts it later without allocating anything: posted calls
// wait in a list linked through the calls themselves, and the main thread is woken through a
// descriptor made with its receiving end, never through Qt's event queue, which grows as it takes
// events and fails when memory runs out.
//
// Calls run on the main thread one at a time, in the order posted. A call still waiting when the
// application object goes is destroyed there, with what it holds, unrun: by then the pool has
// drained (see `prepareMainThreadCalls`). A call posted after that (by a job abandoned in the
// kernel, whose call returned late) is destroyed on the thread that posts it.
class MainThreadCall final {
public:
    // Any thread.
    explicit MainThreadCall(UniqueJob call);
    ~MainThreadCall();
    MainThreadCall(const MainThreadCall&) = delete;
    MainThreadCall& operator=(const MainThreadCall&) = delete;

    void run();

private:
    friend class WaitingCallsLocked;
    UniqueJob call_;
    MainThreadCall* next_ = nullptr;  // the call posted after this one, while both wait
};

// Makes the main thread's receiving end of these calls, once per application object, and has the
// shared job pool drained when the application object goes. Any thread, once the application
// object exists; called by everything that starts background work, before it starts any.
void prepareMainThreadCalls();

// Posts `call` to the main thread. Any thread; never allocates.
void postToMainThread(std::unique_ptr<MainThreadCall> call) noexcept;

// Makes a call and posts it: for calls whose loss is harmless (progress, timings), when running
// out of memory drops them.
template <typename Call>
void tryPostToMainThread(Call&& call) noexcept {
    std::unique_ptr<MainThreadCall> made;
    if (!runCatching([&] { made = std::make_unique<MainThreadCall>(UniqueJob(std::forward<Call>(call))); }))
        postToMainThread(std::move(made));
}

}  // namespace zelvane
