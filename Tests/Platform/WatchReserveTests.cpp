// The reserve of inotify watches measured against real processes, in a user namespace of the
// test's own, whose cap the test may lower without touching the machine's.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "FileContents.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/WatchReserve.hpp"
#include "TempFolder.hpp"

namespace zelvane {
namespace {

using testsupport::TempFolder;

// The room is the namespace's cap of 1,000 less what the user's other processes hold there; this
// process's own watches leave it as it is, since the reserve counts them. A reserve's share is
// half of the room as last measured, and a claim that does not fit measures it again once.
TEST(WatchReserve, TheRoomIsTheCapLessWhatTheUsersOtherProcessesHold) {
    ZELVANE_RUN_IN_OWN_USER_NAMESPACE();
    ASSERT_TRUE(testsupport::setNamespaceWatchCap(1000)) << "the kernel refused to lower the watch cap";
    if (inotifyWatchRoomForThisProcess() < 1000)
        GTEST_SKIP() << "the machine's own watch budget has fewer than 1,000 left";
    EXPECT_EQ(inotifyWatchRoomForThisProcess(), 1000u);
    TempFolder tmp;
    for (int i = 0; i < 400; ++i) testsupport::writeFile(tmp / ("f" + std::to_string(i)), 0);
    const auto watch = [&](int fd, int first, int count) {
        for (int i = first; i < first + count; ++i)
            if (::inotify_add_watch(fd, (tmp / ("f" + std::to_string(i))).c_str(), IN_ATTRIB) < 0) return false;
        return true;
    };

    FileDescriptor own(::inotify_init1(IN_CLOEXEC));
    ASSERT_TRUE(watch(own.get(), 0, 100));
    EXPECT_EQ(inotifyWatchesHeldBy(::getpid()), 100u);
    EXPECT_EQ(inotifyWatchRoomForThisProcess(), 1000u);

    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(own.get());  // this one's, not the other program's
        const int fd = ::inotify_init1(IN_CLOEXEC);
        const char ok = fd >= 0 && watch(fd, 100, 300) ? 'y' : 'n';
        char c = 0;
        if (::write(ready[1], &ok, 1) == 1) (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(inotifyWatchesHeldBy(other), 300u);
    EXPECT_EQ(inotifyWatchRoomForThisProcess(), 700u);

    WatchReserve reserve([](const WatchReserve::Stopped& stopped) { return inotifyWatchRoomForThisProcess(stopped); });
    EXPECT_TRUE(reserve.tryClaim(300));
    EXPECT_EQ(reserve.share(), 350u);
    EXPECT_FALSE(reserve.tryClaimMeasuringAgain(100));
    EXPECT_EQ(reserve.claimed(), 300u);

    // The other process ends: its watches go back to the user, and a claim measured again sees it.
    (void)!::write(done[1], "x", 1);
    ASSERT_EQ(::waitpid(other, nullptr, 0), other);
    EXPECT_FALSE(reserve.tryClaim(100));
    EXPECT_TRUE(reserve.tryClaimMeasuringAgain(200));
    EXPECT_EQ(reserve.share(), 500u);
    reserve.release(500);
    EXPECT_EQ(reserve.claimed(), 0u);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
}  // namespace zelvane
