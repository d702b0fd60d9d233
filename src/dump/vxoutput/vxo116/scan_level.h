// Which vector instructions the line coder's scans use. Every level gives the
// same answers; a higher one only takes wider steps. Builds without SSE2 (or
// with VXO_PORTABLE_SCAN) have the word-at-a-time level alone; x86-64 builds
// have SSE2 always and AVX2 where the processor runs it, found at run time.
#ifndef VXO_SCAN_LEVEL_H
#define VXO_SCAN_LEVEL_H

#if defined(__SSE2__) && !defined(VXO_PORTABLE_SCAN)
#define VXO_SCAN_SSE2 1
#endif
#if VXO_SCAN_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VXO_SCAN_AVX2 1
#define VXO_AVX2_TARGET __attribute__((target("avx2")))
#endif

namespace vxo {

enum class ScanLevel : int {
    kPortable = 0,  // eight bytes at a time in a machine word
    kSse2 = 1,      // sixteen bytes at a time
    kAvx2 = 2,      // thirty-two bytes at a time, with the bit-field instructions
};

// The highest level this build and processor run, found once.
ScanLevel MachineScanLevel();
// `level`, or the machine's level when that is lower.
ScanLevel UsableScanLevel(ScanLevel level);

}  // namespace vxo

#endif
