#pragma once

#include <cstdint>
#include <memory>

#include "Platform/WatchReserve.hpp"

namespace zelvane::bench {

// A reserve that counts on every inotify watch the user has left, where the program's own keeps
// to half of them: the benchmarks measure what watching a tree costs, trees larger than the
// program's share of the watches included.
inline std::shared_ptr<WatchReserve> wholeRoomWatchReserve() {
    return std::make_shared<WatchReserve>([](const WatchReserve::Stopped& stopped) {
        const size_t room = inotifyWatchRoomForThisProcess(stopped);
        return room > SIZE_MAX / 2 ? SIZE_MAX : 2 * room;
    });
}

}  // namespace zelvane::bench
