// Which vector instructions the line coder's scans use. Every level gives the
// same answers; a higher one only takes wider steps. Builds without SSE2 (or
// with VXO_PORTABLE_SCAN) have the word-at-a-time level alone; x86-64 builds
// have SSE2 always, and AVX2 and AVX-512 where the processor runs them, found
// at run time.
#ifndef VXO_SCAN_LEVEL_H
#define VXO_SCAN_LEVEL_H

#if defined(__SSE2__) && !defined(VXO_PORTABLE_SCAN)
#define VXO_SCAN_SSE2 1
#endif
#if VXO_SCAN_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VXO_SCAN_AVX2 1
#define VXO_AVX2_TARGET __attribute__((target("avx2")))
// The AVX-512 level's code: 64-byte compares into mask registers and the
// compress instruction of 16-bit lanes, on top of everything AVX2 has.
#define VXO_SCAN_AVX512 1
#define VXO_AVX512_TARGET \
    __attribute__((target("avx2,popcnt,bmi,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi2")))
#endif

namespace vxo {

enum class ScanLevel : int {
    kPortable = 0,  // eight bytes at a time in a machine word
    kSse2 = 1,      // sixteen bytes at a time
    kAvx2 = 2,      // thirty-two bytes at a time, with the bit-field instructions
    kAvx512 = 3,    // sixty-four bytes at a time into masks, with the compress instruction
};

// The highest level this build and processor run, found once.
ScanLevel MachineScanLevel();
// `level`, or the machine's level when that is lower.
ScanLevel UsableScanLevel(ScanLevel level);
// Whether `level` has every instruction of `floor` (the levels only add).
constexpr bool HasLevel(ScanLevel level, ScanLevel floor) {
    return static_cast<int>(level) >= static_cast<int>(floor);
}

}  // namespace vxo

#endif
