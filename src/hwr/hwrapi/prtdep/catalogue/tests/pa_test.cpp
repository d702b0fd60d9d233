// PA keys through HWR_AccessPADataBase: group (parameter 0) and media (parameter 1).
#include <gtest/gtest.h>

#include "conformance.h"

namespace {

using namespace conformance;

// Both parameters are set even when only the group is given; media is then 0, which the keys that
// depend on the group alone must tolerate.
Settings G(int32_t group, int32_t media = 0) { return Settings{{{0, group}, {1, media}}}; }

// Keys 16386 and 16387 return pairs that start with a media number. For each group the two lists
// share no media, and together they name the media that the next test accepts for that group.
TEST(CataloguePa, GroupTables) {
    CheckAll(Entry::PA, {
        {16385, {}, I16({1, 17002, 2041, 2, 17003, 2042, 3, 17004, 2043, 4, 17005, 2044})},
        {16392, {}, I16({10102})},
        {16386, G(1), I16({281, 2067, 277, 2065, 271, 2061})},
        {16386, G(2), I16({1, 2051, 271, 2061})},
        {16386, G(3), I16({1, 2051, 271, 2061})},
        {16386, G(4), I16({1, 2051})},
        {16386, G(0), NotFound()},
        {16386, G(5), NotFound()},
        {16387, G(1), I16({1, 2051, 279, 2066, 276, 2064, 2, 2052, 273, 2062})},
        {16387, G(2), I16({2, 2052})},
        {16387, G(3), I16({2, 2052})},
        {16387, G(4), I16({263, 2059, 2, 2052})},
        {16387, G(0), NotFound()},
    });
}

TEST(CataloguePa, MediaRowsOfEachGroup) {
    struct Row {
        int32_t group;
        std::vector<int32_t> media;
        std::vector<int64_t> pair;     // key 16390
        std::vector<int64_t> options;  // key 16391
    };
    // The options depend on the group alone, while the pair also depends on the media: in group 2,
    // media 1 gives 4, 3 and media 271 gives 2, 1.
    const std::vector<Row> rows = {
        {1, {281, 277, 279, 273}, {3, 1}, {18, 1, 9, 0}},
        {1, {271, 1, 276, 2}, {2, 1}, {18, 1, 9, 0}},
        {2, {1}, {4, 3}, {18, 2, 9, 0}},
        {2, {271, 2}, {2, 1}, {18, 2, 9, 0}},
        {3, {1}, {4, 3}, {18, 0, 9, 0}},
        {3, {271, 2}, {2, 1}, {18, 0, 9, 0}},
        {4, {1}, {4, 2}, {9, 1}},
        {4, {263, 2}, {4, 1}, {9, 1}},
    };
    for (const Row& r : rows) {
        for (int32_t m : r.media) {
            Check(Entry::PA, {16390, G(r.group, m), I8(r.pair)});
            Check(Entry::PA, {16391, G(r.group, m), I8(r.options)});
        }
    }
    // Media a group does not list, and groups outside 1-4.
    for (auto [g, m] : {std::pair{1, 263}, {2, 281}, {3, 263}, {4, 271}, {0, 1}, {5, 1}}) {
        // Media 1 is valid in groups 1 to 4, so the rows for groups 0 and 5 can fail only because
        // of the group.
        Check(Entry::PA, {16390, G(g, m), NotFound()});
        Check(Entry::PA, {16391, G(g, m), NotFound()});
    }
}

}  // namespace
