#include "scan_level.h"

namespace vxo {
namespace {

ScanLevel Detect() {
#if VXO_SCAN_AVX2
    // The compiler's check includes the operating system's saving of the wide
    // registers. The level's code also takes the bit-field instructions that
    // come with AVX2.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt")) {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2"))
            return ScanLevel::kAvx512;
        return ScanLevel::kAvx2;
    }
#endif
#if VXO_SCAN_SSE2
    return ScanLevel::kSse2;
#else
    return ScanLevel::kPortable;
#endif
}

}  // namespace

ScanLevel MachineScanLevel() {
    static const ScanLevel machine = Detect();
    return machine;
}

ScanLevel UsableScanLevel(ScanLevel level) {
    const ScanLevel machine = MachineScanLevel();
    return static_cast<int>(level) < static_cast<int>(machine) ? level : machine;
}

}  // namespace vxo
