// Paper keys through HWR_AccessDrvDataBase: sheet sizes, printable areas,
// page lengths, the paper lists, and the stored page-format commands compared
// with the computed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "conformance.h"

namespace {

using namespace conformance;
using prtdep::ComputedRecordKind;

// Sizes are in hundredths of a millimetre: A4, code 9, is 21000 by 29700. The two identifiers are
// the second and third words of the paper's entry in lists 4112 and 4113.
struct Paper {
    int32_t code, width, height;
    int32_t optionId, paperId;
};

// Papers with a stored printable area. The order is that of list 4112, which is compared index by
// index, so a new row must go where the list has it.
const std::vector<Paper> kPrintable = {
    {11, 14800, 21000, 15762, 15712}, {9, 21000, 29700, 15760, 15710}, {13, 18200, 25700, 15767, 15717},
    {1, 21590, 27940, 15751, 15701},  {5, 21590, 35560, 15755, 15705}, {20, 10477, 24130, 15780, 15747},
    {27, 11000, 22000, 15781, 15748}, {275, 11960, 21590, 15792, 15742},
};
// Papers with a size but no printable area: 4099 answers for them, while 4097, 4098, 4100 and 4147
// do not. They follow the printable ones in list 4113, in this order.
const std::vector<Paper> kOthers = {
    {8, 29700, 42000, 15758, 15708},   {66, 42000, 59400, 15757, 15707},  {12, 25700, 36400, 15765, 15715},
    {257, 36400, 51500, 15764, 15714}, {3, 27940, 43180, 15769, 15719},   {24, 43180, 55880, 15793, 15743},
    {262, 34290, 43180, 15782, 15732}, {272, 22860, 33782, 15789, 15739}, {273, 22270, 35560, 15790, 15740},
    {274, 32900, 48300, 15791, 15741},
};

// Expected answers with parameter 52 at 5 (full) and at another value (normal). The 4097 pairs are
// width and height, the 4098 pairs are top and left. For A4 the normal height is 29700 less 800,
// which gives 28900, and the width is 21000 less twice 340, which gives 20320.
struct Area {
    int32_t code;
    std::vector<int64_t> full4097, normal4097, full4098, normal4098;
    int32_t length60;
};
const std::vector<Area> kAreas = {
    {11, {14120, 21000}, {14120, 20200}, {0, 340}, {300, 340}, 497},
    {9, {20320, 29700}, {20320, 28900}, {0, 340}, {300, 340}, 702},
    {13, {17520, 25700}, {17520, 24900}, {0, 340}, {300, 340}, 608},
    {1, {20320, 27940}, {20320, 27140}, {0, 340}, {300, 640}, 660},
    {5, {20320, 35560}, {20320, 34760}, {0, 340}, {300, 640}, 840},
    {20, {9797, 24130}, {9797, 21180}, {0, 340}, {300, 340}, 570},
    {27, {10320, 22000}, {10320, 19050}, {0, 340}, {300, 340}, 520},
    {275, {11280, 21590}, {10944, 16002}, {0, 340}, {2794, 508}, 510},
};

// Width and height matter for the custom paper 256, whose geometry is computed. The stored papers
// are asked for with both left at 0.
Settings Paper28(int32_t code, int32_t area = 0, int32_t w = 0, int32_t h = 0) {
    return Settings{{{28, code}, {52, area}, {29, w}, {30, h}}};
}

// The answer is signed 16-bit until one of the two values passes 32767, and then both are
// unsigned. So 21000 by 29700 is expected as I16, but 29700 by 42000 as U16, although its width
// alone would fit.
Expect Size(int64_t a, int64_t b) { return a > 32767 || b > 32767 ? U16({a, b}) : I16({a, b}); }

TEST(CatalogueDrvPaper, SizesAndAreasOfEveryPaper) {
    std::vector<Case> cases;
    for (const auto* list : {&kPrintable, &kOthers})
        for (const Paper& p : *list)
            for (int32_t area : {0, 5}) cases.push_back({4099, Paper28(p.code, area), Size(p.width, p.height)});
    for (const Area& a : kAreas) {
        cases.push_back({4097, Paper28(a.code, 5), Size(a.full4097[0], a.full4097[1])});
        cases.push_back({4097, Paper28(a.code, 1), Size(a.normal4097[0], a.normal4097[1])});
        cases.push_back({4098, Paper28(a.code, 5), I16(a.full4098)});
        cases.push_back({4098, Paper28(a.code, 0), I16(a.normal4098)});
        // The page length is in sixtieths of an inch, rounded up: 29700 * 60 / 2540 is 701.6, so
        // A4 gives 702. The stored papers have it for the full area and are refused for area 0.
        cases.push_back({4147, Paper28(a.code, 5), I16({a.length60})});
        cases.push_back({4147, Paper28(a.code, 0), NotFound()});
        cases.push_back({4100, Paper28(a.code, 5), NotFound()});
    }
    for (const Paper& p : kOthers)
        for (uint16_t key : std::initializer_list<uint16_t>{4097, 4098, 4100, 4147}) cases.push_back({key, Paper28(p.code, 5), NotFound()});
    // Paper 256 has no stored size or area, so 4099 and 4097 refuse it. Code 10 is in neither
    // paper table.
    cases.push_back({4099, Paper28(256), NotFound()});
    cases.push_back({4097, Paper28(256, 5), NotFound()});
    cases.push_back({4099, Paper28(10), NotFound()});
    // For the custom paper the keys 4100 and 4147 lead to computed records in both areas, where
    // the stored papers get nothing from 4100.
    for (int32_t area : {0, 5}) {
        cases.push_back({4100, Paper28(256, area), Computed(ComputedRecordKind::PaperPrintableArea)});
        cases.push_back({4147, Paper28(256, area), Computed(ComputedRecordKind::PageLength)});
    }
    CheckAll(Entry::Drv, cases);

    // The custom size is computed from parameters 29 and 30.
    EXPECT_EQ(Words(Ask(Entry::Drv, 4100, Paper28(256, 0, 21000, 29700)).bytes),
              (std::vector<int32_t>{340, 20320, 300, 28900}));
    // The full area uses the whole height of 29700 and gives 702. The normal area uses 28900, and
    // 28900 * 60 / 2540 is 682.7, rounded up to 683.
    EXPECT_EQ(Words(Ask(Entry::Drv, 4147, Paper28(256, 5, 21000, 29700)).bytes), (std::vector<int32_t>{702}));
    EXPECT_EQ(Words(Ask(Entry::Drv, 4147, Paper28(256, 0, 21000, 29700)).bytes), (std::vector<int32_t>{683}));
}

// A list answer as entries of five words.
std::vector<std::vector<uint32_t>> Items(const std::vector<uint8_t>& b) {
    std::vector<std::vector<uint32_t>> out;
    const std::vector<int32_t> w = Words(b);
    // Writing the bound as i + 5 keeps an empty answer from wrapping the unsigned size. Words left
    // over after the last full entry are dropped, so callers check the number of entries.
    for (size_t i = 0; i + 5 <= w.size(); i += 5)
        out.push_back({static_cast<uint32_t>(w[i]), static_cast<uint32_t>(w[i + 1]), static_cast<uint32_t>(w[i + 2]),
                       static_cast<uint32_t>(w[i + 3]), static_cast<uint32_t>(w[i + 4])});
    return out;
}

TEST(CatalogueDrvPaper, PaperLists) {
    const Reply printable = Ask(Entry::Drv, 4112, {});
    ASSERT_EQ(printable.rc, DB_OK);
    const auto p = Items(printable.bytes);
    // Eight stored papers and the custom one. The check must be fatal, as the lines below index up
    // to p[8].
    ASSERT_EQ(p.size(), 9u);
    for (size_t i = 0; i < kPrintable.size(); ++i) {
        EXPECT_EQ(p[i][0], static_cast<uint32_t>(kPrintable[i].code));
        EXPECT_EQ(p[i][1], static_cast<uint32_t>(kPrintable[i].optionId));
        EXPECT_EQ(p[i][2], static_cast<uint32_t>(kPrintable[i].paperId));
    }
    EXPECT_EQ(p[8][0], 256u);
    EXPECT_EQ(p[8][1], 15744u);
    EXPECT_EQ(p[8][2], 15744u);

    const Reply all = Ask(Entry::Drv, 4113, {});
    ASSERT_EQ(all.rc, DB_OK);
    const auto a = Items(all.bytes);
    ASSERT_EQ(a.size(), 19u);
    // The full list is the eight printable papers, the ten others and the custom paper last, 19 in
    // all. The custom entry carries 15744 as both identifiers.
    std::vector<Paper> order = kPrintable;
    order.insert(order.end(), kOthers.begin(), kOthers.end());
    order.push_back({256, 0, 0, 15744, 15744});
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i].code);
        EXPECT_EQ(a[i][0], static_cast<uint32_t>(order[i].code));
        EXPECT_EQ(a[i][1], static_cast<uint32_t>(order[i].optionId));
        EXPECT_EQ(a[i][2], static_cast<uint32_t>(order[i].paperId));
        // The fourth word is 1 for the papers without a printable area, at indexes 8 to 17, and 0
        // for the rest, the custom paper included.
        EXPECT_EQ(a[i][3], i < 8 || i == 18 ? 0u : 1u);
    }
}

