#pragma once

#include <QEvent>

#include <memory>
#include <utility>

#include "Platform/JobRunner.hpp"
#include "ZelvaneMac/Core/Support/QueueHandOff.hpp"

namespace zelvane {

// A call from a background job to the main thread, made into an event before it is posted, so
// that whoever must be sure to get a call through (a job's end, its failure) makes it ahead, where
// running out of memory is the maker's to handle, and posts it later without allocating.
//
// Calls reach the main thread through its event queue, in the order posted, and run there. A call
// still queued when the application object goes is destroyed there, with what it holds, unrun: by
// then the pool has drained (see `prepareMainThreadCalls`) and nothing runs that could post more.
class MainThreadCall final : public QEvent {
public:
    // Any thread.
    explicit MainThreadCall(UniqueJob call);
    ~MainThreadCall() override;
    MainThreadCall(const MainThreadCall&) = delete;
    MainThreadCall& operator=(const MainThreadCall&) = delete;

    static QEvent::Type kind();
    void run();

private:
    UniqueJob call_;
};

// Makes the main thread's receiving end of these calls, once per application object, and has the
// shared job pool drained when the application object goes. Any thread, once the application
// object exists; called by everything that starts background work, before it starts any.
void prepareMainThreadCalls();

// Posts `call` to the main thread. Any thread; never allocates with operator new.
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
