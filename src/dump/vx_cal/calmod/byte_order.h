// Reading and writing little-endian units inside loaded file data, and the
// in-place byte reversal used when the host is big-endian.
#ifndef CALMOD_BYTE_ORDER_H
#define CALMOD_BYTE_ORDER_H

#include <cstdint>
#include <cstring>

#include "cal_codes.h"

namespace calmod {

constexpr uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// A unit as it lies in memory (host order, as the platform read it).
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

// A unit converted to host order: with hostOrder 2 the file's bytes are reversed.
inline uint32_t ToHost32(uint32_t v, uint8_t hostOrder) { return hostOrder == kHostBigEndian ? Swap32(v) : v; }
inline uint16_t ToHost16(uint16_t v, uint8_t hostOrder) { return hostOrder == kHostBigEndian ? Swap16(v) : v; }
inline uint32_t Read32(const uint8_t* p, uint8_t hostOrder) { return ToHost32(Load32(p), hostOrder); }

// Reverses `count` consecutive 32-bit or 16-bit units in place.
inline void SwapUnits32(uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i) Store32(p + 4 * i, Swap32(Load32(p + 4 * i)));
}
inline void SwapUnits16(uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i) Store16(p + 2 * i, Swap16(Load16(p + 2 * i)));
}

}  // namespace calmod

#endif
