// Whole pages through the exported entry points, byte for byte.
#include <gtest/gtest.h>

#include "session_harness.h"

namespace {

using namespace outmod_test;

const Bytes kBlackData = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
const Bytes kCyanData = {0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
// Run-length coding in the PackBits manner: FF 00 repeats 00 twice, FE FF repeats FF three times,
// and 80 ends the line. The three trailing zero bytes of the data are not sent.
const Bytes kBlackCoded = {0xFF, 0x00, 0xFE, 0xFF, 0x80};
// 00 introduces one literal byte, so 00 00 and 00 0F give the first two bytes; FC 00 repeats 00
// five times and 00 80 gives the last. That 80 is data because a count precedes it, while the
// final 80 ends the line.
const Bytes kCyanCoded = {0x00, 0x00, 0x00, 0x0F, 0xFC, 0x00, 0x00, 0x80, 0x80};

Line MakeLine(int32_t number, bool black, bool cyan, int16_t width) {
    Line line;
    line.number = number;
    // The eight data bytes fill 64 pixels at 1 bit each or 32 at 2 bits, so the caller picks the
    // width to suit its mode.
    line.width = {width, width, width, width};
    if (black) line.data[0] = kBlackData;
    if (cyan) line.data[3] = kCyanData;
    return line;
}

Config OneBitNoDelay() {
    Config c;
    // Looks up the module named outmod instead of registering one with a test table.
    c.module = PlatformModuleInstance("outmod");
    return c;
}

TEST(WholePages, NormalPageWithoutDelay) {
    Session session;
    ASSERT_EQ(session.Init(OneBitNoDelay()), OUTPUT_OK);
    ASSERT_EQ(session.InitPart(OneBitNoDelay()), OUTPUT_OK);
    Line first = MakeLine(0, true, false, 64);
    EXPECT_EQ(session.Produce(first), (std::vector<Bytes>{JobHeader(16)}));
    Line second = MakeLine(40, true, true, 64);
    EXPECT_EQ(session.Produce(second), (std::vector<Bytes>{kInkBlack, Band(kBlackCoded + Blanks(15)), Skip(1)}));
    EXPECT_EQ(session.Flush(), (std::vector<Bytes>{kInkFour, Band(Blanks(8) + kBlackCoded + Blanks(7)), kEmptyBand,
                                                  kEmptyBand, Band(Blanks(8) + kCyanCoded + Blanks(7))}));
}

TEST(WholePages, NormalPageWithColourDelay) {
    Config c = OneBitNoDelay();
    c.quality = 5;  // row 3: 2 bits per pixel, 11 slots; black's type 1 leaves FF as it is
    Session session;
    ASSERT_EQ(session.Init(c), OUTPUT_OK);
    ASSERT_EQ(session.InitPart(c), OUTPUT_OK);
    Line line0 = MakeLine(0, true, true, 32);
    EXPECT_EQ(session.Produce(line0), (std::vector<Bytes>{JobHeader(16)}));
    Line line16 = MakeLine(16, true, true, 32);
    const Bytes blackBand = Band(kBlackCoded + Blanks(15));
    const Bytes cyanBand = Band(kCyanCoded + Blanks(15));
    EXPECT_EQ(session.Produce(line16), (std::vector<Bytes>{kInkBlack, blackBand}));
    // Black of bands 0 and 1 takes positions 0 and 1, while cyan comes ten positions later, in the
    // last of the 11 slots. Skip(8) covers positions 2 to 9, then cyan of band 0 goes out at 10
    // and of band 1 at 11. The four-ink selection is sent once and holds for both.
    EXPECT_EQ(session.Flush(), (std::vector<Bytes>{blackBand, Skip(8), kInkFour, kEmptyBand, kEmptyBand, kEmptyBand,
                                                  cyanBand, kEmptyBand, kEmptyBand, kEmptyBand, cyanBand}));
}

TEST(WholePages, PageStartingLow) {
    Session session;
    ASSERT_EQ(session.Init(OneBitNoDelay()), OUTPUT_OK);
    ASSERT_EQ(session.InitPart(OneBitNoDelay()), OUTPUT_OK);
    Line l35 = MakeLine(35, true, false, 64), l36 = MakeLine(36, true, false, 64), l60 = MakeLine(60, true, false, 64);
    EXPECT_EQ(session.Produce(l35), (std::vector<Bytes>{JobHeader(16)}));
    EXPECT_TRUE(session.Produce(l36).empty());
    const Bytes band2 = Band(Blanks(3) + kBlackCoded + kBlackCoded + Blanks(11));
    // 3 blanks, two coded lines of 5 bytes and 11 blanks make 24 bytes for 16 lines.
    EXPECT_EQ(band2[3], 0x18);
    EXPECT_EQ(session.Produce(l60), (std::vector<Bytes>{Skip(2), kInkBlack, band2}));
    EXPECT_EQ(session.Flush(), (std::vector<Bytes>{Band(Blanks(12) + kBlackCoded + Blanks(3))}));
}

TEST(WholePages, EveryNormalPageOpensWithHeaderAndInkSelection) {
    Session session;
    ASSERT_EQ(session.Init(OneBitNoDelay()), OUTPUT_OK);
    // The session is initialised once and each page by its own InitPart, after which header and
    // ink selection must appear again although page 1 repeats page 0.
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(session.InitPart(OneBitNoDelay()), OUTPUT_OK);
        Line line = MakeLine(3, true, false, 64);
        EXPECT_EQ(session.Produce(line), (std::vector<Bytes>{JobHeader(16)})) << page;
        EXPECT_EQ(session.Flush(), (std::vector<Bytes>{kInkBlack, Band(Blanks(3) + kBlackCoded + Blanks(12))}))
            << page;
    }
}

TEST(WholePages, ColourOnlyBandSendsAnEmptyBlackBlock) {
    Session session;
    ASSERT_EQ(session.Init(OneBitNoDelay()), OUTPUT_OK);
    ASSERT_EQ(session.InitPart(OneBitNoDelay()), OUTPUT_OK);
    Line line = MakeLine(0, false, true, 64);
    session.Produce(line);
    // All four blocks follow a four-ink selection in plane order, so planes without data are sent
    // as empty blocks to keep cyan in fourth place.
    EXPECT_EQ(session.Flush(), (std::vector<Bytes>{kInkFour, kEmptyBand, kEmptyBand, kEmptyBand,
                                                  Band(kCyanCoded + Blanks(15))}));
}

TEST(WholePages, LineFarBelowTheDelaySkipsDirectly) {
    Config c = OneBitNoDelay();
    c.quality = 5;  // 11 slots
    Session session;
    ASSERT_EQ(session.Init(c), OUTPUT_OK);
    ASSERT_EQ(session.InitPart(c), OUTPUT_OK);
    Line line0 = MakeLine(0, true, false, 32);
    session.Produce(line0);
    Line far = MakeLine(16 * 100, true, false, 32);
    // Positions 0..10 go out (band 0 with data, ten blank ones pending), then
    // a direct skip over bands 11..99.
    EXPECT_EQ(session.Produce(far), (std::vector<Bytes>{kInkBlack, Band(kBlackCoded + Blanks(15)), Skip(89)}));
    // The ten blank positions are still pending and precede band 100.
    EXPECT_EQ(session.Flush(), (std::vector<Bytes>{Skip(10), Band(kBlackCoded + Blanks(15))}));
}

}  // namespace