// The page-format command inside list 4121 (plain paper, quality 2, colour:
// 6 bytes of ESC ( b, then 52 bytes of print-mode commands).
std::vector<uint8_t> PageFormatIn4121(int32_t code, int32_t area, int32_t w = 0, int32_t h = 0) {
    const Settings s{{{4, 1}, {9, 0}, {5, 1}, {81, 0}, {8, 2}, {6, 1}, {7, 7}, {28, code}, {52, area}, {29, w},
                      {30, h}}};
    const Reply r = Ask(Entry::Drv, 4121, s);
    EXPECT_EQ(r.rc, DB_OK);
    EXPECT_EQ(r.bytes.size(), 116u);
    // A fatal gtest assertion cannot be used in a function that returns a value. The empty result
    // takes its place: callers that check for 51 bytes stop there, and the slice below never runs
    // past the end.
    if (r.bytes.size() != 116) return {};
    // The 51 bytes start after 6 + 52 = 58 and leave the 7 bytes of the feed command behind them,
    // which makes up the 116.
    return std::vector<uint8_t>(r.bytes.begin() + 58, r.bytes.begin() + 109);
}

uint32_t Be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint32_t>(b[at] << 8 | b[at + 1]); }
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    // The casts come before the shifts, since a byte of 0x80 or more shifted by 24 as an int would
    // reach the sign bit.
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 | Be16(b, at + 2);
}

