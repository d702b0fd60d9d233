// Mnt keys through HWR_AccessMntDataBase.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conformance.h"

namespace {

using namespace conformance;

// Sets parameter 0 alone, the selector for the keys below that need one.
Settings P0(int32_t v) { return Settings{{{0, v}}}; }
// The explicit length is needed because the fifth and sixth bytes are zero; built from the literal
// alone, the string would end after four bytes.
const std::string kRemoteOn{"\x1B\x5B\x4B\x02\x00\x00\x1F", 7};

// Key 12297 holds three records of six words. The second and third words of each are selectors of
// key 12299: 1205 and 1206 in the first record lead to the texts "DelayMode=PD1" and
// "DelayMode=PD0". Renumbering those texts means changing this record too.
TEST(CatalogueMnt, ConstantKeys) {
    CheckAll(Entry::Mnt, {
        {12290, {}, I8({10})}, {12292, {}, I8({3})}, {12294, {}, I8({0})}, {12296, {}, I8({0})},
        {12295, {}, I8({0, 1, 10, 30, 60})}, {12298, {}, I8({6})}, {12301, {}, I8({16})},
        {12297, {}, I16({16843, 1205, 1206, 3, 1403, 0, 16844, 1207, 1208, 4, 1404, 0, 16850, 1219, 1220, 10, 1410, 1})},
        {12302, P0(1), I16({13763, 1205, 1201, 128, 180, 12})},
        {12302, P0(0), NotFound()},
        {12300, P0(2), NotFound()},
    });
}

// Ties two keys together. Key 12289 holds nine operations of ten words each, and the last word of
// each is a procedure number that must exist in key 12291. The first operation ends in 100 and the
// last in 1200, and both must turn up among the parsed numbers.
TEST(CatalogueMnt, OperationsNameTheirProcedures) {
    const Reply ops = Ask(Entry::Mnt, 12289, {});
    ASSERT_EQ(ops.rc, DB_OK);
    const std::vector<int32_t> o = Words(ops.bytes);
    ASSERT_EQ(o.size(), 90u);
    const std::vector<int32_t> first(o.begin(), o.begin() + 10);
    EXPECT_EQ(first, (std::vector<int32_t>{0, 16801, 2201, 2202, 2201, 16821, 501, 1, 1, 100}));
    const std::vector<int32_t> last(o.end() - 10, o.end());
    EXPECT_EQ(last, (std::vector<int32_t>{10, 16812, 2234, 2235, 2236, 16832, 512, 1, 1, 1200}));

    // Key 12291: the procedures back to back, each 1, number, 0 ... 999, 0, 0, then 0, 0, 0.
    const Reply procs = Ask(Entry::Mnt, 12291, {});
    ASSERT_EQ(procs.rc, DB_OK);
    const std::vector<int32_t> p = Words(procs.bytes);
    ASSERT_EQ(p.size(), 207u);
    std::vector<int32_t> numbers;
    std::vector<std::vector<int32_t>> bodies;
    size_t i = 0;
    // The bound leaves room for the three words read next. The loop ends at the closing zeros,
    // since a procedure has to start with 1.
    while (i + 3 <= p.size() && p[i] == 1) {
        numbers.push_back(p[i + 1]);
        EXPECT_EQ(p[i + 2], 0);
        size_t end = i + 3;
        while (end + 3 <= p.size() && !(p[end] == 999 && p[end + 1] == 0 && p[end + 2] == 0)) ++end;
        // If no terminator was found, end stops where fewer than three words remain. The test must
        // halt here, before the iterators below go past the end of p.
        ASSERT_LE(end + 3, p.size());
        // The stored body includes its three opening words and its terminator, so the empty
        // procedure 9999 is still six words long.
        bodies.emplace_back(p.begin() + static_cast<long>(i), p.begin() + static_cast<long>(end) + 3);
        // Skips the terminator, so i stands on the next procedure or on the closing zeros.
        i = end + 3;
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{100, 200, 500, 900, 1000, 1100, 1101, 1400, 1401, 1500, 1200, 1201,
                                             9901, 9999}));
    // What is left after the last procedure must be exactly three zeros, so words that the loop
    // could not parse make this fail.
    EXPECT_EQ(std::vector<int32_t>(p.begin() + static_cast<long>(i), p.end()), (std::vector<int32_t>{0, 0, 0}));
    // Asserted because the checks below index up to bodies[13].
    ASSERT_EQ(bodies.size(), 14u);
    EXPECT_EQ(bodies[0], (std::vector<int32_t>{1, 100, 0, 10, 1, 0, 5, 0, 9999, 13, 3, 6, 3, 16901, 2, 999, 0, 0}));
    EXPECT_EQ(bodies[1], (std::vector<int32_t>{1, 200, 0, 2, 200, 1, 13, 3, 6, 3, 16901, 2, 999, 0, 0}));
    EXPECT_EQ(bodies[13], (std::vector<int32_t>{1, 9999, 0, 999, 0, 0}));
    // Every operation's procedure exists.
    for (size_t op = 0; op < 9; ++op)
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), o[10 * op + 9]), numbers.end()) << o[10 * op + 9];
}

