// Pattern tables and the conversion of dot levels into dot patterns.
#include "dot_conversion.h"

#include <array>
#include <span>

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

std::span<const Level> TableOf(int type) {
    switch (type) {
        case 1: return kPatternTable1;
        case 2: return kPatternTable2;
        case 3: return kPatternTable3;
        default: return {};
    }
}

uint8_t ConvertNibble(unsigned value, std::span<const Level> table, uint32_t& state) {
    if (value >= table.size()) return 0;
    const Level& level = table[value];
    if (level.count == 1) return level.patterns[0];
    const unsigned choice = NextPatternChoice(state) / (32767u / level.count + 1u);
    return level.patterns[choice];
}

}  // namespace

uint16_t NextPatternChoice(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<uint16_t>((state >> 16) & 0x7FFFu);
}

void ConvertDots(uint8_t* span, std::ptrdiff_t length, int type, uint32_t& state) {
    const std::span<const Level> table = TableOf(type);
    if (table.empty() || length <= 0) return;
    for (std::ptrdiff_t i = 0; i < length; ++i) {
        const unsigned byte = span[i];
        if (byte == 0) continue;
        const unsigned high = byte >> 4;
        const unsigned low = byte & 0xF;
        const unsigned convertedHigh = high != 0 ? ConvertNibble(high, table, state) : 0u;
        const unsigned convertedLow = low != 0 ? ConvertNibble(low, table, state) : 0u;
        span[i] = static_cast<uint8_t>((convertedHigh << 4) | convertedLow);
    }
}

}  // namespace vxo