TEST(CatalogueDrvPaper, StoredPageFormatsMatchTheComputedOnes) {
    // Fields (offset, width) in which a stored normal-area record departs from
    // the computation, with the stored values.
    struct Field {
        size_t at, width;
        uint32_t value;
    };
    // The stored values follow the normal areas in kAreas. For paper 275 the height 16002 gives
    // 378 at 60 per inch and 3780 at 600, and the left margin 508 gives 120 at 600. Papers not
    // named here must match without any exception.
    const std::vector<std::pair<int32_t, std::vector<Field>>> exceptions = {
        {1, {{12, 1, 0x07}, {19, 4, 151}}},
        {5, {{12, 1, 0x07}, {19, 4, 151}}},
        {20, {{5, 2, 501}, {31, 4, 5004}}},
        {27, {{5, 2, 450}, {31, 4, 4500}}},
        {275, {{5, 2, 378}, {9, 2, 259}, {19, 4, 120}, {23, 4, 660}, {27, 4, 2586}, {31, 4, 3780}}},
    };
    for (const Paper& p : kPrintable) {
        for (int32_t area : {5, 0}) {
            SCOPED_TRACE(testing::Message() << "paper " << p.code << " area " << area);
            std::vector<uint8_t> stored = PageFormatIn4121(p.code, area);
            // Asking for paper 256 with the same width and height makes the list give the computed
            // command for the very sheet whose stored command was just read.
            const std::vector<uint8_t> computed = PageFormatIn4121(256, area, p.width, p.height);
            ASSERT_EQ(stored.size(), 51u);
            ASSERT_EQ(computed.size(), 51u);
            if (area == 0) {
                for (const auto& [code, fields] : exceptions) {
                    if (code != p.code) continue;
                    for (const Field& f : fields) {
                        // The stored field is read before the copy below overwrites it. In the
                        // other order the computed value would be compared with the exception and
                        // the check would fail.
                        const uint32_t got = f.width == 1 ? stored[f.at] : f.width == 2 ? Be16(stored, f.at)
                                                                                        : Be32(stored, f.at);
                        EXPECT_EQ(got, f.value) << "offset " << f.at;
                        // With the field put back as computed, the records must agree.
                        std::copy(computed.begin() + static_cast<long>(f.at),
                                  computed.begin() + static_cast<long>(f.at + f.width),
                                  stored.begin() + static_cast<long>(f.at));
                    }
                }
            }
            // For the full area nothing has been patched, so the records must agree byte for byte.
            // For the normal area this covers the bytes outside the listed fields.
            EXPECT_EQ(stored, computed);
        }
    }
}

TEST(CatalogueDrvPaper, StoredA4PageFormatsHoldTheA4Geometry) {
    const std::vector<uint8_t> full = PageFormatIn4121(9, 5);
    // Numbers in the command are big-endian. Bytes 5 and 6, 0x02BE, are the 702 sixtieths of the
    // page length, and the four bytes at 31 hold 0x1B68, or 7016: 29700 * 600 / 2540, rounded up.
    const std::vector<uint8_t> want = {0x1B, 0x28, 0x70, 0x2E, 0x00, 0x02, 0xBE, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x02, 0x58, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00,
                                       0x46, 0x00, 0x00, 0x12, 0xC0, 0x00, 0x00, 0x1B, 0x68, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x61, 0x00, 0x00, 0x1B, 0x68};
    EXPECT_EQ(full, want);
    const std::vector<uint8_t> normal = PageFormatIn4121(9, 0);
    ASSERT_EQ(normal.size(), 51u);
    // The normal area is 28900 high: 682.7 sixtieths of an inch round up to 683, and 6826.8 dots
    // at 600 dpi round up to 6827.
    EXPECT_EQ(Be16(normal, 5), 683u);
    EXPECT_EQ(Be32(normal, 31), 6827u);
}

}  // namespace
