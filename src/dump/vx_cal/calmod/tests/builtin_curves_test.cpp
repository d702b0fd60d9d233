// Checks of the built-in curve table: the groups and their slots, the shape
// of every curve, the entries that are fixed by calibration measurements, and
// how the +3 curves relate to the -3 curves.
#include "builtin_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace calmod {
namespace {

// Indices into a curve, in the same order as the entries of the samples below; the steps are finer
// near both ends.
constexpr std::array<int, 11> kSampleLevels = {0, 16, 32, 64, 96, 128, 160, 192, 224, 240, 255};

// Null for an id that no group has, which SlotCurve turns into a test failure.
const CurveGroup* FindGroup(int32_t tableId) {
    for (const CurveGroup& g : BuiltinCurveGroups()) {
        if (g.tableId == tableId) return &g;
    }
    return nullptr;
}

// record 0 is value -3, record 1 is value +3.
const Curve& SlotCurve(int32_t tableId, int record, int slot) {
    // An all-zero curve is returned for a missing one, so that the caller gets a reference that
    // stays valid. EXPECT is used because a gtest ASSERT cannot leave a function that returns a
    // value.
    static const Curve kMissing{};
    const CurveGroup* g = FindGroup(tableId);
    const Curve* c = g ? g->records[static_cast<size_t>(record)].curves[static_cast<size_t>(slot)] : nullptr;
    EXPECT_NE(c, nullptr) << tableId << " record " << record << " slot " << slot;
    return c ? *c : kMissing;
}

// Entry i is 16 * i, so the last one is 16 * 255 = 4080, the highest end value the tests accept.
Curve Identity() {
    Curve c{};
    for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint16_t>(16 * i);
    return c;
}

// Compares each slot by its end entry or, for the marked ones, as a whole curve. The marks are
// negative so that they cannot equal a real entry, which is unsigned.
TEST(BuiltinCurves, GroupsRecordsAndEndValues) {
    // Entry 255 of slots 0-3 for -3 and +3; kI, kH1 and kH2 stand for the
    // identity and the two half-scale curves.
    constexpr int kI = -1, kH1 = -2, kH2 = -3;
    struct Row {
        int32_t tableId;
        std::array<int, 4> minus, plus;
    };
    const std::array<Row, 9> want = {{
        {1200, {3952, 3952, 3952, kH1}, {3952, 3952, 3952, kH1}},
        {1201, {4080, 4080, 4080, 4080}, {4080, 4080, 4080, 4080}},
        {1203, {kI, kI, kI, kI}, {kI, kI, kI, kI}},
        {1205, {4080, 4080, 4080, kH2}, {3613, 3613, 3613, kH2}},
        {1206, {3268, 3589, 4080, kI}, {2890, 3174, 3613, kI}},
        {1207, {3068, 3068, 3068, kI}, {2713, 2713, 2713, kI}},
        {1208, {4080, 4080, 4080, kI}, {3613, 3613, 3613, kI}},
        {1209, {3682, 3682, 3682, kI}, {3256, 3256, 3256, kI}},
        {1217, {3818, 3818, 3861, kH2}, {3376, 3376, 3414, kH2}},
    }};
    // Both half-scale curves end at 2040, so the end entry cannot tell them apart; the loop below
    // compares whole curves against these two.
    const Curve& h1 = SlotCurve(1200, 0, 3);
    const Curve& h2 = SlotCurve(1205, 0, 3);
    EXPECT_NE(h1, h2);
    EXPECT_EQ(h1[255], 2040);
    EXPECT_EQ(h2[255], 2040);
    EXPECT_EQ(SlotCurve(1203, 0, 0), Identity());

    const std::span<const CurveGroup> groups = BuiltinCurveGroups();
    // Must stop the test on a mismatch, since the loop indexes groups by the rows of want.
    ASSERT_EQ(groups.size(), want.size());
    for (size_t g = 0; g < want.size(); ++g) {
        SCOPED_TRACE(want[g].tableId);
        EXPECT_EQ(groups[g].tableId, want[g].tableId);
        EXPECT_EQ(groups[g].records[0].value, -3);
        EXPECT_EQ(groups[g].records[1].value, +3);
        for (int r = 0; r < 2; ++r) {
            const CurveRecord& record = groups[g].records[static_cast<size_t>(r)];
            for (size_t slot = 4; slot < kCurveSlots; ++slot) EXPECT_EQ(record.curves[slot], nullptr) << slot;
            const std::array<int, 4>& ends = r == 0 ? want[g].minus : want[g].plus;
            for (size_t slot = 0; slot < 4; ++slot) {
                SCOPED_TRACE(::testing::Message() << "value " << record.value << " slot " << slot);
                // An empty slot ends the test here, before the pointer is followed.
                ASSERT_NE(record.curves[slot], nullptr);
                const Curve& c = *record.curves[slot];
                switch (ends[slot]) {
                    case kI: EXPECT_EQ(c, Identity()); break;
                    case kH1: EXPECT_EQ(c, h1); break;
                    case kH2: EXPECT_EQ(c, h2); break;
                    default:
                        EXPECT_EQ(c[255], ends[slot]);
                        // The identity ends at 4080 too, so for rows such as 1201 the end entry
                        // alone would accept it.
                        EXPECT_NE(c, Identity());
                }
            }
        }
    }
}

TEST(BuiltinCurves, EveryCurveStartsAtZeroNeverDecreasesAndEndsInRange) {
    for (const CurveGroup& g : BuiltinCurveGroups()) {
        for (const CurveRecord& record : g.records) {
            for (const Curve* c : record.curves) {
                if (c == nullptr) continue;
                SCOPED_TRACE(::testing::Message() << g.tableId << " value " << record.value);
                EXPECT_EQ((*c)[0], 0);
                for (size_t i = 1; i < kCurveEntries; ++i) EXPECT_LE((*c)[i - 1], (*c)[i]) << "at " << i;
                // 2040 is half of 4080, so the range runs from the half-scale curves up to the
                // identity.
                EXPECT_GE((*c)[255], 2040);
                EXPECT_LE((*c)[255], 4080);
            }
        }
    }
}

// Pins the course of a curve between its ends, which the end values and the rising order leave
// open.
TEST(BuiltinCurves, MeasuredEntriesAtTheSampleLevels) {
    struct Sample {
        int32_t tableId;
        int record;
        int slot;
        std::array<uint16_t, 11> entries;
    };
    const std::array<Sample, 10> samples = {{
        {1200, 0, 0, {0, 81, 171, 380, 622, 915, 1298, 1857, 2707, 3206, 3952}},
        {1200, 0, 3, {0, 64, 152, 311, 471, 639, 824, 1043, 1335, 1557, 2040}},  // H1
        {1201, 0, 0, {0, 123, 236, 481, 782, 1148, 1583, 2122, 2867, 3375, 4080}},
        {1205, 0, 0, {0, 92, 221, 434, 622, 891, 1226, 1541, 2060, 2713, 4080}},
        {1205, 1, 0, {0, 81, 195, 384, 550, 788, 1084, 1363, 1822, 2399, 3613}},
        {1205, 0, 3, {0, 65, 131, 253, 382, 542, 726, 927, 1250, 1565, 2040}},  // H2
        {1217, 1, 3, {0, 65, 131, 253, 382, 542, 726, 927, 1250, 1565, 2040}},  // H2
        {1207, 0, 0, {0, 103, 231, 484, 728, 989, 1258, 1516, 1880, 2240, 3068}},
        {1207, 1, 0, {0, 91, 204, 428, 644, 875, 1112, 1340, 1662, 1981, 2713}},
        {1200, 1, 0, {0, 81, 171, 380, 622, 915, 1298, 1857, 2707, 3206, 3952}},  // +3 equals -3
    }};
    for (const Sample& s : samples) {
        SCOPED_TRACE(::testing::Message() << s.tableId << " record " << s.record << " slot " << s.slot);
        const Curve& c = SlotCurve(s.tableId, s.record, s.slot);
        for (size_t i = 0; i < kSampleLevels.size(); ++i) {
            EXPECT_EQ(c[static_cast<size_t>(kSampleLevels[i])], s.entries[i]) << "level " << kSampleLevels[i];
        }
    }
}

// Covers slot 3 as well, and table 1203 besides the two in the name; the curves are compared by
// content, entry for entry.
TEST(BuiltinCurves, SameCurvesForBothValuesOfTables1200And1201) {
    for (int32_t id : {1200, 1201, 1203}) {
        for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(SlotCurve(id, 0, slot), SlotCurve(id, 1, slot)) << id;
    }
}

// Slot 3 is left out because it holds the identity or a half-scale curve, unscaled, for both
// values.
TEST(BuiltinCurves, PlusThreeCurvesAreTheScaledMinusThreeCurves) {
    for (int32_t id : {1205, 1206, 1207, 1208, 1209, 1217}) {
        for (int slot = 0; slot < 3; ++slot) {
            SCOPED_TRACE(::testing::Message() << id << " slot " << slot);
            const Curve& minus = SlotCurve(id, 0, slot);
            const Curve& plus = SlotCurve(id, 1, slot);
            // The factor comes from the end entries; for slot 0 of table 1205 it is 3613 / 4080 =
            // 0.8855.
            const double factor = static_cast<double>(plus[255]) / static_cast<double>(minus[255]);
            EXPECT_GE(factor, 0.884);
            EXPECT_LE(factor, 0.886);
            for (size_t i = 0; i < kCurveEntries; ++i) {
                // Slot 0 of table 1205 at level 240: 2713 * 0.8855 rounds to 2402 against the
                // stored 2399, a difference of 3 within the allowed 5.
                const long scaled = std::lround(static_cast<double>(minus[i]) * factor);
                EXPECT_LE(std::labs(long{plus[i]} - scaled), 5) << "at " << i;
            }
        }
    }
}

// The 72 are 9 groups of 2 records with 4 filled slots. The 46 are the identity and the two
// half-scale curves, 3 from table 1200, 4 from table 1201 and 6 * 2 * 3 = 36 from the scaled
// tables, so no two of these may coincide.
TEST(BuiltinCurves, SeventyTwoSlotsHoldFortySixDifferentCurves) {
    size_t filled = 0;
    std::set<std::vector<uint16_t>> distinct;
    for (const CurveGroup& g : BuiltinCurveGroups()) {
        for (const CurveRecord& record : g.records) {
            for (const Curve* c : record.curves) {
                if (c == nullptr) continue;
                ++filled;
                // Copying the entries makes the set compare contents, not addresses.
                distinct.insert(std::vector<uint16_t>(c->begin(), c->end()));
            }
        }
    }
    EXPECT_EQ(filled, 72u);
    EXPECT_EQ(distinct.size(), 46u);
}

}  // namespace
}  // namespace calmod
