// Print-mode keys through HWR_AccessDrvDataBase: every media-quality pair in
// both colour modes and every feed setting, the lists that enumerate them,
// the print-mode commands inside list 4121 and the output initialisation
// record of key 4126.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "conformance.h"

namespace {

using namespace conformance;

// What the tests expect of one medium. mediaByte goes into the ESC ( c command and feedByte ends
// list 4121 in the normal area; the two differ for some media, such as 281 with 0x09 and 0x0D.
// mono31 tells whether colour 1 changes the first data byte of ESC ( c from 0x30 to 0x31.
struct Media {
    int32_t code;
    std::vector<int32_t> qualities;
    int32_t defaultQuality;
    uint8_t mediaByte, feedByte;
    bool mono31;
    uint32_t optionId;
    uint16_t recordCode;  // media code of the output initialisation record
    uint16_t slot;        // its part-A slot (media 1: see SlotA)
};
// The order is that of list 4110, whose entries are compared by index, and the first row is its
// default. The quality lists add up to the 21 modes counted below, so adding a quality also
// changes that count and the number of initialisation records.
const std::vector<Media> kMedia = {
    {1, {2, 4, 5}, 4, 0x00, 0x00, true, 15101, 0, 0},       {271, {1, 2}, 2, 0x07, 0x07, true, 15117, 16, 4},
    {281, {1, 3}, 3, 0x09, 0x0D, false, 15127, 26, 5},      {277, {1, 2, 3}, 3, 0x05, 0x05, false, 15123, 22, 6},
    {276, {1, 2}, 2, 0x06, 0x06, false, 15122, 21, 7},      {279, {1, 2, 3}, 3, 0x05, 0x0C, false, 15125, 24, 8},
    {273, {3}, 3, 0x03, 0x03, false, 15119, 18, 9},         {2, {2, 4}, 2, 0x02, 0x02, false, 15102, 1, 10},
    {263, {2, 3, 4}, 3, 0x08, 0x08, true, 15109, 8, 11},
};

// The short block has 5 bytes of head and 3 of data, as its fourth byte says. The long ones below
// announce 0x1E, or 30, data bytes and so are 35 long.
const std::vector<uint8_t> kT1 = {0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x00, 0x01};
std::vector<uint8_t> Long(std::vector<uint8_t> head) {
    // Fills the data up to 35 bytes with zeros, so the tables need to spell out just the leading
    // part.
    head.resize(35, 0x00);
    return head;
}
const std::vector<uint8_t> kT2 = Long({0x1B, 0x28, 0x74, 0x1E, 0x00, 0x80, 0x80, 0x01, 0x02, 0x00, 0x03, 0x02, 0x00,
                                       0x03, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02});
const std::vector<uint8_t> kT3 = Long({0x1B, 0x28, 0x74, 0x1E, 0x00, 0x80, 0x80, 0x01, 0x04, 0x00, 0x05, 0x04, 0x00,
                                       0x05, 0x04, 0x00, 0x05, 0x01, 0x00, 0x02});
const std::vector<uint8_t> kT4 = Long({0x1B, 0x28, 0x74, 0x1E, 0x00, 0x80, 0x80, 0x01, 0x04, 0x00, 0x07, 0x04, 0x00,
                                       0x07, 0x04, 0x00, 0x07, 0x01, 0x00, 0x02});
const std::vector<uint8_t> kT5 = Long({0x1B, 0x28, 0x74, 0x1E, 0x00, 0x80, 0x84, 0x01, 0x02, 0x00, 0x04, 0x02, 0x00,
                                       0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x03});

// The ESC ( t block of a mode: the choice rules of the command table.
const std::vector<uint8_t>& TBlock(int32_t media, int32_t q, bool mono, int32_t feed) {
    // The feed setting matters for media 1 at quality 4 alone: setting 2 takes the 8-byte kT1, the
    // others the 35-byte kT2. Colour 1 matters for media 271 and for media 263 at quality 3. The
    // returned reference stays valid because the blocks are constants of the file.
    switch (media) {
        case 1: return q == 2 ? kT5 : q == 4 ? (feed == 2 ? kT1 : kT2) : kT1;
        case 2: return q == 2 ? kT5 : kT2;
        case 263: return q == 2 ? kT5 : q == 3 ? (mono ? kT5 : kT2) : kT2;
        case 271: return mono ? kT5 : kT3;
        case 277:
        case 279: return q == 1 ? kT4 : kT3;
        default: return kT3;
    }
}

// Expected properties of a media and quality pair. The four info values are expected as 8-bit
// numbers unless wideInfo is set, which the mode with 33685504 needs because that value does not
// fit.
struct Mode {
    std::vector<int64_t> info;  // key 4117
    bool wideInfo;
    std::vector<int64_t> dots;  // key 4152
    int32_t attr1, attr2;       // keys 20486, 20487 (list 4118)
};

Mode ModeOf(int32_t media, int32_t q) {
    // Media 1 is written out because its info and dots vary with the quality. The pairs in the
    // table below share one pattern, {0, q, 0, 0} and {33, 161}, and differ only in the two
    // attributes.
    if (media == 1 && q == 2) return {{0, 2, 0, 0}, false, {33, 161}, 1, -4};
    if (media == 1 && q == 4) return {{4, 4, 2, 33685504}, true, {33, 177}, 2, -3};
    if (media == 1 && q == 5) return {{5, 5, 0, 0}, false, {33, 177}, 3, -2};
    struct A {
        int32_t media, q, a1, a2;
    } attrs[] = {{271, 1, 1, -4}, {271, 2, 2, -3}, {281, 1, 1, -4}, {281, 3, 2, -3}, {277, 1, 0, -4},
                 {277, 2, 1, -4}, {277, 3, 2, -3}, {279, 1, 0, -4}, {279, 2, 1, -4}, {279, 3, 2, -3},
                 {276, 1, 1, -4}, {276, 2, 2, -3}, {273, 3, 1, -4}, {2, 2, 1, -4},   {2, 4, 2, -3},
                 {263, 2, 1, -4}, {263, 3, 2, -3}, {263, 4, 0, -3}};
    for (const A& a : attrs)
        if (a.media == media && a.q == q) return {{0, q, 0, 0}, false, {33, 161}, a.a1, a.a2};
    // Reached when kMedia names a pair that this function lacks. The failure is recorded and an
    // empty mode returned, so the caller goes on and its comparisons fail too.
    ADD_FAILURE() << "no mode " << media << "/" << q;
    return {};
}

bool FeedAllowed(int32_t media, int32_t q, int32_t feed) {
    // Settings 1 and 3 work with each mode, setting 2 just with media 1 at quality 4 or 5, and
    // setting 4 with none. Callers must check first that the pair exists, as this does not look at
    // kMedia.
    return feed == 1 || feed == 3 || (feed == 2 && media == 1 && (q == 4 || q == 5));
}

std::vector<uint8_t> ModeCommands(const Media& m, int32_t q, bool mono, int32_t feed) {
    // Quality 5 prints at 300 dpi, the others at 600. The value is sent twice with the high byte
    // first: 600 is 0x0258 and goes out as 02 58, 300 is 0x012C and goes out as 01 2C.
    const int dpi = q == 5 ? 300 : 600;
    // The last byte of ESC ( c counts down from the quality, so quality 2 is sent as 3. These two
    // commands take 17 bytes; with the ESC ( t block the result is 52 bytes long, or 25 with the
    // short block.
    std::vector<uint8_t> b = {0x1B, 0x28, 0x63, 0x03, 0x00, static_cast<uint8_t>(mono && m.mono31 ? 0x31 : 0x30),
                              m.mediaByte, static_cast<uint8_t>(5 - q),
                              0x1B, 0x28, 0x64, 0x04, 0x00, static_cast<uint8_t>(dpi >> 8), static_cast<uint8_t>(dpi),
                              static_cast<uint8_t>(dpi >> 8), static_cast<uint8_t>(dpi)};
    const std::vector<uint8_t>& t = TBlock(m.code, q, mono, feed);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

Settings ModeSettings(int32_t media, int32_t q, int32_t colour, int32_t feed, int32_t paper = 9, int32_t area = 0) {
    // Parameter 7 is fixed at 7, the one paper source that the source lists offer. Paper and area
    // default to A4 with the normal area. Tests of the lists pass quality 0, as the qualities are
    // what they ask for.
    return Settings{{{4, 1}, {9, colour}, {5, media}, {81, 0}, {8, q}, {6, feed}, {7, 7}, {28, paper}, {52, area}}};
}

bool Has(const std::vector<int32_t>& v, int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST(CatalogueDrvPrintModes, EveryPairColourAndFeedSetting) {
    int modes = 0;
    for (const Media& m : kMedia) {
        for (int32_t q = 1; q <= 5; ++q) {
            const bool exists = Has(m.qualities, q);
            modes += exists;
            for (int32_t colour : {0, 1}) {
                // Setting 4 is no valid feed setting. It is tried to show that the resolution key
                // refuses it while 4117 and 4152 still answer.
                for (int32_t feed : {1, 2, 3, 4}) {
                    const Settings s = ModeSettings(m.code, q, colour, feed);
                    // A quality the medium lacks must be refused by the three keys under each
                    // colour and feed setting, so that no mode exists beyond those in kMedia.
                    if (!exists) {
                        for (uint16_t key : std::initializer_list<uint16_t>{4104, 4117, 4152})
                            Check(Entry::Drv, {key, s, NotFound()});
                        continue;
                    }
                    const Mode mode = ModeOf(m.code, q);
                    const int64_t dpi = q == 5 ? 300 : 600;
                    // The feed setting decides about 4104 alone. Media 1 at quality 2 with setting
                    // 2 has no resolution, although its info and dots are still found.
                    Check(Entry::Drv, {4104, s, FeedAllowed(m.code, q, feed) ? I16({dpi, dpi}) : NotFound()});
                    Check(Entry::Drv, {4117, s, mode.wideInfo ? I32(mode.info) : I8(mode.info)});
                    Check(Entry::Drv, {4152, s, U8(mode.dots)});
                }
            }
        }
    }
    // Guards the table itself: the loop takes its expectations from kMedia, and a quality dropped
    // there by mistake would show in this total.
    EXPECT_EQ(modes, 21);
    // The family, variant and colour selectors guard every mode.
    for (const Settings& s : {Settings{{{4, 0}, {9, 0}, {5, 1}, {81, 0}, {8, 2}, {6, 1}}},
                              Settings{{{4, 1}, {9, 0}, {5, 1}, {81, 1}, {8, 2}, {6, 1}}},
                              Settings{{{4, 1}, {9, 2}, {5, 1}, {81, 0}, {8, 2}, {6, 1}}},
                              Settings{{{4, 1}, {9, 0}, {5, 258}, {81, 0}, {8, 2}, {6, 1}}}})
        for (uint16_t key : std::initializer_list<uint16_t>{4104, 4117, 4152}) Check(Entry::Drv, {key, s, NotFound()});
    // Plain paper has no quality 1; quality 5 with the second feed setting prints at 300 dpi.
    Check(Entry::Drv, {4104, ModeSettings(1, 1, 0, 1), NotFound()});
    Check(Entry::Drv, {4104, ModeSettings(1, 5, 0, 2), I16({300, 300})});
}

TEST(CatalogueDrvPrintModes, FamilyAndColourKeys) {
    // Key 4103 gives 24 for colour 0 and 8 for colour 1 and refuses colour 2. Key 4154 depends on
    // parameter 4 but not on the colour, which is why 7 is accepted there.
    CheckAll(Entry::Drv, {
        {4103, Settings{{{4, 1}, {9, 0}}}, I8({24})},
        {4103, Settings{{{4, 1}, {9, 1}}}, I8({8})},
        {4103, Settings{{{4, 0}, {9, 0}}}, NotFound()},
        {4103, Settings{{{4, 1}, {9, 2}}}, NotFound()},
        {4154, Settings{{{4, 1}, {9, 7}}}, I8({1})},
        {4154, Settings{{{4, 0}}}, NotFound()},
    });
}

// A list answer as entries of five words.
std::vector<std::vector<int32_t>> Items(const Reply& r) {
    std::vector<std::vector<int32_t>> out;
    const std::vector<int32_t> w = Words(r.bytes);
    // Cuts the words into runs of five and ignores a shorter rest. The return code is not looked
    // at here, so callers check the code or the number of entries before they index.
    for (size_t i = 0; i + 5 <= w.size(); i += 5) out.emplace_back(w.begin() + static_cast<long>(i), w.begin() + static_cast<long>(i) + 5);
    return out;
}

TEST(CatalogueDrvPrintModes, ListsOfTheModeSettings) {
    for (const Media& m : kMedia) {
        for (int32_t colour : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "media " << m.code << " colour " << colour);
            // The quality is 0 because lists 4118 and 4119 enumerate the qualities. Were the
            // request bound to one, the entries could not be compared with the whole row of
            // kMedia.
            const Settings s = ModeSettings(m.code, 0, colour, 1);
            const Reply qualities = Ask(Entry::Drv, 4118, s);
            ASSERT_EQ(qualities.rc, DB_OK);
            const auto items = Items(qualities);
            ASSERT_EQ(items.size(), m.qualities.size());
            for (size_t i = 0; i < items.size(); ++i) {
                const int32_t q = m.qualities[i];
                // Each entry holds the quality, its two attributes and, in the last word, the
                // default flag. For media 1 the qualities 2, 4 and 5 carry the flags 0, 1 and 0.
                const Mode mode = ModeOf(m.code, q);
                EXPECT_EQ(items[i][0], q);
                EXPECT_EQ(items[i][1], mode.attr1);
                EXPECT_EQ(items[i][2], mode.attr2);
                EXPECT_EQ(items[i][4], q == m.defaultQuality ? 1 : 0);
            }
            const Reply all = Ask(Entry::Drv, 4119, s);
            ASSERT_EQ(all.rc, DB_OK);
            const auto five = Items(all);
            // Unlike 4118, this list holds the five qualities whether or not the medium supports
            // them; the flag still marks the medium's own default. Media 273 has just quality 3
            // and yet gets five entries here.
            ASSERT_EQ(five.size(), 5u);
            for (int32_t q = 1; q <= 5; ++q) {
                EXPECT_EQ(five[static_cast<size_t>(q - 1)][0], q);
                EXPECT_EQ(five[static_cast<size_t>(q - 1)][4], q == m.defaultQuality ? 1 : 0);
            }
            // Both keys give a single entry with value 0, which is its own default for each medium
            // and colour.
            for (uint16_t key : std::initializer_list<uint16_t>{4173, 4174}) {
                const auto e = Items(Ask(Entry::Drv, key, s));
                ASSERT_EQ(e.size(), 1u) << key;
                EXPECT_EQ(e[0][0], 0);
                EXPECT_EQ(e[0][4], 1);
            }
            for (int32_t q : m.qualities) {
                const auto feeds = Items(Ask(Entry::Drv, 4116, ModeSettings(m.code, q, colour, 1)));
                // The feed list agrees with FeedAllowed and runs downwards: 3, 2, 1 where the
                // second setting is allowed, otherwise 3, 1. Setting 3 comes first and is the
                // default in both cases.
                const bool second = m.code == 1 && (q == 4 || q == 5);
                std::vector<int32_t> values, flags;
                for (const auto& e : feeds) {
                    values.push_back(e[0]);
                    flags.push_back(e[4]);
                }
                EXPECT_EQ(values, second ? std::vector<int32_t>({3, 2, 1}) : std::vector<int32_t>({3, 1})) << q;
                EXPECT_EQ(flags, second ? std::vector<int32_t>({1, 0, 0}) : std::vector<int32_t>({1, 0})) << q;
            }
        }
    }
    // Without a print mode the quality list has no default and fails.
    EXPECT_EQ(Ask(Entry::Drv, 4118, ModeSettings(258, 0, 0, 1)).rc, DB_NOT_FOUND);
    // The feed list depends on an existing mode as well: media 1 has no quality 1, so there is
    // nothing to list.
    EXPECT_EQ(Ask(Entry::Drv, 4116, ModeSettings(1, 1, 0, 1)).rc, DB_NOT_FOUND);
}

TEST(CatalogueDrvPrintModes, MediaSourceAndFamilyLists) {
    for (int32_t colour : {0, 1}) {
        const auto media = Items(Ask(Entry::Drv, 4110, Settings{{{4, 1}, {9, colour}}}));
        ASSERT_EQ(media.size(), 9u);
        for (size_t i = 0; i < kMedia.size(); ++i) {
            EXPECT_EQ(media[i][0], kMedia[i].code);
            EXPECT_EQ(media[i][1], static_cast<int32_t>(kMedia[i].optionId));
            EXPECT_EQ(media[i][4], i == 0 ? 1 : 0);
        }
        // Keys 4110 and 4111 must give the same entries in the same order, default flag included,
        // so one is checked in detail and the other against it.
        const auto table = Items(Ask(Entry::Drv, 4111, Settings{{{4, 1}, {9, colour}}}));
        EXPECT_EQ(table, media);
    }
    EXPECT_EQ(Ask(Entry::Drv, 4110, Settings{{{4, 1}, {9, 2}}}).rc, DB_NOT_FOUND);

    for (uint16_t key : std::initializer_list<uint16_t>{4108, 4109}) {
        const auto family = Items(Ask(Entry::Drv, key, Settings{{{4, 1}}}));
        ASSERT_EQ(family.size(), 1u);
        // The third word, 20001, is the value that the internal key 20492 gives when parameter 4
        // is 1.
        EXPECT_EQ(family[0], (std::vector<int32_t>{1, 15002, 20001, 1, 1})) << key;
    }
    // An unknown medium such as 999 still gets the paper source when parameter 52 is 5. Without
    // that parameter the same medium is refused, as the last check of this test shows.
    for (const Settings& s : {Settings{{{5, 1}}}, Settings{{{5, 999}, {52, 5}}}}) {
        for (uint16_t key : std::initializer_list<uint16_t>{4114, 4115}) {
            const auto source = Items(Ask(Entry::Drv, key, s));
            ASSERT_EQ(source.size(), 1u) << key;
            EXPECT_EQ(source[0][0], 7);
            EXPECT_EQ(source[0][1], 15302);
            EXPECT_EQ(source[0][4], 1);
        }
    }
    EXPECT_EQ(Ask(Entry::Drv, 4114, Settings{{{5, 999}}}).rc, DB_NOT_FOUND);
}

TEST(CatalogueDrvPrintModes, SetupListCarriesTheModeCommands) {
    // The list starts with these 6 bytes and ends with feedHead and one more byte, which depends
    // on medium and area. What lies between is the optional mode part and the page format.
    const std::vector<uint8_t> enter = {0x1B, 0x28, 0x62, 0x01, 0x00, 0x01};
    const std::vector<uint8_t> feedHead = {0x1B, 0x28, 0x6C, 0x02, 0x00, 0x34};
    for (const Media& m : kMedia) {
        for (int32_t q = 1; q <= 5; ++q) {
            for (int32_t colour : {0, 1}) {
                for (int32_t feed : {1, 2, 3}) {
                    for (int32_t area : {0, 5}) {
                        SCOPED_TRACE(testing::Message() << "media " << m.code << " q " << q << " colour " << colour
                                                        << " feed " << feed << " area " << area);
                        const Reply r = Ask(Entry::Drv, 4121, ModeSettings(m.code, q, colour, feed, 9, area));
                        ASSERT_EQ(r.rc, DB_OK);
                        std::vector<uint8_t> mode;
                        // A pair or feed setting that does not exist does not make the list fail.
                        // Its mode commands are left out and the rest still comes, so mode stays
                        // empty and the expected size shrinks to 64.
                        if (Has(m.qualities, q) && FeedAllowed(m.code, q, feed)) mode = ModeCommands(m, q, colour == 1, feed);
                        // For media 1 at quality 2 this is 6 + 52 + 51 + 7 = 116 bytes, and at
                        // quality 5, with the short block, 6 + 25 + 51 + 7 = 89. The check is
                        // fatal because the slices below rely on the size.
                        ASSERT_EQ(r.bytes.size(), 6 + mode.size() + 51 + 7);
                        EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + 6), enter);
                        EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin() + 6, r.bytes.begin() + 6 + static_cast<long>(mode.size())), mode);
                        EXPECT_EQ(std::vector<uint8_t>(r.bytes.end() - 7, r.bytes.end() - 1), feedHead);
                        // The full area overrides the medium's feed byte with 0x0B; in the normal
                        // area the byte comes from the medium.
                        EXPECT_EQ(r.bytes.back(), area == 5 ? 0x0B : m.feedByte);
                    }
                }
            }
        }
    }
    // The given example: plain paper, quality 2, A4 normal area; then A3, which has no page format.
    const Reply a4 = Ask(Entry::Drv, 4121, ModeSettings(1, 2, 0, 1, 9, 0));
    ASSERT_EQ(a4.size, 116u);
    // The opening 6 bytes followed by ESC ( c, whose data is 0x30 for colour 0, 0x00 for media 1
    // and 0x03 for 5 less quality 2.
    const std::vector<uint8_t> head = {0x1B, 0x28, 0x62, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x63, 0x03, 0x00, 0x30, 0x00, 0x03};
    EXPECT_EQ(std::vector<uint8_t>(a4.bytes.begin(), a4.bytes.begin() + 14), head);
    const Reply a3 = Ask(Entry::Drv, 4121, ModeSettings(1, 2, 0, 1, 8, 0));
    ASSERT_EQ(a3.rc, DB_OK);
    // The 116 bytes of the A4 answer less the 51 of the page format. The parts around it stay, and
    // the feed command still closes the list.
    EXPECT_EQ(a3.bytes.size(), 65u);
    const std::vector<uint8_t> tail = {0x1B, 0x28, 0x6C, 0x02, 0x00, 0x34, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(a3.bytes.end() - 7, a3.bytes.end()), tail);
    // The feed command's head does not depend on the paper source.
    Settings otherSource = ModeSettings(1, 2, 0, 1, 9, 0);
    otherSource.params.push_back({7, 1});
    EXPECT_EQ(Ask(Entry::Drv, 4121, otherSource).bytes, a4.bytes);
}