// The reply is seven rows of 16 words, 7 * 16 = 112. Word 7 of a row is a selector of key 12299
// and word 15 a colour; in the first row they are 1121 and 0.
TEST(CatalogueMnt, RegistrationPatterns) {
    const Reply r = Ask(Entry::Mnt, 12300, P0(1));
    ASSERT_EQ(r.rc, DB_OK);
    const std::vector<int32_t> w = Words(r.bytes);
    ASSERT_EQ(w.size(), 112u);
    EXPECT_EQ(std::vector<int32_t>(w.begin(), w.begin() + 16),
              (std::vector<int32_t>{13118, 13119, 13105, 13117, 0, -3, 7, 1121, 1207, -35, -30, -7, 0, 20, 4, 0}));
    EXPECT_EQ(std::vector<int32_t>(w.end() - 16, w.end()),
              (std::vector<int32_t>{0, 13127, 0, 0, 0, 0, 0, 1124, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Each row names a pattern text of key 12299, once each, and a known colour.
    std::vector<int32_t> patterns;
    for (size_t row = 0; row < 7; ++row) {
        patterns.push_back(w[16 * row + 7]);
        const int32_t colour = w[16 * row + 15];
        EXPECT_TRUE(colour == 0 || colour == 0x00FFFF || colour == 0xFF00FF || colour == 0x808080) << row;
    }
    // Sorting lets the rows come in any order, while a missing or repeated selector still breaks
    // the comparison.
    std::sort(patterns.begin(), patterns.end());
    EXPECT_EQ(patterns, (std::vector<int32_t>{1121, 1122, 1123, 1124, 1131, 1132, 1133}));
}

// These replies are raw bytes with no terminator. Selector 1 is 7 bytes of prefix plus 9 of text,
// which gives 16. Selector 1401 joins the texts of 1402, 2, 1 and 1403 in that order, so its
// length is 21 + 8 + 16 + 18 = 63. An edit to one of those four texts has to be repeated in 1401.
TEST(CatalogueMnt, CommandTexts) {
    CheckAll(Entry::Mnt, {
        {12299, P0(1), Bytes(kRemoteOn + "VXLSTART\n")},
        {12299, P0(2), Bytes("\nVXLEND\n")},
        {12299, P0(11), Bytes("ControlMode=Common")},
        {12299, P0(21), Bytes("SetTime=")},
        {12299, P0(101), Bytes("@Cleaning=1ALL")},
        {12299, P0(102), Bytes("@Cleaning=1K")},
        {12299, P0(103), Bytes("@Cleaning=1CMY")},
        {12299, P0(200), Bytes("@Cleaning=2ALL")},
        {12299, P0(500), Bytes("@TestPrint=NozzleCheck")},
        {12299, P0(900), Bytes("@PowerOff")},
        {12299, P0(1001), Bytes("AutoPowerOn=")},
        {12299, P0(1002), Bytes("AutoPowerOff=")},
        {12299, P0(1101), Bytes("@TestPrint=Regi1")},
        {12299, P0(1121), Bytes("SetRegistration=X1200A")},
        {12299, P0(1122), Bytes("SetRegistration=X1200B")},
        {12299, P0(1123), Bytes("SetRegistration=X1200C")},
        {12299, P0(1124), Bytes("SetRegistration=X1200D")},
        {12299, P0(1131), Bytes("SetRegistration=X1200F")},
        {12299, P0(1132), Bytes("SetRegistration=X1200G")},
        {12299, P0(1133), Bytes("SetRegistration=X1200E")},
        {12299, P0(1205), Bytes("DelayMode=PD1")},
        {12299, P0(1206), Bytes("DelayMode=PD0")},
        {12299, P0(1207), Bytes("DelayMode=SD1")},
        {12299, P0(1208), Bytes("DelayMode=SD0")},
        {12299, P0(1219), Bytes("DelayMode=SM1")},
        {12299, P0(1220), Bytes("DelayMode=SM0")},
        {12299, P0(1401), Bytes("@DotCountClear=ColorK\nVXLEND\n" + kRemoteOn + "VXLSTART\n@DotCountClear=CMY")},
        {12299, P0(1402), Bytes("@DotCountClear=ColorK")},
        {12299, P0(1403), Bytes("@DotCountClear=CMY")},
        {12299, P0(1501), Bytes("InkDetection=ON")},
        {12299, P0(1502), Bytes("InkDetection=OFF")},
        {12299, P0(3), NotFound()},
        {12299, P0(0), NotFound()},
        {12299, P0(1404), NotFound()},
    });
    EXPECT_EQ(Ask(Entry::Mnt, 12299, P0(1)).size, 16u);
    EXPECT_EQ(Ask(Entry::Mnt, 12299, P0(1401)).size, 63u);
}

}  // namespace
