// Media and print-mode keys: the media list, the qualities of each media type,
// the values of each print mode with its printer commands, the media-only keys
// and the output initialisation record of every print mode.
#include <span>
#include <vector>

#include "catalogue_parts.h"
#include "command_blocks.h"
#include "media_blocks.h"
#include "media_table.h"
#include "paper_table.h"

namespace prtdep::catalogue {
namespace {

using namespace build;

constexpr uint16_t kModeParam = 4;      // the one print-mode family: value 1
constexpr uint16_t kMediaParam = 5;
constexpr uint16_t kFeedParam = 6;      // chooses the ESC ( t block
constexpr uint16_t kQualityParam = 8;
constexpr uint16_t kColourParam = 9;    // 0 colour, 1 monochrome
constexpr uint16_t kAreaModeParam = 52;
constexpr uint16_t kSourceParam = 7;
constexpr uint16_t kVariantParam = 81;  // only 0 has print modes

std::vector<int32_t> Qualities(const MediaRow& m) {
    std::vector<int32_t> q;
    for (uint8_t v : m.qualities)
        if (v != 0) q.push_back(v);
    return q;
}

std::vector<int32_t> MediaCodes() {
    std::vector<int32_t> codes;
    for (const MediaRow& m : kMedia) codes.push_back(m.code);
    return codes;
}

Rule Vec(std::span<const int32_t> v) { return i8(std::vector<int32_t>(v.begin(), v.end())); }

// The print-mode commands of one mode under one feed setting.
Rule CommandLeaf(const MediaRow& media, const PrintModeRow& mode, bool mono, TBlock block) {
    const PrintModeCommand cmd = MakePrintModeCommand(media, mode, mono, block);
    return bytes(std::vector<uint8_t>(cmd.bytes.begin(), cmd.bytes.begin() + static_cast<long>(cmd.size)));
}

Rule ModeCase(const MediaRow& media, const PrintModeRow& mode, bool mono) {
    const bool second = mode.secondFeedBlock != TBlock::None;
    // Resolution and commands exist for the feed settings the mode accepts.
    const Rule dpi = i16({mode.dpi, mode.dpi});
    std::vector<Case> resolution{on({1, 3}, dpi)};
    std::vector<Case> commands{on({1, 3}, CommandLeaf(media, mode, mono, mono ? mode.monoBlock : mode.colourBlock))};
    if (second) {
        resolution.push_back(on(2, dpi));
        commands.push_back(on(2, CommandLeaf(media, mode, mono, mode.secondFeedBlock)));
    }
    const Rule info = mode.modeInfoWide
                          ? i32({mode.modeInfo[0], mode.modeInfo[1], mode.modeInfo[2], mode.modeInfo[3]})
                          : i8({mode.modeInfo[0], mode.modeInfo[1], mode.modeInfo[2], mode.modeInfo[3]});
    return seq({forKey(4117, info),
                forKey(4152, u8({mode.dotInfo[0], mode.dotInfo[1]})),
                forKey(20486, i8({mode.qualityAttr1})),
                forKey(20487, i8({mode.qualityAttr2})),
                forKey(4116, second ? Vec(kFeedSettingsWithSecond) : Vec(kFeedSettings)),
                forKey(20493, Vec(kFeedDefault)),
                forKey(4104, sw(kFeedParam, resolution)),
                forKey(20488, sw(kFeedParam, commands))});
}

Rule MediaCase(const MediaRow& media, bool mono) {
    std::vector<Case> qualities;
    for (const PrintModeRow& mode : kPrintModes)
        if (mode.media == media.code) qualities.push_back(on(mode.quality, ModeCase(media, mode, mono)));
    const Rule variant = seq({forKey(4118, i8(Qualities(media))), forKey(20485, i8({media.defaultQuality, 1})),
                              sw(kQualityParam, qualities)});
    return seq({forKey(4173, i8({0})), forKey(20496, i8({0, 1})), sw(kVariantParam, {on(0, variant)})});
}

Rule ColourCase(bool mono) {
    std::vector<Case> media;
    for (const MediaRow& m : kMedia) media.push_back(on(m.code, MediaCase(m, mono)));
    return seq({forKey(4103, i8({mono ? 8 : 24})), forKey(4110, i16(MediaCodes())), forKey(20484, i8({1, 1})),
                sw(kMediaParam, media)});
}

std::vector<int32_t> MediaWhere(bool (*test)(const MediaRow&)) {
    std::vector<int32_t> codes;
    for (const MediaRow& m : kMedia)
        if (test(m)) codes.push_back(m.code);
    return codes;
}

// One switch case per media code, all leading to the same target.
std::vector<Case> OnEach(const std::vector<int32_t>& codes, const Rule& target) {
    std::vector<Case> cases;
    for (int32_t code : codes) cases.push_back(on(code, target));
    return cases;
}

void DefineMediaKeys(Catalogue& c) {
    c.keys({4106, 4171}, sw(kMediaParam, {on(1, seq({forKey(4106, i8({1})), forKey(4171, i8({1}))})),
                                          otherwise(seq({forKey(4106, i8({0})), forKey(4171, i8({0}))}))}));

    std::vector<int32_t> heavy(kExtraHeavyMedia.begin(), kExtraHeavyMedia.end());
    for (int32_t code : MediaWhere([](const MediaRow& m) { return m.heavyMedia; })) heavy.push_back(code);
    std::vector<Case> heavyCases = OnEach(heavy, i8({1}));
    heavyCases.push_back(otherwise(i8({0})));
    c.key(4136, sw(kMediaParam, heavyCases));

    std::vector<int32_t> first = MediaWhere([](const MediaRow& m) { return m.block == MediaBlock::First; });
    first.insert(first.end(), kExtraFirstBlockMedia.begin(), kExtraFirstBlockMedia.end());
    const std::vector<int32_t> second = MediaWhere([](const MediaRow& m) { return m.block == MediaBlock::Second; });
    std::vector<Case> blocks = OnEach(first, bytes(std::vector<uint8_t>(kMediaBlockFirst.begin(), kMediaBlockFirst.end())));
    for (Case& k : OnEach(second, bytes(std::vector<uint8_t>(kMediaBlockSecond.begin(), kMediaBlockSecond.end()))))
        blocks.push_back(k);
    c.key(4166, sw(kMediaParam, blocks));

    // Paper source: the automatic source for the full-length area or any listed media.
    const Rule source = seq({forKey(4114, i8({7})), forKey(20482, i8({7, 1}))});
    c.keys({4114, 20482}, sw(kAreaModeParam, {on(kFullAreaMode, source),
                                              otherwise(sw(kMediaParam, OnEach(MediaCodes(), source)))}));

    // Paper-source identifier: the thick-media path for the full-length area and heavy media.
    const Rule thick = i16({21013});
    c.key(4134, sw(kSourceParam, {on(7, sw(kAreaModeParam,
                                          {on(kFullAreaMode, thick),
                                           otherwise(sw(kMediaParam, {on({273, 263}, thick),
                                                                      on({1, 271, 281, 277, 276, 279, 2},
                                                                         i16({21011}))}))}))}));
}

// Part table A row: 12 per colour mode, by media slot.
PartRow RowA(const MediaRow& media, bool mono, uint16_t slot) {
    const bool secondFeed = media.code == 1 && (slot == 1 || slot == 2);
    const uint32_t dpi = media.code == 1 && (slot == 2 || slot == 3) ? 300 : 600;
    PartRow r(48);
    r.u16(0, 116).u16(2, media.initMediaCode).u8(4, 0xFF).u8(7, 0x01).u16(14, secondFeed ? 0 : 1);
    r.u16(16, mono ? 1 : 0).u16(18, dpi).u16(20, dpi).u16(22, dpi).u16(24, dpi).u16(26, 2);
    r.text(28, "pqt_1160.tbl");
    return r;
}

// Part table C rows in row order; the quality they serve.
constexpr int32_t kQualityOfRowC[5] = {2, 4, 5, 1, 3};

uint16_t RowCOf(int32_t quality) {
    for (uint16_t i = 0; i < 5; ++i)
        if (kQualityOfRowC[i] == quality) return i;
    return 0xFFFF;
}

// Media slot of a print mode in part table A: media 1 has four (by quality
// and feed setting), every other media type one.
uint16_t SlotOf(const MediaRow& media, const PrintModeRow& mode, int32_t feed) {
    if (media.code != 1) return media.initSlot;
    if (mode.quality == 5) return feed == 2 ? 2 : 3;
    if (mode.quality == 4 && feed == 2) return 1;
    return 0;
}

const MediaRow* MediaOf(int32_t code) {
    for (const MediaRow& m : kMedia)
        if (m.code == code) return &m;
    return nullptr;
}

void DefineInitRecord(Catalogue& c) {
    for (int mono = 0; mono < 2; ++mono) {
        for (const PrintModeRow& mode : kPrintModes) {
            const MediaRow* media = MediaOf(mode.media);
            if (media == nullptr) continue;
            std::vector<int32_t> feeds{1};
            if (mode.secondFeedBlock != TBlock::None) feeds.push_back(2);
            for (int32_t feed : feeds) {
                const auto a = static_cast<uint16_t>(12 * mono + SlotOf(*media, mode, feed));
                c.initRecord({{1, static_cast<int16_t>(mono), static_cast<int16_t>(mode.media),
                               static_cast<int16_t>(mode.quality), static_cast<int16_t>(feed), 0},
                              {a, 0, RowCOf(mode.quality), 0}});
            }
        }
    }
    for (int mono = 0; mono < 2; ++mono) {
        for (uint16_t slot = 0; slot < 12; ++slot) {
            const MediaRow* media = &kMedia[0];
            for (const MediaRow& m : kMedia)
                if (m.code != 1 && m.initSlot == slot) media = &m;
            c.initPart(InitPart::A, RowA(*media, mono != 0, slot));
        }
    }
    c.initPart(InitPart::B, PartRow(40));
    for (int32_t quality : kQualityOfRowC) {
        PartRow r(36);
        r.u16(0, 13).u16(2, 7).u16(4, 0).u16(6, static_cast<uint32_t>(5 * (quality - 1)));
        r.u32(8, 21590).u32(12, 27940).u16(16, 1);
        c.initPart(InitPart::C, r);
    }
    c.initPart(InitPart::D, PartRow(48));
}

}  // namespace

// One tree answers every print-mode key. It decides family (parameter 4),
// colour (9), media (5), variant (81), quality (8) and feed setting (6) in
// that order; each level first holds the leaves of the keys that its
// settings already decide, so a key stops as early as its rules allow.
Rule PrintModeTree() {
    static const Rule tree = caseList(kModeParam, {group(1, {forKey(20491, i8({1})), forKey(20492, i16({20001})),
                                                            forKey(4154, i8({1})),
                                                            sw(kColourParam, {on(0, ColourCase(false)),
                                                                              on(1, ColourCase(true))})})});
    return tree;
}

void DefinePrintModeKeys(Catalogue& c) {
    // The print-mode commands (key 20488) are read through the composite lists;
    // the key's own root is this tree.
    c.keys({4103, 4154, 20491, 20492, 4110, 20484, 4173, 20496, 4118, 20485, 4117, 4152, 20486, 20487, 4116, 20493,
            4104, 20488},
           PrintModeTree());
    c.key(4119, i8({1, 2, 3, 4, 5}));
    DefineMediaKeys(c);
    DefineInitRecord(c);
}

}  // namespace prtdep::catalogue
