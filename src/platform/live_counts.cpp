/*
 * Keeps process-wide counts of live heap blocks, printer handles and file handles, changed through
 * Live() and read by kind in PlatformLiveCount, which gives -1 for a null or unknown kind.
 */
#include "live_counts.h"

#include <string_view>

#include "platform_control.h"

namespace platform_impl {

LiveCounts& Live() {
    static LiveCounts counts;
    return counts;
}

}  // namespace platform_impl

extern "C" int32_t PlatformLiveCount(const char* kind) {
    if (kind == nullptr) return -1;
    const std::string_view name(kind);
    auto& live = platform_impl::Live();
    if (name == "heap") return live.heap.load();
    if (name == "printer") return live.printer.load();
    if (name == "file") return live.file.load();
    return -1;
}
