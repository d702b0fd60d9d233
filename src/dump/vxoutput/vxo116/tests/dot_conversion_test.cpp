// Pattern choice and dot conversion on known generator values and short
// spans whose draws and patterns are checked by hand.
#include <gtest/gtest.h>

#include <vector>

#include "dot_conversion.h"

namespace {

TEST(NextPatternChoice, GivesTheGeneratorsFirstValues) {
    uint32_t state = 1;
    std::vector<uint16_t> values;
    for (int i = 0; i < 8; ++i) values.push_back(vxo::NextPatternChoice(state));
    EXPECT_EQ(values, (std::vector<uint16_t>{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358}));
}

struct ConversionCase {
    int type;
    std::vector<uint8_t> input, output;
    int draws;
};

TEST(ConvertDots, ConvertsHandCheckedSpans) {
    const std::vector<ConversionCase> cases = {
        {1, {0x11, 0x55, 0x10, 0x01}, {0x13, 0x5F, 0x30, 0x01}, 6},
        {2, {0x12, 0x34, 0x20}, {0x19, 0x7F, 0xA0}, 4},
        {3, {0x16, 0x23, 0x50}, {0x1F, 0x53, 0xE0}, 4},
        // Nibbles beyond a table's levels become 0 and draw nothing; zero
        // bytes stay zero.
        {2, {0x77, 0x00, 0x5F}, {0x00, 0x00, 0x00}, 0},
        {3, {0x99, 0x00}, {0x00, 0x00}, 0},
        {0, {0x12, 0x34}, {0x12, 0x34}, 0},
        {4, {0x12, 0x34}, {0x12, 0x34}, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> span = c.input;
        uint32_t state = 1;
        vxo::ConvertDots(span.data(), static_cast<std::ptrdiff_t>(span.size()), c.type, state);
        EXPECT_EQ(span, c.output) << "type " << c.type;
        uint32_t expected = 1;
        for (int i = 0; i < c.draws; ++i) vxo::NextPatternChoice(expected);
        EXPECT_EQ(state, expected) << "draws of type " << c.type;
    }
}

TEST(ConvertDots, TypeOneNeverClearsAnInkedNibble) {
    uint32_t state = 99;
    for (int round = 0; round < 50; ++round)
        for (unsigned v = 1; v < 256; ++v) {
            uint8_t byte = static_cast<uint8_t>(v);
            vxo::ConvertDots(&byte, 1, 1, state);
            EXPECT_EQ((byte >> 4) != 0, (v >> 4) != 0);
            EXPECT_EQ((byte & 15) != 0, (v & 15) != 0);
            // Every 2-bit pixel keeps its value or turns 1 into 3.
            for (int shift = 0; shift < 8; shift += 2) {
                const unsigned before = static_cast<unsigned>((v >> shift) & 3), after = static_cast<unsigned>((byte >> shift) & 3);
                EXPECT_TRUE(after == before || (before == 1 && after == 3));
            }
        }
}

}  // namespace
