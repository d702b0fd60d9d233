#include "deflate_block_finder.h"

#include <algorithm>
#include <array>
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

bool Plausible(std::span<const uint8_t> data, uint64_t p) {
    const int precodeCount = static_cast<int>((Peek(data, p) >> 13) & 15) + 4;
    const uint64_t lengths = Peek(data, p + 17);
    // The code-length code must be complete.
    uint32_t used = 0;
    for (int k = 0; k < precodeCount; ++k) {
        const uint32_t len = (lengths >> (3 * k)) & 7;
        if (len != 0) used += 128u >> len;
    }
    if (used != 128) return false;
    BitReader bits(data, p + 3);
    DynamicLengths dynamic;
    return ReadDynamicLengths(bits, dynamic) == BlockStatus::kNext;
}

}  // namespace

uint64_t FindDynamicBlock(std::span<const uint8_t> data, uint64_t from, uint64_t to) {
    to = std::min<uint64_t>(to, static_cast<uint64_t>(data.size()) * 8);
    for (uint64_t byte = from / 8; byte * 8 < to; ++byte) {
        const uint64_t word = Load(data, byte);  // the 8 positions of this byte with 13 bits after each
        for (unsigned shift = 0; shift < 8; ++shift) {
            const uint64_t p = byte * 8 + shift;
            if (p < from || p >= to || !kHeadOk[(word >> shift) & 8191]) continue;
            if (Plausible(data, p)) return p;
        }
    }
    return kNoBlock;
}

}  // namespace vxhost::deflate
