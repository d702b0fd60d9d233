// Which of the processor's vector instructions the pixel kernels (scaling
// across and down, halftoning) use. Every level gives the same bytes; a
// higher one only does the work in wider steps. The level is found once
// from the processor and may be lowered, so that tests and benchmarks can
// run each kernel against the others.
#pragma once

// The AVX2 kernels are built on x86-64 with GCC or Clang, in every build:
// each is compiled for the level's instructions alone (VXHOST_AVX2_TARGET)
// and runs only where ActiveVectorLevel() answers kAvx2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VXHOST_AVX2_KERNELS 1
#define VXHOST_AVX2_TARGET __attribute__((target("avx2,fma")))
#include <immintrin.h>
#endif

namespace vxhost {

enum class VectorLevel : int {
    kBaseline = 0,  // what every build target has (SSE2 on x86-64), or plain loops
    kAvx2 = 1,      // AVX2 and FMA, chosen at run time on x86-64
};

// The highest level this processor and its operating system run.
VectorLevel MachineVectorLevel();
// The level the kernels use: the machine's, or lower when limited.
VectorLevel ActiveVectorLevel();
// Limits the kernels to `level` (never above the machine's); answers the previous limit.
VectorLevel LimitVectorLevel(VectorLevel level);

}  // namespace vxhost
