// Counts of what callers hold now: heap blocks, printer and file handles.
#ifndef PLATFORM_LIVE_COUNTS_H
#define PLATFORM_LIVE_COUNTS_H

#include <atomic>
#include <cstdint>

namespace platform_impl {

struct LiveCounts {
    std::atomic<int32_t> heap{0};
    std::atomic<int32_t> printer{0};
    std::atomic<int32_t> file{0};
};

LiveCounts& Live();

}  // namespace platform_impl

#endif
