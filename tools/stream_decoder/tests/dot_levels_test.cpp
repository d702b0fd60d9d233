/*
 * Checks ConvertedFrom against a table of the patterns each 4-bit level may turn into. The first
 * test tries every level with every pattern for types 1 to 3, one nibble at a time; the second
 * uses whole spans, where both nibbles of a byte and the span lengths count, and covers type 0,
 * which has an empty table entry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "stream_decoder.h"

namespace vxdecode {
namespace {

// The patterns each level may become, per conversion type (levels beyond a table become 0).
const std::vector<std::vector<std::vector<unsigned>>> kPatterns = {
    {},
    {{0x0}, {0x1, 0x3}, {0x2}, {0x3}, {0x4, 0xC}, {0x5, 0x7, 0xD, 0xF}, {0x6, 0xE}, {0x7, 0xF},
     {0x8}, {0x9, 0xB}, {0xA}, {0xB}, {0xC}, {0xD, 0xF}, {0xE}, {0xF}},
    {{0x0}, {0x1, 0x2, 0x4, 0x8}, {0x3, 0x5, 0x6, 0x9, 0xA, 0xC}, {0x7, 0xB, 0xD, 0xE}, {0xF}},
    {{0x0}, {0x1, 0x4}, {0x2, 0x5, 0x8}, {0x3, 0x6, 0x9, 0xC}, {0x7, 0xA, 0xD}, {0xB, 0xE}, {0xF}},
};

TEST(DotLevels, AcceptsExactlyThePatternsOfEachLevel) {
    for (int type = 1; type <= 3; ++type) {
        const auto& table = kPatterns[static_cast<size_t>(type)];
        for (unsigned level = 0; level < 16; ++level) {
            for (unsigned pattern = 0; pattern < 16; ++pattern) {
                // Type 2 lists levels 0 to 4, so for level 5 and up pattern 0 alone is expected to
                // pass; type 1 lists all 16 levels.
                const bool listed = level < table.size()
                                        ? std::count(table[level].begin(), table[level].end(), pattern) > 0
                                        : pattern == 0;
                // The level in the low nibble, and in the high nibble next to a zero.
                EXPECT_EQ(ConvertedFrom(type, static_cast<uint8_t>(level), static_cast<uint8_t>(pattern)), listed)
                    << "type " << type << " level " << level << " pattern " << pattern;
                EXPECT_EQ(ConvertedFrom(type, static_cast<uint8_t>(level << 4), static_cast<uint8_t>(pattern << 4)),
                          listed)
                    << "type " << type << " level " << level << " pattern " << pattern;
            }
        }
    }
}

TEST(DotLevels, MatchesTheConvertedSpansAndRefusesOthers) {
    using B = std::vector<uint8_t>;
    // Nibbles are matched one by one, so equal levels may differ in result: 0x11 becomes 0x13
    // because level 1 allows both 1 and 3.
    EXPECT_TRUE(ConvertedFrom(1, B{0x11, 0x55, 0x10, 0x01}, B{0x13, 0x5F, 0x30, 0x01}));
    EXPECT_TRUE(ConvertedFrom(2, B{0x12, 0x34, 0x20}, B{0x19, 0x7F, 0xA0}));
    EXPECT_TRUE(ConvertedFrom(3, B{0x16, 0x23, 0x50}, B{0x1F, 0x53, 0xE0}));
    EXPECT_FALSE(ConvertedFrom(2, B{0x12, 0x34, 0x20}, B{0x19, 0x7F, 0xA1}));  // a zero nibble gained a dot
    EXPECT_FALSE(ConvertedFrom(3, B{0x16}, B{0x16}));                          // 6 must become F
    // The shared first byte would pass under type 1, so the extra byte alone causes the refusal,
    // even though it is zero.
    EXPECT_FALSE(ConvertedFrom(1, B{0x11}, B{0x11, 0x00}));                    // lengths differ
    EXPECT_TRUE(ConvertedFrom(0, B{0x12, 0x00}, B{0x12, 0x00}));
    EXPECT_FALSE(ConvertedFrom(0, B{0x12}, B{0x13}));
}

}  // namespace
}  // namespace vxdecode
