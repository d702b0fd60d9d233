// The computed records byte for byte for the A4 sheet, for custom sizes, and
// their checks and sizes.
#include <gtest/gtest.h>

#include "platform.h"
#include "platform_control.h"
#include "test_support.h"

namespace prtdep {
namespace {

using test::Answer;
using test::TestContext;

// A zeroed image is enough for the kinds whose answer comes from the context or the clock. Kind 7
// alone is also given a built image, because it looks up a name there.
const DatabaseImage kNoImage{};

// Binds the image, the kind and the context into the (size, buffer, sizeOut) call that
// test::ReadWith drives, and hands back code, size and bytes together. The AccessContext is a
// local, so it stays valid for as long as ReadWith runs.
Answer Compute(uint32_t kind, const TestContext& tc, const DatabaseImage& img = kNoImage) {
    const AccessContext ctx = tc.get();
    return test::ReadWith([&](uint32_t bs, void* buf, uint32_t* so) { return ComputeRecord(img, kind, &ctx, bs, buf, so); });
}

// Lengths are hundredths of a millimetre, so A4 is 21000 by 29700. The count of 53 is the smallest
// that still holds index 52, the area mode; one fewer gives DB_NO_PARAM.
TestContext Page(int32_t w, int32_t h, int32_t mode) { return TestContext(53, {{29, w}, {30, h}, {52, mode}}); }

TEST(PageFormatTest, TheA4FullAreaRecordByteForByte) {
    const Answer a = Compute(1, Page(21000, 29700, 5));
    ASSERT_EQ(a.code, DB_OK);
    EXPECT_EQ(a.size, 51u);
    // Bytes 3 and 4 hold the length of what follows, low byte first: 0x2E is 46, and 5 + 46 gives
    // the 51 bytes. The fields after them are high byte first, so 0x02BE at offset 5 is 702 and
    // 0x1361 at offset 45 is 4961.
    EXPECT_EQ(a.bytes, test::Bytes({0x1B, 0x28, 0x70, 0x2E, 0x00, 0x02, 0xBE, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x02, 0x58, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00,
                                    0x46, 0x00, 0x00, 0x12, 0xC0, 0x00, 0x00, 0x1B, 0x68, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x61, 0x00, 0x00, 0x1B, 0x68}));
}

// Joins two bytes, high byte first: 0x02, 0xBE gives 702. The index is not checked, so callers
// assert DB_OK before reading fields.
uint32_t Be16(const Answer& a, size_t at) { return uint32_t{a.bytes[at]} << 8 | a.bytes[at + 1]; }
// Widening to uint32_t before the shift keeps a top byte of 0x80 or more from being shifted into
// the sign bit of an int.
int32_t Be32(const Answer& a, size_t at) {
    return static_cast<int32_t>(uint32_t{a.bytes[at]} << 24 | uint32_t{a.bytes[at + 1]} << 16 |
                                uint32_t{a.bytes[at + 2]} << 8 | a.bytes[at + 3]);
}

TEST(PageFormatTest, FieldsForOtherSizes) {
    // l60 and w60 are the length and width of the printable area at 60 units per inch, and l600
    // and w600 the same area at 600. d600 and m600 are the whole sheet at 600, without margins or
    // cap.
    struct Case {
        int32_t w, h, mode;
        uint32_t l60, w60;
        int32_t w600, l600, d600, m600;
    };
    // Values are rounded up, which the A5 row shows: its area is 14800 - 680 = 14120 wide, and
    // 14120 * 600 / 2540 = 3335.4 becomes 3336. Its length in the normal area is 21000 - 800 =
    // 20200, and 20200 * 60 / 2540 = 477.2 becomes 478. Mode 5 takes nothing off the length but
    // still takes 680 off the width.
    const Case cases[] = {
        {21000, 29700, 0, 683, 480, 4800, 6827, 4961, 7016},  // A4, normal area
        {30000, 29700, 5, 702, 480, 4800, 7016, 7087, 7016},  // wider than 8 inches: capped
        {14800, 21000, 0, 478, 334, 3336, 4772, 3497, 4961},  // A5 normal
        {10000, 10000, 5, 237, 221, 2202, 2363, 2363, 2363},
    };
    for (const Case& c : cases) {
        const Answer a = Compute(1, Page(c.w, c.h, c.mode));
        ASSERT_EQ(a.code, DB_OK);
        EXPECT_EQ(Be16(a, 5), c.l60) << c.w << "x" << c.h;
        EXPECT_EQ(Be16(a, 9), c.w60) << c.w;
        // The two fields at 19 and 23 stay at 80 and 70 for these sizes and for both area modes.
        EXPECT_EQ(Be32(a, 19), 80);
        EXPECT_EQ(Be32(a, 23), 70);
        EXPECT_EQ(Be32(a, 27), c.w600) << c.w;
        EXPECT_EQ(Be32(a, 31), c.l600) << c.h;
        EXPECT_EQ(Be32(a, 43), c.d600) << c.w;
        EXPECT_EQ(Be32(a, 47), c.m600) << c.h;
        // Kind 4 delivers the l60 value alone, as one native 32-bit word instead of two bytes with
        // the high one first. The two records must agree for the same page.
        const Answer length = Compute(4, Page(c.w, c.h, c.mode));
        ASSERT_EQ(length.code, DB_OK);
        EXPECT_EQ(length.size, 4u);
        EXPECT_EQ(length.Word(0), c.l60);
    }
}

TEST(PrintableAreaTest, WidthLimitAndAreaModes) {
    struct Case {
        uint32_t kind;
        int32_t w, h, mode;
        std::vector<int32_t> expected;
    };
    // The expected values are left offset, width, top offset and length. The width is the sheet
    // less 680, limited to 20320: 21000 gives exactly 20320, 21001 would give 20321 and is cut,
    // and 20999 gives 20319. Mode 5 sets the top offset to 0 and keeps the full length.
    const Case cases[] = {
        {2, 21000, 29700, 0, {340, 20320, 300, 28900}},
        {2, 21001, 29700, 0, {340, 20320, 300, 28900}},
        {2, 20999, 29700, 5, {340, 20319, 0, 29700}},
        {3, 30000, 29700, 0, {340, 29320, 300, 28900}},  // no limit on the second pair
    };
    for (const Case& c : cases) {
        TestContext tc = Page(c.w, c.h, c.mode);
        // Kind 3 takes its sheet from parameters 25 and 26. The pair 29 and 30 is set to 1 so that
        // a record reading the wrong pair could not give the expected area.
        if (c.kind == 3) {
            tc.Set(25, c.w).Set(26, c.h).Set(29, 1).Set(30, 1);
        }
        const Answer a = Compute(c.kind, tc);
        ASSERT_EQ(a.code, DB_OK);
        EXPECT_EQ(a.size, 16u);
        EXPECT_EQ(a.Ints(), c.expected) << c.kind << " " << c.w;
    }
}

TEST(ComputedRecordTest, ChecksComeBeforeTheSize) {
    struct Case {
        uint32_t kind;
        uint32_t params;
        int32_t code;
    };
    // A record needs one parameter more than the highest index it reads: kinds 1 to 4 need 53 for
    // index 52, and kind 6 needs 81 for index 80. With enough of them the same call gets as far as
    // reporting its size. Kinds 0 and 8 have no record, however many parameters there are.
    const Case cases[] = {
        {1, 52, DB_NO_PARAM}, {2, 52, DB_NO_PARAM}, {3, 52, DB_NO_PARAM}, {4, 52, DB_NO_PARAM},
        {6, 80, DB_NO_PARAM}, {1, 53, DB_BUFFER_TOO_SMALL}, {6, 81, DB_BUFFER_TOO_SMALL},
        {8, 95, DB_NOT_FOUND}, {0, 95, DB_NOT_FOUND},
    };
    for (const Case& c : cases) {
        const TestContext tc(c.params);
        const AccessContext ctx = tc.get();
        uint32_t size = 0xABCD;
        EXPECT_EQ(ComputeRecord(kNoImage, c.kind, &ctx, 0, nullptr, &size), c.code) << c.kind << "/" << c.params;
        // Only the size answer may write the size; on the other codes the marker value must
        // survive.
        if (c.code != DB_BUFFER_TOO_SMALL) {
            EXPECT_EQ(size, 0xABCDu);
        }
    }
    uint32_t size = 0xABCD;
    // A null context gives a different code by kind: DB_ERROR for 1, 4 and 6, but DB_NO_PARAM for
    // 2, 3 and 7. Kind 5 needs no context, as the clock test shows.
    for (uint32_t kind : {1u, 4u, 6u}) EXPECT_EQ(ComputeRecord(kNoImage, kind, nullptr, 0, nullptr, &size), DB_ERROR);
    for (uint32_t kind : {2u, 3u, 7u}) EXPECT_EQ(ComputeRecord(kNoImage, kind, nullptr, 0, nullptr, &size), DB_NO_PARAM);
    EXPECT_EQ(size, 0xABCDu);
    // Only the low 16 bits of the kind count.
    EXPECT_EQ(Compute(0x10002, Page(21000, 29700, 0)).size, 16u);
}

TEST(OptionFlagsTest, FlagByteAndValue) {
    // Only the low 16 bits of parameter 80 reach the record: 0x70123 loses its 7 and is stored as
    // 0x01, 0x23 at offsets 8 and 9. The length byte 0x07 counts what follows the first five
    // bytes, so the record has 12.
    TestContext tc(81, {{79, (1 << 21) | (1 << 23)}, {80, 0x70123}});
    Answer a = Compute(6, tc);
    ASSERT_EQ(a.code, DB_OK);
    EXPECT_EQ(a.bytes, test::Bytes({0x1B, 0x28, 0x24, 0x07, 0x00, 0x01, 0x00, 0x01, 0x01, 0x23, 0x00, 0x41}));
    struct Case {
        int32_t bits;
        uint8_t seventh, flag;
    };
    // The lowest bit of the flag byte is set when bits 20 and 22 are equal, so neither or both
    // give 1 and either one alone gives 0. Bit 22 also adds 0x10. With bits 21 and 23 both set,
    // 0x40 is added and byte 7 becomes 1, so all bits together give 0x01 + 0x10 + 0x40 = 0x51.
    for (Case c : {Case{0, 0, 0x01}, Case{1 << 20, 0, 0x00}, Case{1 << 22, 0, 0x10}, Case{(1 << 20) | (1 << 22), 0, 0x11},
                   Case{static_cast<int32_t>(0xFFFFFFFFu), 1, 0x51}}) {
        tc.Set(79, c.bits);
        a = Compute(6, tc);
        EXPECT_EQ(a.bytes.at(7), c.seventh) << c.bits;
        EXPECT_EQ(a.bytes.at(11), c.flag) << c.bits;
    }
}

// The tests below replace the clock and the printer table, which do not belong to the fixture
// object. TearDown puts them back even when an ASSERT leaves the test early, so the next test does
// not inherit a fixed time.
class ClockTest : public ::testing::Test {
protected:
    void TearDown() override {
        PlatformUseSystemClock();
        PlatformResetPrinters();
    }
};

TEST_F(ClockTest, SetTimeWritesTheLocalTimeIntoTheTemplate) {
    PlatformSetLocalTime(2001, 3, 2, 9, 5, 7);
    const Answer a = Compute(5, TestContext());
    ASSERT_EQ(a.code, DB_OK);
    ASSERT_EQ(a.size, 65u);
    // The text starts after a 7-byte prefix and has no terminating zero: 7 + 58 characters are the
    // 65 bytes reported.
    const std::string text(a.bytes.begin() + 7, a.bytes.end());
    EXPECT_EQ(std::vector<uint8_t>(a.bytes.begin(), a.bytes.begin() + 7),
              test::Bytes({0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x1F}));
    EXPECT_EQ(text, "VXLSTART\nControlMode=Common\nSetTime=20010302090507\nVXLEND\n");
    uint32_t size = 0;
    EXPECT_EQ(ComputeRecord(kNoImage, 5, nullptr, 0, nullptr, &size), DB_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 65u);
    PlatformSetLocalTime(10000, 1, 1, 0, 0, 0);  // a year that does not fit four digits
    uint8_t buffer[65];
    // The buffer has exactly the size reported before, so the year is what makes this call fail.
    EXPECT_EQ(ComputeRecord(kNoImage, 5, nullptr, sizeof buffer, buffer, &size), DB_ERROR);
}

// Kind 7 reads the window through key 8 of the image it is given.
class SilentModeTest : public ClockTest {
protected:
    // The name sits under key 8 for the value 154 of parameter 0. tc_ carries no parameters, only
    // the printer, so the record has to supply the 154 itself when it looks up the name.
    void SetUp() override {
        PlatformResetPrinters();
        build::Catalogue c;
        c.key(8, build::sw(0, {build::on(154, build::wtext("KvsUI_SilentModeTime"))}));
        built_ = build::Build(c);
        image_ = built_.view();
        PlatformAddPrinter(u"P");
        ASSERT_NE(platform::OpenPrinterW(u"P", &handle_, nullptr), 0);
        tc_.printer = handle_;
    }
    // The handle is closed first, while the printer it belongs to still exists; the base class
    // then empties the printer table.
    void TearDown() override {
        platform::ClosePrinter(handle_);
        ClockTest::TearDown();
    }
    // Packs the window as minutes since midnight, start in the low 16 bits and end in the high 16.
    // 1320 and 420 mean 22:00 to 07:00.
    void Window(uint32_t start, uint32_t end) {
        const uint32_t v = start | end << 16;
        PlatformSetPrinterData(u"P", u"KvsUI_SilentModeTime", platform::REG_DWORD, &v, 4);
    }
    // Sets the clock, computes kind 7 and reduces the text to a word; unexpected text comes back
    // whole so that the failure message shows it. EXPECT is used because ASSERT cannot return from
    // a function with a result. The 30 seconds show that only hour and minute are compared.
    std::string At(int hour, int minute, const TestContext& tc) {
        PlatformSetLocalTime(2020, 6, 1, hour, minute, 30);
        const Answer a = Compute(7, tc, image_);
        EXPECT_EQ(a.code, DB_OK);
        // ON is followed by an extra newline, so it takes as much room as OFF. The size is 56
        // either way and cannot change between a size query and the read, even if the window opens
        // in between.
        EXPECT_EQ(a.size, 56u);
        const std::string text(a.bytes.begin() + 7, a.bytes.end());
        if (text == "VXLSTART\nControlMode=Common\nSetSilent=ON\n\nVXLEND\n") return "on";
        if (text == "VXLSTART\nControlMode=Common\nSetSilent=OFF\nVXLEND\n") return "off";
        return "bad: " + text;
    }
    build::BuiltImage built_;
    DatabaseImage image_{};
    platform::Handle handle_ = nullptr;
    TestContext tc_;
};

TEST_F(SilentModeTest, AWindowAcrossMidnightIncludesBothEnds) {
    // A start later than the end wraps past midnight: 22:00 is minute 1320 and 07:00 is minute
    // 420, both inside, while 07:01 is 421 and outside.
    Window(1320, 420);
    EXPECT_EQ(At(23, 30, tc_), "on");
    EXPECT_EQ(At(22, 0, tc_), "on");
    EXPECT_EQ(At(7, 0, tc_), "on");
    EXPECT_EQ(At(7, 1, tc_), "off");
    EXPECT_EQ(At(12, 0, tc_), "off");
    Window(600, 720);
    EXPECT_EQ(At(11, 0, tc_), "on");
    EXPECT_EQ(At(9, 59, tc_), "off");
    // Equal ends mean an empty window and not a single minute, so even 10:00, minute 600, is off.
    Window(600, 600);
    EXPECT_EQ(At(10, 0, tc_), "off");
}

TEST_F(SilentModeTest, EveryFailureToReadTheWindowIsOff) {
    EXPECT_EQ(At(12, 0, tc_), "off");  // no such value
    // The window now covers the whole day and answers on, so each off below comes from the failure
    // set up for it and not from the time.
    Window(0, 1439);
    EXPECT_EQ(At(12, 0, tc_), "on");
    EXPECT_EQ(At(12, 0, TestContext()), "off");  // no printer
    const DatabaseImage withoutKey8 = kNoImage;
    PlatformSetLocalTime(2020, 6, 1, 12, 0, 0);
    const Answer a = Compute(7, tc_, withoutKey8);
    EXPECT_EQ(std::string(a.bytes.begin() + 7, a.bytes.end()), "VXLSTART\nControlMode=Common\nSetSilent=OFF\nVXLEND\n");
    // The argument 0 turns the failure on and -1 turns it off again. Without the reset the next
    // case would still run with the failing allocation and would prove nothing about
    // GetPrinterDataW.
    PlatformFailCall("GlobalAlloc", 0);
    EXPECT_EQ(At(12, 0, tc_), "off");
    PlatformFailCall("GlobalAlloc", -1);
    PlatformFailCall("GetPrinterDataW", 0);
    EXPECT_EQ(At(12, 0, tc_), "off");
    PlatformFailCall("GetPrinterDataW", -1);
}

TEST_F(SilentModeTest, ANameOfAnOddNumberOfBytesIsTerminatedInsideItsBlock) {
    // "Kvs" read as 16-bit characters: U+764B, then 's' with a zero high byte.
    build::Catalogue c;
    // A plain byte leaf has no terminator and may have an odd length, unlike the wide text of the
    // fixture. The reader has to round up to whole characters and add the ending zero itself.
    c.key(8, build::sw(0, {build::on(154, build::bytes("Kvs"))}));
    const build::BuiltImage odd = build::Build(c);
    const uint32_t allDay = 0u | 1439u << 16;
    // The value is stored under the name the record should arrive at. Any stray character at its
    // end would miss this value and turn the answer to OFF.
    PlatformSetPrinterData(u"P", u"\u764Bs", platform::REG_DWORD, &allDay, 4);
    PlatformSetLocalTime(2020, 6, 1, 12, 0, 0);
    const Answer a = Compute(7, tc_, odd.view());
    EXPECT_EQ(a.code, DB_OK);
    EXPECT_EQ(std::string(a.bytes.begin() + 7, a.bytes.end()), "VXLSTART\nControlMode=Common\nSetSilent=ON\n\nVXLEND\n");
}

TEST_F(SilentModeTest, AComputedNameUnderKeyEightIsNoWindow) {
    build::Catalogue c;
    // Key 8 here leads to a computed record of the SilentModeCommand kind and not to a stored
    // name. Following it could lead back to key 8, so the lookup must end as a failed read.
    c.key(8, build::sw(0, {build::on(154, build::computed(build::Kind::SilentModeCommand))}));
    const build::BuiltImage looping = build::Build(c);
    // The stored window covers the whole day, so OFF can only mean that no name was accepted.
    Window(0, 1439);
    const Answer a = Compute(7, tc_, looping.view());
    EXPECT_EQ(a.code, DB_OK);
    EXPECT_EQ(std::string(a.bytes.begin() + 7, a.bytes.end()), "VXLSTART\nControlMode=Common\nSetSilent=OFF\nVXLEND\n");
}

}  // namespace
}  // namespace prtdep