TEST(CatalogueDrvPrintModes, OtherCommandLists) {
    const Settings s{{{79, 0}, {80, 0x0123}}};
    const Reply time = Ask(Entry::Drv, 4120, s);
    ASSERT_EQ(time.rc, DB_OK);
    // The 72 bytes are 7 to enter remote mode, 58 of text and 7 to leave it. The fixed text fills
    // bytes 7 to 42, and bytes 43 to 64 after SetTime= are not compared with a fixed value.
    ASSERT_EQ(time.bytes.size(), 72u);
    const std::vector<uint8_t> remote = {0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x1F};
    EXPECT_EQ(std::vector<uint8_t>(time.bytes.begin(), time.bytes.begin() + 7), remote);
    EXPECT_EQ(std::string(time.bytes.begin() + 7, time.bytes.begin() + 43), "VXLSTART\nControlMode=Common\nSetTime=");
    const std::vector<uint8_t> remoteOff = {0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x0F};
    EXPECT_EQ(std::vector<uint8_t>(time.bytes.begin() + 65, time.bytes.end()), remoteOff);

    // Bits 23 and 21 of parameter 79 add a command of 12 bytes at the end, which takes the answer
    // from 72 to 84. Parameter 80 travels inside it with the high byte first, so 0x0123 appears as
    // 01 23.
    const Reply option = Ask(Entry::Drv, 4120, Settings{{{79, 1 << 23 | 1 << 21}, {80, 0x0123}}});
    ASSERT_EQ(option.bytes.size(), 84u);
    const std::vector<uint8_t> cmd = {0x1B, 0x28, 0x24, 0x07, 0x00, 0x01, 0x00, 0x01, 0x01, 0x23, 0x00, 0x41};
    EXPECT_EQ(std::vector<uint8_t>(option.bytes.end() - 12, option.bytes.end()), cmd);

    const std::pair<uint32_t, std::vector<uint8_t>> fixed[] = {
        {4122, {0x1B, 0x28, 0x71, 0x01, 0x00, 0x00}},
        {4123, {0x1B, 0x40}},
        {4124, {0x1B, 0x28, 0x62, 0x01, 0x00, 0x00}},
        {4125, {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01, 0x0C}},
    };
    // These commands do not depend on any parameter, so they must be found with empty settings.
    for (const auto& [key, bytes] : fixed) {
        const Reply r = Ask(Entry::Drv, key, {});
        EXPECT_EQ(r.rc, DB_OK) << key;
        EXPECT_EQ(r.bytes, bytes) << key;
    }
}

