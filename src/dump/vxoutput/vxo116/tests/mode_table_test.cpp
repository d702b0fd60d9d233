// Mode-table lookups: rows, columns and every exception rule.
#include <gtest/gtest.h>

#include "mode_table.h"

namespace {

using vxo::ModeSelection;

TEST(ModeTable, RowsAndColumns) {
    // Qualities 15, 10, 5 and 0 map to rows 1 to 4, and other values such as 3 and 20 fall back to
    // row 0.
    EXPECT_EQ(vxo::ModeRow(15), 1);
    EXPECT_EQ(vxo::ModeRow(10), 2);
    EXPECT_EQ(vxo::ModeRow(5), 3);
    EXPECT_EQ(vxo::ModeRow(0), 4);
    EXPECT_EQ(vxo::ModeRow(3), 0);
    EXPECT_EQ(vxo::ModeRow(20), 0);
    // The unlisted medium 99 shares column 0 with medium 0, and media 7 and 8 share column 1.
    const std::pair<uint16_t, int> columns[] = {{0, 0}, {99, 0}, {7, 1}, {8, 1}, {1, 2}, {18, 3}, {15, 4},
                                                {22, 4}, {24, 4}, {21, 5}, {16, 6}, {26, 7}, {27, 8}};
    for (const auto& [media, column] : columns) EXPECT_EQ(vxo::ModeColumn(media), column) << media;
    // An entry sits at row * 36 + column * 4 + plane, so 179 is row 4, column 8, plane 3. In 0x92
    // the low nibble gives depth 2, 0x10 gives conversion type 1 and 0x80 sets the delay.
    const auto table = vxo::ShippedModeTable();
    EXPECT_EQ(table[0], 0x01);
    EXPECT_EQ(table[3 * 36], 0x92);
    EXPECT_EQ(table[4 * 36 + 4 * 3 + 1], 0x44);
    EXPECT_EQ(table[179], 0x24);
}

struct LookupCase {
    const char* name;
    ModeSelection selection;  // quality, media, flag A, flag B
    int depth[4];
    int conversion[4];
    bool delay;
};

TEST(ModeTable, LookupsApplyTheExceptionRules) {
    // Neighbouring cases often differ in one field, which shows the rule at work: with quality 5
    // and medium 0, setting flag B turns the delay off, while medium 1 keeps it.
    const LookupCase cases[] = {
        {"row 0", {3, 0, 1, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, false},
        {"row 1 flag A 0", {15, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, false},
        {"row 1 flag A 1", {15, 0, 1, 0}, {1, 1, 2, 2}, {0, 0, 0, 0}, false},
        {"row 1 column 3", {15, 18, 0, 0}, {1, 2, 2, 2}, {0, 0, 0, 0}, false},
        {"row 2 column 0 mono", {10, 0, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, false},
        {"row 2 column 4", {10, 15, 1, 0}, {1, 4, 4, 4}, {0, 2, 2, 2}, false},
        {"row 2 column 6 mono", {10, 16, 1, 1}, {2, 2, 2, 2}, {1, 0, 0, 0}, false},
        {"row 2 column 1 mono", {10, 7, 1, 1}, {2, 2, 2, 2}, {1, 0, 0, 0}, false},
        {"row 3 column 0", {5, 0, 1, 0}, {2, 2, 2, 2}, {1, 0, 0, 0}, true},
        {"row 3 column 0 mono", {5, 0, 1, 1}, {2, 2, 2, 2}, {1, 0, 0, 0}, false},
        {"row 3 media 1 mono keeps delay", {5, 1, 1, 1}, {2, 2, 2, 2}, {1, 0, 0, 0}, true},
        {"row 3 column 8 mono", {5, 27, 1, 1}, {2, 2, 2, 2}, {1, 0, 0, 0}, false},
        {"row 4 column 3", {0, 18, 1, 0}, {1, 4, 4, 4}, {0, 3, 3, 3}, false},
        {"row 4 column 6 colour", {0, 16, 1, 0}, {1, 4, 4, 4}, {0, 2, 2, 2}, false},
    };
    const auto table = vxo::ShippedModeTable();
    for (const auto& c : cases) {
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(vxo::DepthCode(table, c.selection, p), c.depth[p]) << c.name << " plane " << p;
            EXPECT_EQ(vxo::ConversionType(table, c.selection, p), c.conversion[p]) << c.name << " plane " << p;
        }
        EXPECT_EQ(vxo::DelayFlag(table, c.selection), c.delay) << c.name;
        // The last argument selects continuous mode: a delayed selection needs 21 slots there and
        // 11 in normal mode, and one without delay needs a single slot in both.
        EXPECT_EQ(vxo::BandSlots(table, c.selection, true), c.delay ? 21 : 1) << c.name;
        EXPECT_EQ(vxo::BandSlots(table, c.selection, false), c.delay ? 11 : 1) << c.name;
    }
}

TEST(ModeTable, PlaneModeGivesTheHostsDotLevels) {
    const auto table = vxo::ShippedModeTable();
    const auto black = vxo::PlaneModeOf(table, {5, 0, 1, 0}, 0);
    EXPECT_EQ(black.depth, 2);
    EXPECT_EQ(black.conversionType, 1);
    EXPECT_EQ(black.maxLevel, 3);
    const auto cyan = vxo::PlaneModeOf(table, {0, 18, 1, 0}, 3);
    EXPECT_EQ(cyan.depth, 4);
    EXPECT_EQ(cyan.maxLevel, 6);
    // With a conversion the limit is the highest level of that type's pattern table, 4 for type 2.
    // Without one it is the largest value the depth can hold, 15 for 4 bits, and the unsupported
    // depth 3 gives 0.
    EXPECT_EQ(vxo::MaxDotLevel(4, 2), 4);
    EXPECT_EQ(vxo::MaxDotLevel(4, 0), 15);
    EXPECT_EQ(vxo::MaxDotLevel(1, 0), 1);
    EXPECT_EQ(vxo::MaxDotLevel(3, 0), 0);
}

}  // namespace
