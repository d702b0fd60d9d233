// A small driver database with every kind of list, shared by the list,
// allocation and concurrency tests.
#ifndef PRTDEP_LIST_FIXTURE_H
#define PRTDEP_LIST_FIXTURE_H

#include "test_support.h"

namespace prtdep::test {

// Fills a catalogue with the option table, list keys, sub-request keys, composite lists and
// initialisation record rows that the tests read, and gives parameter settings that suit them. The
// option table pairs a value with its identifier, and the 20xxx keys supply further words and the
// default of a list's items. Fault cases replace rules by position, for instance keyDefs[1] for
// key 20492, so the order of the key calls has to stay as it is.
inline void DefineListCatalogue(build::Catalogue& c) {
    using namespace build;
    c.optionTable({
        {28, {{11, 15762}, {9, 15760}, {13, 15767}, {8, 15758}}},
        {7, {{7, 15302}}},
        {5, {{1, 15101}, {271, 15117}}},
        {4, {{1, 15002}}},
    });
    c.key(4108, i8({1}));
    c.key(20492, sw(4, {on(1, i16({20001}))}));
    c.key(20491, sw(4, {on(1, i8({1}))}));
    c.key(20483, i8({1, 1}));
    c.key(4110, sw(4, {on(1, i16({1, 271}))}));
    c.key(20484, i16({271, 1}));
    c.key(4112, i16({11, 9, 13}));
    // Value 8 is not in 4112 and so is the one marked 1. With 4112 cut to {11} this request fails
    // with DB_ERROR.
    c.key(4113, i16({11, 9, 8, 13}));
    c.key(20494, sw(28, {on(11, i16({15712})), on(9, i16({15710})), on(13, i16({15717})), on(8, i16({15708}))}));
    c.key(4114, i8({7}));
    c.key(20482, i8({7, 1}));
    c.key(4116, i8({3, 1}));
    c.key(20493, i8({3, 1}));
    c.key(4118, sw(5, {on(1, i8({2, 4, 5})), on(271, i8({1, 2}))}));
    c.key(20486, sw(8, {on({1, 2}, i8({1})), on(4, i8({2})), on(5, i8({3}))}));
    c.key(20487, sw(8, {on({1, 2}, i8({-4})), on(4, i8({-3})), on(5, i8({-2}))}));
    c.key(20485, sw(5, {on(1, i8({4, 1})), on(271, i8({2, 1}))}));
    c.key(4119, i8({1, 2, 3, 4, 5}));
    c.key(4101, u16({21590, 58420}));

    c.compositeList(4120, {computed(Kind::SetTimeCommand), bytes({0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x0F}),
                           masked(79, 1u << 23, {on(1 << 23, computed(Kind::OptionFlagsCommand))})});
    c.compositeList(4121, {bytes({0x1B, 0x28, 0x62, 0x01, 0x00, 0x01}),
                           sw(28, {on(9, computed(Kind::PageFormatCommand))}),
                           group(7, {bytes({0x1B, 0x28, 0x6C, 0x02, 0x00, 0x34})}),
                           sw(5, {on(1, bytes({0x00})), on(271, bytes({0x07}))})});
    c.compositeList(4123, {bytes({0x1B, 0x40})});

    // Six settings to match, then the rows of parts A, B, C and D. The first record takes C row 1,
    // whose word at offset 6 is 5.
    c.initRecord({{1, 0, 1, 2, 1, 0}, {0, 0, 1, 0}});
    c.initRecord({{1, 0, 1, 4, 1, 0}, {1, 0, 0, 0}});
    c.initRecord({{1, 0, 1, 4, 2, 0}, {1, 0, 2, 0}});  // names a C row that does not exist
    c.initPart(InitPart::A, PartRow(48).u16(0, 116).u8(4, 0xFF).u8(7, 1).text(28, "pqt_1160.tbl"));
    c.initPart(InitPart::A, PartRow(48).u16(0, 116).u16(16, 1));
    c.initPart(InitPart::B, PartRow(40));
    c.initPart(InitPart::C, PartRow(36).u16(0, 13).u16(6, 15));
    c.initPart(InitPart::C, PartRow(36).u16(0, 13).u16(6, 5));
    c.initPart(InitPart::D, PartRow(48));
}

// Settings under which every list of the fixture answers.
inline TestContext ListSettings() {
    // Parameter 79 stays 0, so 4120 leaves out its flags part.
    return TestContext(95, {{4, 1}, {5, 1}, {6, 1}, {7, 7}, {8, 2}, {28, 9}, {29, 21000}, {30, 29700}});
}

}  // namespace prtdep::test

#endif