// The part-A slot of a mode: media 1 has four, by quality and feed setting.
uint16_t SlotA(const Media& m, int32_t q, int32_t feed) {
    // Media 1 at quality 5 uses slot 2 with feed setting 2 and slot 3 otherwise. At quality 4
    // setting 2 gives slot 1, and what is left falls to slot 0. The other media have one slot
    // whatever the quality and feed.
    if (m.code != 1) return m.slot;
    if (q == 5) return feed == 2 ? 2 : 3;
    return q == 4 && feed == 2 ? 1 : 0;
}

std::vector<uint8_t> ExpectedRecord(const Media& m, int32_t q, int32_t colour, int32_t feed) {
    // Starting from zeros means that each byte not written below is expected to be 0, so the
    // comparison covers the gaps between the fields as well.
    std::vector<uint8_t> r(172, 0);
    // The record stores numbers with the low byte first, unlike the printer commands in list 4121.
    // put32 writes its low half first: 21590, or 0x5456, becomes 56 54 00 00.
    auto put16 = [&r](size_t at, uint32_t v) {
        r[at] = static_cast<uint8_t>(v);
        r[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&put16](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    const uint16_t slot = SlotA(m, q, feed);
    // Slots 2 and 3 are the ones SlotA gives for quality 5, so this is the same 300 dpi rule as in
    // ModeCommands. Slot numbers of other media must not count, hence the test of the code.
    const uint32_t dpi = m.code == 1 && (slot == 2 || slot == 3) ? 300 : 600;
    put16(0, 116);
    put16(2, m.recordCode);
    r[4] = 0xFF;
    r[7] = 0x01;
    // Slots 1 and 2 of media 1 are those chosen by feed setting 2. They expect 0 here, the
    // remaining modes 1.
    put16(14, m.code == 1 && (slot == 1 || slot == 2) ? 0 : 1);
    put16(16, static_cast<uint32_t>(colour));
    for (size_t at : {18u, 20u, 22u, 24u}) put16(at, dpi);
    put16(26, 2);
    // Copies the 12 characters without the terminator; the zero bytes already in the record end
    // the name.
    std::memcpy(r.data() + 28, "pqt_1160.tbl", 12);
    put16(88, 13);
    put16(90, 7);
    // Steps of five from quality 1 at 0: quality 2 gives 5 and quality 5 gives 20.
    put16(94, static_cast<uint32_t>(5 * (q - 1)));
    // The sheet size is constant at 21590 by 27940, although the requests ask for paper 9, which
    // is 21000 by 29700.
    put32(96, 21590);
    put32(100, 27940);
    put16(104, 1);
    return r;
}

TEST(CatalogueDrvPrintModes, OutputInitialisationRecords) {
    int rows = 0;
    for (const Media& m : kMedia) {
        for (int32_t q = 1; q <= 5; ++q) {
            for (int32_t colour : {0, 1}) {
                for (int32_t feed : {1, 2, 3}) {
                    SCOPED_TRACE(testing::Message() << "media " << m.code << " q " << q << " colour " << colour
                                                    << " feed " << feed);
                    const Reply r = Ask(Entry::Drv, 4126, ModeSettings(m.code, q, colour, feed));
                    // Feed setting 3 passes FeedAllowed but has no record of this kind, so it is
                    // ruled out separately and must be refused like a missing mode.
                    if (!Has(m.qualities, q) || feed == 3 || !FeedAllowed(m.code, q, feed)) {
                        EXPECT_EQ(r.rc, DB_NOT_FOUND);
                        continue;
                    }
                    ++rows;
                    ASSERT_EQ(r.rc, DB_OK);
                    ASSERT_EQ(r.bytes.size(), 192u);
                    // The answer has 192 bytes, and the expected record describes the first 172 of
                    // them. The size is checked beforehand, so this slice stays in range.
                    EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + 172), ExpectedRecord(m, q, colour, feed));
                }
            }
        }
    }
    // The 21 modes with feed setting 1 in two colours make 42 records. Setting 2 adds media 1 at
    // qualities 4 and 5 in two colours, 4 more.
    EXPECT_EQ(rows, 46);
    const Reply first = Ask(Entry::Drv, 4126, ModeSettings(1, 2, 0, 1));
    // Written out by hand as a check on ExpectedRecord itself: 0x74 0x00 is 116 with the low byte
    // first, and 0xFF and 0x01 stand at offsets 4 and 7.
    const std::vector<uint8_t> begin = {0x74, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(first.bytes.begin(), first.bytes.begin() + 8), begin);
    EXPECT_EQ(first.bytes[94], 5);
}

}  // namespace
