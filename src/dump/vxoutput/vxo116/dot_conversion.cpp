// Pattern tables and the conversion of dot levels into dot patterns.
#include "dot_conversion.h"

#include <array>

namespace vxo {
namespace {

struct Level {
    uint8_t count;
    std::array<uint8_t, 6> patterns;
};

// Type 1: a nibble holds two 2-bit pixels; every pixel of 1 may become 3.
constexpr std::array<Level, 16> kPatternTable1 = {{
    {1, {0x0}},
    {2, {0x1, 0x3}},
    {1, {0x2}},
    {1, {0x3}},
    {2, {0x4, 0xC}},
    {4, {0x5, 0x7, 0xD, 0xF}},
    {2, {0x6, 0xE}},
    {2, {0x7, 0xF}},
    {1, {0x8}},
    {2, {0x9, 0xB}},
    {1, {0xA}},
    {1, {0xB}},
    {1, {0xC}},
    {2, {0xD, 0xF}},
    {1, {0xE}},
    {1, {0xF}},
}};

// Type 2: level n becomes four dots with n of them set.
constexpr std::array<Level, 5> kPatternTable2 = {{
    {1, {0x0}},
    {4, {0x1, 0x2, 0x4, 0x8}},
    {6, {0x3, 0x5, 0x6, 0x9, 0xA, 0xC}},
    {4, {0x7, 0xB, 0xD, 0xE}},
    {1, {0xF}},
}};

// Type 3: level n becomes two 2-bit dots whose sum is n.
constexpr std::array<Level, 7> kPatternTable3 = {{
    {1, {0x0}},
    {2, {0x1, 0x4}},
    {3, {0x2, 0x5, 0x8}},
    {4, {0x3, 0x6, 0x9, 0xC}},
    {3, {0x7, 0xA, 0xD}},
    {2, {0xB, 0xE}},
    {1, {0xF}},
}};

// The tables as the converter reads them: one entry for every nibble value,
// levels beyond a table becoming 0 without a draw. The pattern number
// r div (32767 div n + 1) is computed as (r * multiplier) >> 32, exact for
// every r below 32768; a multiplier of 0 marks a level without a choice.
struct NibbleEntry {
    uint32_t multiplier;
    std::array<uint8_t, 6> patterns;
};
using NibbleTable = std::array<NibbleEntry, 16>;

template <std::size_t N>
constexpr NibbleTable MakeNibbleTable(const std::array<Level, N>& levels) {
    NibbleTable table{};
    for (std::size_t v = 0; v < N; ++v) {
        const Level& level = levels[v];
        table[v].patterns = level.patterns;
        if (level.count > 1) {
            const uint64_t divisor = 32767u / level.count + 1u;
            table[v].multiplier = static_cast<uint32_t>(((uint64_t{1} << 32) + divisor - 1) / divisor);
        }
    }
    return table;
}

constexpr NibbleTable kNibbles1 = MakeNibbleTable(kPatternTable1);
constexpr NibbleTable kNibbles2 = MakeNibbleTable(kPatternTable2);
constexpr NibbleTable kNibbles3 = MakeNibbleTable(kPatternTable3);

const NibbleTable* TableOf(int type) {
    switch (type) {
        case 1: return &kNibbles1;
        case 2: return &kNibbles2;
        case 3: return &kNibbles3;
        default: return nullptr;
    }
}

}  // namespace

uint16_t NextPatternChoice(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<uint16_t>((state >> 16) & 0x7FFFu);
}

void ConvertDots(uint8_t* span, std::ptrdiff_t length, int type, uint32_t& state) {
    const NibbleTable* table = TableOf(type);
    if (table == nullptr || length <= 0) return;
    // One and two steps of the generator are computed side by side, so a
    // byte costs one step of the dependency chain whatever its nibbles draw.
    constexpr uint32_t kA = 214013u, kC = 2531011u;
    constexpr uint32_t kA2 = kA * kA, kC2 = kA * kC + kC;
    uint32_t seed = state;
    for (std::ptrdiff_t i = 0; i < length; ++i) {
        const unsigned byte = span[i];
        if (byte == 0) continue;
        const NibbleEntry& high = (*table)[byte >> 4];
        const NibbleEntry& low = (*table)[byte & 0xF];
        const uint32_t one = seed * kA + kC;
        const uint32_t two = seed * kA2 + kC2;
        const bool highDraws = high.multiplier != 0;
        const bool lowDraws = low.multiplier != 0;
        const uint32_t lowState = highDraws ? two : one;
        const uint64_t highR = (one >> 16) & 0x7FFFu;
        const uint64_t lowR = (lowState >> 16) & 0x7FFFu;
        const uint8_t highPattern = high.patterns[static_cast<std::size_t>((highR * high.multiplier) >> 32)];
        const uint8_t lowPattern = low.patterns[static_cast<std::size_t>((lowR * low.multiplier) >> 32)];
        seed = highDraws ? (lowDraws ? two : one) : (lowDraws ? one : seed);
        span[i] = static_cast<uint8_t>((highPattern << 4) | lowPattern);
    }
    state = seed;
}

}  // namespace vxo
