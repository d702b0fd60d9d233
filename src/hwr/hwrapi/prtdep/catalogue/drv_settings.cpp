// Driver-database keys that are neither paper nor print mode: the settings
// lists and their relations, the colour and option keys, the option table,
// and the companion files and constants.
#include <utility>
#include <vector>

#include "catalogue_parts.h"
#include "media_table.h"
#include "paper_table.h"

namespace prtdep::catalogue {
namespace {

using namespace build;

constexpr uint16_t kRelationParam = 0;  // 0: from paper size to media, 1: from media to paper size
constexpr uint16_t kMediaParam = 5;
constexpr uint16_t kColourParam = 9;
constexpr uint16_t kOptionA = 19;  // further print options the host sets (parameters 19, 20, 82)
constexpr uint16_t kOptionB = 20;
constexpr uint16_t kOptionC = 82;
constexpr uint16_t kPaperParam = 28;

void DefineSettingLists(Catalogue& c) {
    c.key(4107, i8({4, 5, 81, 7, 8, 6}));  // the parameters that make a print mode
    c.key(4108, i8({1}));
    c.key(20483, i8({1, 1}));
    c.key(4128, i8({0, 28, 5, 1, 5, 28}));  // relation descriptors: selector, from, to
    c.key(4131, i8({4, 1, 5, 1, 81, 0, 7, 7, 8, 4, 18, 0, 17, 2}));  // default settings: parameter, value
    c.key(4174, i8({0}));

    // Relations between paper size and media.
    c.key(4129, rules({
                    when({p(kRelationParam) == 1, p(kMediaParam) == 279}, i16({1, 275})),
                    when({p(kRelationParam) == 0, p(kPaperParam) == 275}, i16({1, 279})),
                }));
    c.key(4130, rules({
                    when({p(kRelationParam) == 1, p(kMediaParam) == 263}, i8({20, 27})),
                    when({p(kRelationParam) == 1, p(kMediaParam) == 279}, i16({275})),
                    when({p(kRelationParam) == 0, p(kPaperParam).in({20, 27})}, i16({263})),
                    when({p(kRelationParam) == 0, p(kPaperParam) == 275}, i16({279})),
                }));
}

void DefineColourKeys(Catalogue& c) {
    c.key(4105, rules({
                    when({p(kColourParam) == 0, p(kOptionA) == 1}, i8({1, 1, 1, 1, 1, 1, 0, 0, -1})),
                    when({p(kColourParam) == 0}, i8({1, 1, 1, 1, 1, 1, 1, 1, -1})),
                    when({p(kColourParam) == 1}, i8({0, 0, 0, 0, 1, 0, 0, 0, -1})),
                }));
    auto table4158 = [](int32_t f) { return i16({0, 17402, 2102, f, 1, 17403, 2103, f, 2, 17404, 2104, 2}); };
    c.key(4158, rules({
                    when({p(kColourParam) == 0, p(kOptionC) == 1}, table4158(3)),
                    always(table4158(0)),
                }));
    auto table4159 = [](int32_t s) { return i16({1, 15601, 1, s, 2, 15602, 2, 18, 3, 15605, 3, 22}); };
    c.key(4159, rules({
                    when({p(kColourParam) == 0, p(kOptionA) == 1}, table4159(32)),
                    always(table4159(14)),
                }));
    c.key(4161, rules({when({p(kColourParam) == 0, p(kOptionA) == 1}, i8({16, 3, 17, 1, 18, 1}))}));
    c.key(4143, rules({
                    when({p(kOptionB) == 1}, i16({21051, 21052})),
                    when({p(kOptionB) == 2}, i16({21053, 21054})),
                }));
}

void DefineOptionTable(Catalogue& c) {
    std::vector<std::pair<uint16_t, uint32_t>> papers, media;
    for (const PaperRow& r : kPapers)
        papers.emplace_back(static_cast<uint16_t>(r.code), static_cast<uint32_t>(r.optionId));
    for (const MediaRow& r : kMedia)
        media.emplace_back(static_cast<uint16_t>(r.code), static_cast<uint32_t>(r.optionId));
    c.optionTable({{kPaperParam, papers}, {7, {{7, 15302}}}, {kMediaParam, media}, {4, {{1, 15002}}}});
}

void DefineCompanionKeys(Catalogue& c) {
    c.key(4127, wtext("pqtjprn2.icm"));  // colour profile
    c.key(4149, wtext("kvsop38.dll"));
    c.key(4155, wtext("kvsd438.dll"));
    c.key(4162, wtext("pqt_1160.tbl"));  // halftone table file that calibration copies
    c.key(4168, wtext("kvsrh38.dll"));
    for (uint16_t k : std::initializer_list<uint16_t>{4133, 4151, 4172, 4175}) c.key(k, i8({1}));
    c.key(4139, i16({21001, 21002, 21003, 21011, 21013}));
    c.key(4140, i16({21031, 21041, 21042, 21067, 21051, 21052, 21053, 21054}));
    c.key(4145, i16({17810}));
    c.key(4153, i8({116}));
    c.key(4157, i8({116}));
    c.key(4163, i8({-2}));
    c.key(4169, i16({16402, 16645}));
}

}  // namespace

void DefineDrvSettingKeys(Catalogue& c) {
    DefineSettingLists(c);
    DefineColourKeys(c);
    DefineOptionTable(c);
    DefineCompanionKeys(c);
}

}  // namespace prtdep::catalogue
