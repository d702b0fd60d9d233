// The Adler-32 checksum of a zlib stream's inflated bytes (RFC 1950),
// continued from `adler` (1 for none yet): zlib's adler32 over any split.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxhost {

// With AVX2 (ActiveVectorLevel) 32 bytes a step, about three times ISA-L's
// speed on a picture's rows; else ISA-L's.
uint32_t Adler32(uint32_t adler, const uint8_t* p, size_t n);

}  // namespace vxhost
