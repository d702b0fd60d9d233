#include "deflate_block_finder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "deflate_bits.h"
#include "deflate_block.h"

namespace vxhost::deflate {

namespace {

// 64 bits of `data` from byte `byte` on, zeros past its end.
uint64_t Load(std::span<const uint8_t> data, uint64_t byte) {
    uint64_t word = 0;
    if (byte + 8 <= data.size()) {
        std::memcpy(&word, data.data() + byte, 8);
    } else {
        for (uint64_t i = byte; i < data.size(); ++i) word |= static_cast<uint64_t>(data[i]) << (8 * (i - byte));
    }
    return word;
}

// The 57 bits from bit `bit` on.
uint64_t Peek(std::span<const uint8_t> data, uint64_t bit) { return Load(data, bit / 8) >> (bit % 8); }

// Whether the first 13 bits of a block can start a non-final dynamic block:
// BFINAL 0, BTYPE 2, HLIT and HDIST at most 29.
constexpr std::array<bool, 8192> kHeadOk = [] {
    std::array<bool, 8192> ok{};
    for (uint32_t v = 0; v < ok.size(); ++v) ok[v] = (v & 7) == 4 && ((v >> 3) & 31) <= 29 && ((v >> 8) & 31) <= 29;
    return ok;
}();

// The share of the code space that four 3-bit code lengths take, in 1/128ths.
constexpr std::array<uint16_t, 4096> kPrecodeShare = [] {
    std::array<uint16_t, 4096> share{};
    for (uint32_t v = 0; v < share.size(); ++v)
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t len = (v >> (3 * k)) & 7;
            if (len != 0) share[v] = static_cast<uint16_t>(share[v] + (128u >> len));
        }
    return share;
}();

// Whether a header at `p` (whose first 17 bits are in `head`) is one zlib accepts.
bool Plausible(std::span<const uint8_t> data, uint64_t p, uint64_t head) {
    const unsigned precodeCount = static_cast<unsigned>((head >> 13) & 15) + 4;
    // The code-length code must be complete.
    const uint64_t lengths = Peek(data, p + 17) & ((uint64_t{1} << (3 * precodeCount)) - 1);
    uint32_t used = 0;
    for (unsigned shift = 0; shift < 60; shift += 12) used += kPrecodeShare[(lengths >> shift) & 4095];
    if (used != 128) return false;
    BitReader bits(data, p + 3);
    DynamicLengths dynamic;
    return ReadDynamicLengths(bits, dynamic) == BlockStatus::kNext;
}

}  // namespace

uint64_t FindDynamicBlock(std::span<const uint8_t> data, uint64_t from, uint64_t to) {
    to = std::min<uint64_t>(to, static_cast<uint64_t>(data.size()) * 8);
    for (uint64_t byte = from / 8; byte * 8 < to; ++byte) {
        const uint64_t word = Load(data, byte);  // the 8 positions of this byte with the bits after each
        // The positions whose first three bits are BFINAL 0 and BTYPE 2 (bits 0, 0, 1).
        uint32_t starts = static_cast<uint32_t>(~word & ~(word >> 1) & (word >> 2)) & 0xff;
        while (starts != 0) {
            const unsigned shift = static_cast<unsigned>(std::countr_zero(starts));
            starts &= starts - 1;
            const uint64_t p = byte * 8 + shift;
            if (p < from || p >= to || !kHeadOk[(word >> shift) & 8191]) continue;
            if (Plausible(data, p, word >> shift)) return p;
        }
    }
    return kNoBlock;
}

}  // namespace vxhost::deflate
