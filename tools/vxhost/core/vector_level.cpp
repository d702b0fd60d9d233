/*
 * Combines the level detected on the first call with a process-wide limit and answers the lower of
 * the two.
 */
#include "vector_level.h"

#include <algorithm>
#include <atomic>

namespace vxhost {

namespace {

VectorLevel Detect() {
#if defined(VXHOST_AVX2_KERNELS)
    // The compiler's checks include the operating system's saving of the wide registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VectorLevel::kAvx2;
#endif
    return VectorLevel::kBaseline;
}

// Starts at the highest level, so nothing is lowered until LimitVectorLevel is called.
std::atomic<int> limit{static_cast<int>(VectorLevel::kAvx2)};

}  // namespace

VectorLevel MachineVectorLevel() {
    static const VectorLevel machine = Detect();
    return machine;
}

VectorLevel ActiveVectorLevel() {
    return static_cast<VectorLevel>(
        std::min(static_cast<int>(MachineVectorLevel()), limit.load(std::memory_order_relaxed)));
}

// Passing the returned value back restores the earlier limit. Relaxed order is enough because the
// limit guards no other data.
VectorLevel LimitVectorLevel(VectorLevel level) {
    return static_cast<VectorLevel>(limit.exchange(static_cast<int>(level), std::memory_order_relaxed));
}

}  // namespace vxhost
