// Driver-database keys outside paper and print mode: companion files,
// constants, relations, colour and option keys, media-only keys.
#include <gtest/gtest.h>

#include <vector>

#include "conformance.h"

namespace {

using namespace conformance;

using Params = std::vector<std::pair<uint32_t, int32_t>>;
// Fills only the first member of Settings, the pairs of parameter index and value: P({{9, 0}, {19,
// 1}}) sets parameter 9 to 0 and parameter 19 to 1. No strings are given.
Settings P(Params p) { return Settings{std::move(p)}; }

// Each row passes empty settings, so these keys must answer without any parameter. The element
// type is part of what is expected: 58420 and 59400 exceed 32767 and need U16, while 9000 and
// 12000 fit I16. Key 4146 expects a kind of computed record instead of literal values.
TEST(CatalogueDrv, CompanionFilesAndConstants) {
    CheckAll(Entry::Drv, {
        {4127, {}, Text("pqtjprn2.icm")}, {4149, {}, Text("kvsop38.dll")}, {4155, {}, Text("kvsd438.dll")},
        {4162, {}, Text("pqt_1160.tbl")}, {4168, {}, Text("kvsrh38.dll")},
        {4133, {}, I8({1})}, {4151, {}, I8({1})}, {4172, {}, I8({1})}, {4175, {}, I8({1})},
        {4139, {}, I16({21001, 21002, 21003, 21011, 21013})},
        {4140, {}, I16({21031, 21041, 21042, 21067, 21051, 21052, 21053, 21054})},
        {4145, {}, I16({17810})}, {4153, {}, I8({116})}, {4157, {}, I8({116})}, {4163, {}, I8({-2})},
        {4169, {}, I16({16402, 16645})},
        {4101, {}, U16({21590, 58420})}, {4102, {}, I16({9000, 12000})}, {4132, {}, U16({42000, 59400})},
        {4107, {}, I8({4, 5, 81, 7, 8, 6})}, {4128, {}, I8({0, 28, 5, 1, 5, 28})},
        {4131, {}, I8({4, 1, 5, 1, 81, 0, 7, 7, 8, 4, 18, 0, 17, 2})},
        {4146, {}, Computed(prtdep::ComputedRecordKind::AltPrintableArea)},
    });
    // Two different refusals are pinned here. 4096 is 0x1000, one below the range that starts at
    // 0x1001, and gives DB_NOT_FOUND. The others lie inside the range, up to its last key 8191
    // (0x1FFF), but have no entry, so they give DB_NO_KEY.
    for (uint32_t key : {4096u, 4176u, 4177u, 4180u, 4181u, 8191u}) {
        uint32_t size = 0;
        Context ctx(Entry::Drv, {});
        const int32_t rc = HWR_AccessDrvDataBase(key, ctx.get(), 0, nullptr, &size);
        EXPECT_EQ(rc, key == 4096 ? DB_NOT_FOUND : DB_NO_KEY) << key;
    }
}

// Neighbouring rows of a key differ in little, which shows what decides the answer. For 4105 with
// parameter 9 at 0, moving parameter 19 from 1 to 0 changes the seventh and eighth bytes from 0 to
// 1. Key 4158 holds 3 in its fourth and eighth words only when 9 is 0 and 82 is 1; changing either
// one gives 0 there.
TEST(CatalogueDrv, AreaModeAndOptions) {
    CheckAll(Entry::Drv, {
        {4138, P({{52, 5}}), I8({1})},
        {4138, P({{52, 0}}), I8({0})},
        {4141, P({{52, 5}}), I16({21003})},
        {4141, P({{52, 4}}), I16({21001, 21002})},
        {4142, P({{52, 5}}), I16({21067})},
        {4142, P({{52, 6}}), I16({21041, 21042})},
        {4143, P({{20, 1}}), I16({21051, 21052})},
        {4143, P({{20, 2}}), I16({21053, 21054})},
        {4143, P({{20, 3}}), NotFound()},
        {4105, P({{9, 0}, {19, 1}}), I8({1, 1, 1, 1, 1, 1, 0, 0, -1})},
        {4105, P({{9, 0}, {19, 0}}), I8({1, 1, 1, 1, 1, 1, 1, 1, -1})},
        {4105, P({{9, 1}, {19, 1}}), I8({0, 0, 0, 0, 1, 0, 0, 0, -1})},
        {4105, P({{9, 2}}), NotFound()},
        {4158, P({{9, 0}, {82, 1}}), I16({0, 17402, 2102, 3, 1, 17403, 2103, 3, 2, 17404, 2104, 2})},
        {4158, P({{9, 0}, {82, 0}}), I16({0, 17402, 2102, 0, 1, 17403, 2103, 0, 2, 17404, 2104, 2})},
        {4158, P({{9, 1}, {82, 1}}), I16({0, 17402, 2102, 0, 1, 17403, 2103, 0, 2, 17404, 2104, 2})},
        {4159, P({{9, 0}, {19, 1}}), I16({1, 15601, 1, 32, 2, 15602, 2, 18, 3, 15605, 3, 22})},
        {4159, P({{9, 0}, {19, 2}}), I16({1, 15601, 1, 14, 2, 15602, 2, 18, 3, 15605, 3, 22})},
        {4159, P({{9, 1}, {19, 1}}), I16({1, 15601, 1, 14, 2, 15602, 2, 18, 3, 15605, 3, 22})},
        {4161, P({{9, 0}, {19, 1}}), I8({16, 3, 17, 1, 18, 1})},
        {4161, P({{9, 0}, {19, 0}}), NotFound()},
        {4161, P({{9, 1}, {19, 1}}), NotFound()},
    });
}

// Parameter 0 picks the direction. At 1 the answer follows from parameter 5, at 0 from parameter
// 28, and the two must agree: 263 leads to 20 and 27, and both 20 and 27 lead back to 263. A valid
// value on the side that is not read does not rescue a lookup, and direction 2 finds nothing even
// when both sides are valid.
TEST(CatalogueDrv, Relations) {
    CheckAll(Entry::Drv, {
        {4130, P({{0, 1}, {5, 263}}), I8({20, 27})},
        {4130, P({{0, 1}, {5, 279}}), I16({275})},
        {4130, P({{0, 1}, {5, 1}, {28, 20}}), NotFound()},
        {4130, P({{0, 0}, {28, 20}}), I16({263})},
        {4130, P({{0, 0}, {28, 27}}), I16({263})},
        {4130, P({{0, 0}, {28, 275}}), I16({279})},
        {4130, P({{0, 0}, {5, 263}, {28, 9}}), NotFound()},
        {4130, P({{0, 2}, {5, 263}, {28, 20}}), NotFound()},
        {4129, P({{0, 1}, {5, 279}}), I16({1, 275})},
        {4129, P({{0, 0}, {28, 275}}), I16({1, 279})},
        {4129, P({{0, 1}, {5, 263}, {28, 275}}), NotFound()},
        {4129, P({{0, 0}, {5, 279}, {28, 20}}), NotFound()},
    });
}

TEST(CatalogueDrv, MediaOnlyKeys) {
    std::vector<Case> cases;
    for (int32_t m : {1, 271, 281, 277, 276, 279, 273, 2, 263, 258, 999}) {
        // Media 1 expects 1, 1 and 0 from the three keys, and media 273 expects 0, 0 and 1. The
        // value 999 still gets 0 from each of them, so a media outside the special cases takes a
        // default here and is not refused.
        cases.push_back({4106, P({{5, m}}), I8({m == 1 ? 1 : 0})});
        cases.push_back({4171, P({{5, m}}), I8({m == 1 ? 1 : 0})});
        cases.push_back({4136, P({{5, m}}), I8({m == 258 || m == 273 ? 1 : 0})});
    }
    // Paper-source identifier with the automatic source.
    for (int32_t m : {1, 271, 281, 277, 276, 279, 2}) {
        // The same media is asked twice, so parameter 52 at 5 is the only thing that can turn
        // 21011 into 21013.
        cases.push_back({4134, P({{5, m}, {7, 7}}), I16({21011})});
        cases.push_back({4134, P({{5, m}, {7, 7}, {52, 5}}), I16({21013})});
    }
    // These two media give 21013 without parameter 52 being set.
    for (int32_t m : {273, 263}) cases.push_back({4134, P({{5, m}, {7, 7}}), I16({21013})});
    cases.push_back({4134, P({{5, 1}, {7, 1}}), NotFound()});
    // Media 258 has no answer until parameter 52 is 5, as the next row shows.
    cases.push_back({4134, P({{5, 258}, {7, 7}}), NotFound()});
    cases.push_back({4134, P({{5, 258}, {7, 7}, {52, 5}}), I16({21013})});
    CheckAll(Entry::Drv, cases);
}

// Media 1 and 271 supply two reference blocks, and the other accepted media must match one of them
// byte for byte. A change to one block therefore shows up for its whole group of media.
TEST(CatalogueDrv, MediaParameterBlocks) {
    const Reply first = Ask(Entry::Drv, 4166, P({{5, 1}}));
    const Reply second = Ask(Entry::Drv, 4166, P({{5, 271}}));
    ASSERT_EQ(first.rc, DB_OK);
    ASSERT_EQ(second.rc, DB_OK);
    // The sizes are asserted before the loop below, which indexes both vectors up to 533 and would
    // run past a shorter one.
    ASSERT_EQ(first.bytes.size(), 533u);
    ASSERT_EQ(second.bytes.size(), 533u);
    size_t differ = 0;
    // Each comparison adds 0 or 1, so differ counts byte positions, not the size of the
    // differences.
    for (size_t i = 0; i < 533; ++i) differ += first.bytes[i] != second.bytes[i];
    EXPECT_EQ(differ, 25u);
    for (int32_t m : {1, 263, 262, 275, 278, 383}) EXPECT_EQ(Ask(Entry::Drv, 4166, P({{5, m}})).bytes, first.bytes) << m;
    for (int32_t m : {271, 281, 277, 276, 279, 273, 2})
        EXPECT_EQ(Ask(Entry::Drv, 4166, P({{5, m}})).bytes, second.bytes) << m;
    // Unlike keys 4106, 4171 and 4136, this key has no default: 258 and 999 are refused.
    for (int32_t m : {0, 258, 999}) EXPECT_EQ(Ask(Entry::Drv, 4166, P({{5, m}})).rc, DB_NOT_FOUND) << m;
    // The top eight bits of the descriptor hold the node type, so this checks that the block is
    // stored as a byte leaf.
    EXPECT_EQ(Leaf(Entry::Drv, 4166, P({{5, 1}})).second.descriptor >> 24,
              static_cast<uint32_t>(prtdep::RuleNodeType::LeafBytes));
}

}  // namespace
