// PA keys: the media groups (parameter 0, 1-4) and, per group and media
// (parameter 1), the pair and option rows the host shows for them.
#include <vector>

#include "catalogue_parts.h"

namespace prtdep::catalogue {
namespace {

using namespace build;

constexpr uint16_t kGroupParam = 0;
constexpr uint16_t kMediaParam = 1;

// Keys 16390 and 16391 of one group for a set of media.
struct GroupMediaRow {
    int32_t group;
    std::vector<int32_t> media;
    std::vector<int32_t> k16390;
};

// Key 16391 of each group (the same for every media the group lists).
struct GroupRow {
    int32_t group;
    std::vector<int32_t> k16391;
};

const std::vector<GroupMediaRow> kGroupMedia{
    {1, {281, 277, 279, 273}, {3, 1}},
    {1, {271, 1, 276, 2}, {2, 1}},
    {2, {1}, {4, 3}},
    {2, {271, 2}, {2, 1}},
    {3, {1}, {4, 3}},
    {3, {271, 2}, {2, 1}},
    {4, {1}, {4, 2}},
    {4, {263, 2}, {4, 1}},
};

const std::vector<GroupRow> kGroups{
    {1, {18, 1, 9, 0}},
    {2, {18, 2, 9, 0}},
    {3, {18, 0, 9, 0}},
    {4, {9, 1}},
};

Rule GroupMediaTree() {
    std::vector<Case> groups;
    for (const GroupRow& g : kGroups) {
        std::vector<Case> media;
        for (const GroupMediaRow& r : kGroupMedia) {
            if (r.group != g.group) continue;
            const Rule leaves = seq({forKey(16390, i8(r.k16390)), forKey(16391, i8(g.k16391))});
            for (int32_t m : r.media) media.push_back(on(m, leaves));
        }
        groups.push_back(on(g.group, sw(kMediaParam, media)));
    }
    return sw(kGroupParam, groups);
}

}  // namespace

void DefinePaKeys(Catalogue& c) {
    // Groups: group, identifier, identifier.
    c.key(16385, i16({1, 17002, 2041, 2, 17003, 2042, 3, 17004, 2043, 4, 17005, 2044}));
    // Media of each group: pairs (media, identifier).
    c.key(16386, sw(kGroupParam, {on(1, i16({281, 2067, 277, 2065, 271, 2061})),
                                  on({2, 3}, i16({1, 2051, 271, 2061})),
                                  on(4, i16({1, 2051}))}));
    c.key(16387, sw(kGroupParam, {on(1, i16({1, 2051, 279, 2066, 276, 2064, 2, 2052, 273, 2062})),
                                  on({2, 3}, i16({2, 2052})),
                                  on(4, i16({263, 2059, 2, 2052}))}));
    c.keys({16390, 16391}, GroupMediaTree());
    c.key(16392, i16({10102}));
}

}  // namespace prtdep::catalogue
