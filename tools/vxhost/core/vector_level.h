// Which of the processor's vector instructions the pixel kernels (scaling
// across and down, halftoning) use. Every level gives the same bytes; a
// higher one only does the work in wider steps. The level is found once
// from the processor and may be lowered, so that tests and benchmarks can
// run each kernel against the others.
#pragma once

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
