/*
 * Decodes hand-built command streams and checks the rebuilt pages, the command list with its
 * offsets, and the errors for streams or options that must be refused. Streams come from
 * StreamBuilder, partly through FirstExamplePage and ContinuousJob, which several tests reuse or
 * extend. Most expectations rest on two facts: a band's position times the lines per band gives
 * its first row, and with a colour delay cyan belongs bandSlots - 1 bands before the position at
 * which it was sent. Expected offsets are byte counts of the builder's commands, so changing a
 * command's size there shifts them.
 */
#include "stream_decoder.h"

#include <gtest/gtest.h>

#include "stream_builder.h"

namespace vxdecode {
namespace {

using testing::Bytes;
using testing::StreamBuilder;

// Black line 00 00 FF FF FF 00 00 00 and cyan line 00 0F 00 00 00 00 00 80, coded without their 80.
const Bytes kBlackCode = {0xFF, 0x00, 0xFE, 0xFF};
// FC gives 257 - 252 = 5 zeros. The last 80 is a literal byte, because the 00 before it claims it
// as data, so it doesn't end the line.
const Bytes kCyanCode = {0x00, 0x00, 0x00, 0x0F, 0xFC, 0x00, 0x00, 0x80};
// The code yields five bytes, and the three zeros at the end come from filling the row to its
// width.
const Bytes kBlackRow = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
const Bytes kCyanRow = {0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
const Bytes kBlankRow(8, 0);

DecodeOptions EightBytesWide(int32_t depth) {
    DecodeOptions o;
    o.depth = {depth, depth, depth, depth};
    // Keeps rows at 8 bytes whatever the depth: 64 pixels at 1 bit, 32 at 2 bits. The row
    // constants above therefore fit each test that uses this helper.
    const int32_t pixels = 64 / depth;
    o.widthPixels = {pixels, pixels, pixels, pixels};
    return o;
}

// Normal mode, no delay: black on lines 0 and 40, cyan on line 40.
StreamBuilder FirstExamplePage() {
    StreamBuilder s;
    s.JobHeader(16).InkK().BandWith(16, {{0, kBlackCode}}).Skip(1);
    // The skip passes band 1, so this group stands at position 2, rows 32 to 47, and index 8 is
    // row 32 + 8 = 40. After four inks are selected, bands come in K, Y, M, C order and an empty
    // one keeps its place.
    s.InkKYMC().BandWith(16, {{8, kBlackCode}}).EmptyBand().EmptyBand().BandWith(16, {{8, kCyanCode}});
    return s;
}

TEST(StreamDecoder, RebuildsTheNormalPageWithoutDelay) {
    const auto r = DecodeStream(FirstExamplePage().bytes(), EightBytesWide(1));
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_EQ(r.layout.linesPerBand, 16);
    EXPECT_TRUE(r.layout.linesPerBandInferred);
    EXPECT_FALSE(r.layout.continuous);
    EXPECT_EQ(r.layout.bandSlots, 1);
    ASSERT_EQ(r.pages.size(), 1u);
    // Goes past the last inked row on purpose: rows 41 to 47 must come back blank and at full
    // width.
    for (int32_t row = 0; row < 48; ++row) {
        const bool black = row == 0 || row == 40;
        EXPECT_EQ(r.Row(0, 0, row), black ? kBlackRow : kBlankRow) << row;
        EXPECT_EQ(r.Row(0, 3, row), row == 40 ? kCyanRow : kBlankRow) << row;
        EXPECT_EQ(r.Row(0, 1, row), kBlankRow) << row;
        EXPECT_EQ(r.Row(0, 2, row), kBlankRow) << row;
    }
    const auto black = r.Summary(0, 0), cyan = r.Summary(0, 3);
    EXPECT_EQ(black.rowsWithInk, 2);
    // Three FF bytes are 24 one-bit pixels, on two rows.
    EXPECT_EQ(black.inkPixels, 48);
    EXPECT_EQ(black.firstInkRow, 0);
    EXPECT_EQ(black.lastInkRow, 40);
    EXPECT_EQ(cyan.rowsWithInk, 1);
    // 0F has four bits set and 80 has one.
    EXPECT_EQ(cyan.inkPixels, 5);
    EXPECT_EQ(r.Summary(0, 1).rowsWithInk, 0);
    // Rows are counted through the last one with ink, 40, and not to the end of its band at 47.
    EXPECT_EQ(r.RowCount(0), 41);
    EXPECT_EQ(DescribePage(r, 0),
              "page 1 at 0, 41 rows; K: 2 rows with ink, 48 ink pixels; Y: 0 rows with ink, 0 ink pixels; "
              "M: 0 rows with ink, 0 ink pixels; C: 1 rows with ink, 5 ink pixels");

    // The band lengths of the worked page: 14 and 18 hex.
    ASSERT_EQ(r.commands.size(), 9u);
    // Four code bytes plus 16 terminators make 20, and the cyan band's eight code bytes plus 16
    // make 24.
    EXPECT_EQ(r.commands[2].value, 0x14);
    EXPECT_EQ(r.commands[8].value, 0x18);
    EXPECT_EQ(DescribeCommand(r.commands[0]), "       0  job header: 16 lines per band");
    // Offset 18 is the 12-byte header plus the 6-byte ink selection. The next command starts at 18
    // + 5 + 20 = 43, as the band has a five-byte prefix.
    EXPECT_EQ(DescribeCommand(r.commands[2]), "      18  band data: 20 bytes, plane K, position 0, 16 lines, page 1 band 0");
    EXPECT_EQ(DescribeCommand(r.commands[3]), "      43  raster skip: 1 band");
    EXPECT_EQ(DescribeCommand(r.commands[6]), "      84  band data: 0 bytes, plane Y, position 2, empty");
    EXPECT_EQ(DescribeCommand(r.commands[8]), "      94  band data: 24 bytes, plane C, position 2, 16 lines, page 1 band 2");
}

TEST(StreamDecoder, EachJobHeaderOpensANormalPage) {
    StreamBuilder s = FirstExamplePage();
    s.Raw(FirstExamplePage().bytes());
    const auto r = DecodeStream(s.bytes(), EightBytesWide(1));
    ASSERT_TRUE(r.ok()) << r.error->message;
    ASSERT_EQ(r.pages.size(), 2u);
    // Page offsets count from the start of the stream, so the second page begins where the first
    // copy ends.
    EXPECT_EQ(r.pages[1].offset, FirstExamplePage().size());
    EXPECT_EQ(r.pages[0].planes, r.pages[1].planes);
}

// Eleven slots: black on lines 0 and 16 goes out at once, cyan ten bands later.
TEST(StreamDecoder, UndoesTheColourDelay) {
    StreamBuilder s;
    // Black fills positions 0 and 1, and the skip passes 2 to 9, so the cyan groups stand at 10
    // and 11. Taking off the delay of 11 - 1 = 10 bands puts them back on bands 0 and 1.
    s.JobHeader(16).InkK().BandWith(16, {{0, kBlackCode}}).BandWith(16, {{0, kBlackCode}}).Skip(8).InkKYMC();
    for (int band = 0; band < 2; ++band) s.EmptyBand().EmptyBand().EmptyBand().BandWith(16, {{0, kCyanCode}});

    DecodeOptions o = EightBytesWide(2);
    o.bandSlots = 11;
    const auto r = DecodeStream(s.bytes(), o);
    ASSERT_TRUE(r.ok()) << r.error->message;
    ASSERT_EQ(r.pages.size(), 1u);
    for (int32_t row : {0, 16}) {
        EXPECT_EQ(r.Row(0, 0, row), kBlackRow) << row;
        EXPECT_EQ(r.Row(0, 3, row), kCyanRow) << row;
    }
    EXPECT_EQ(r.Summary(0, 3).rowsWithInk, 2);
    EXPECT_EQ(r.Summary(0, 3).inkPixels, 6);  // 0F is two 2-bit pixels, 80 one
    // At 2 bits, three FF bytes are 12 pixels, on two rows.
    EXPECT_EQ(r.Summary(0, 0).inkPixels, 24);
    EXPECT_EQ(r.RowCount(0), 17);

    // A normal-mode stream does not show its delay: without the option the cyan bands stay where
    // they were sent.
    const auto undelayed = DecodeStream(s.bytes(), EightBytesWide(2));
    ASSERT_TRUE(undelayed.ok());
    EXPECT_TRUE(undelayed.layout.bandSlotsInferred);
    EXPECT_EQ(undelayed.layout.bandSlots, 1);
    // Position 10 times 16 lines is row 160, and position 11 gives row 176.
    EXPECT_EQ(undelayed.Row(0, 3, 160), kCyanRow);
    EXPECT_EQ(undelayed.Row(0, 3, 176), kCyanRow);
}

// A page starting low: lines 35, 36 and 60 of black only.
TEST(StreamDecoder, AppliesRasterSkipsAndLinesLeftOut) {
    StreamBuilder s;
    // Two skipped bands put the first block at row 32, so indexes 3 and 4 are rows 35 and 36. The
    // next block starts at row 48, and index 12 is row 60.
    s.JobHeader(16).Skip(2).InkK().BandWith(16, {{3, kBlackCode}, {4, kBlackCode}}).BandWith(16, {{12, kBlackCode}});
    const auto r = DecodeStream(s.bytes(), EightBytesWide(1));
    ASSERT_TRUE(r.ok()) << r.error->message;
    // Two coded lines of four bytes plus 16 terminators are 24 bytes.
    EXPECT_EQ(r.commands[3].value, 0x18);
    EXPECT_EQ(r.commands[4].value, 0x14);
    const auto& black = r.pages.at(0).planes[0];
    // Rows are stored by number and blank ones are left out, so 32 lines sent leave three entries.
    ASSERT_EQ(black.size(), 3u);
    EXPECT_TRUE(black.count(35) && black.count(36) && black.count(60));
    EXPECT_EQ(r.Row(0, 0, 60), kBlackRow);
}

// Continuous mode, 21 slots, pages of 80 lines (10 bands). Page 0 has black and cyan on line 0,
// page 1 black on line 8. Page 0's cyan waits 20 bands: through page 1 into the closing flush.
StreamBuilder ContinuousJob() {
    StreamBuilder s;
    s.JobHeader(8);                                      // page 0, first line
    s.JobHeader(8).InkK().BandWith(8, {{0, kBlackCode}});  // page 0, form feed
    // The black ink selection made on page 0 still holds after this header, so it isn't sent
    // again. The skip puts the band at position 1, rows 8 to 15.
    s.JobHeader(8).Skip(1).BandWith(8, {{0, kBlackCode}});  // page 1, form feed
    s.JobHeader(8).InkKYMC().EmptyBand().EmptyBand().EmptyBand().BandWith(8, {{0, kCyanCode}});  // flush
    s.FormFeed();
    return s;
}

TEST(StreamDecoder, CarriesDelayedColourAcrossContinuousPages) {
    const auto stream = ContinuousJob();
    DecodeOptions inferred = EightBytesWide(1);
    inferred.pageLines = {80};
    DecodeOptions marked = inferred;
    // Up to 47: two headers of 12, an ink selection of 6 and a band of 17. A header, a skip of 7
    // and another band of 17 add 36, which gives 83.
    marked.pageStarts = {47, 83};  // page 1's form feed header, the flush's header
    // Both ways of finding the page starts must give the same pages.
    for (const auto& o : {inferred, marked}) {
        const auto r = DecodeStream(stream.bytes(), o);
        ASSERT_TRUE(r.ok()) << r.error->message;
        EXPECT_TRUE(r.layout.continuous);
        EXPECT_EQ(r.layout.bandSlots, 21);  // only a delayed continuous job ends with a form feed
        ASSERT_EQ(r.pages.size(), 2u);
        EXPECT_EQ(r.Row(0, 0, 0), kBlackRow);
        EXPECT_EQ(r.Row(0, 3, 0), kCyanRow);
        EXPECT_EQ(r.Summary(0, 3).rowsWithInk, 1);
        EXPECT_EQ(r.Row(1, 0, 8), kBlackRow);
        EXPECT_EQ(r.Summary(1, 0).rowsWithInk, 1);
        EXPECT_EQ(r.Summary(1, 3).rowsWithInk, 0);
        // The last command is the form feed, so the cyan band is the one before it.
        const Command& cyan = r.commands[r.commands.size() - 2];
        // The flush starts again at position 0. Twenty bands back from there cross page 1's 10
        // bands and page 0's 10, ending at page 0, band 0.
        EXPECT_EQ(cyan.page, 0);
        EXPECT_EQ(cyan.band, 0);
        EXPECT_EQ(cyan.position, 0);
    }
}

// Continuous pages that both print black on lines 0 and 8: the second page's first band follows
// the first page's last one directly, and only its black ink shows that a new page has begun.
TEST(StreamDecoder, InfersContinuousPageEndsFromBlackInk) {
    StreamBuilder s;
    s.JobHeader(8).InkK().BandWith(8, {{0, kBlackCode}});                // page 0, line 8
    s.JobHeader(8).BandWith(8, {{0, kBlackCode}});                      // page 0, form feed
    s.BandWith(8, {{0, kBlackCode}});                                   // page 1, line 8
    s.JobHeader(8).BandWith(8, {{0, kBlackCode}}).JobHeader(8).FormFeed();  // form feed, flush
    // No page length is given: no colour is carried over here, so none is needed to place a band.
    const auto r = DecodeStream(s.bytes(), EightBytesWide(1));
    ASSERT_TRUE(r.ok()) << r.error->message;
    ASSERT_EQ(r.pages.size(), 2u);
    for (size_t page = 0; page < 2; ++page) {
        ASSERT_EQ(r.pages[page].planes[0].size(), 2u) << page;
        EXPECT_EQ(r.Row(page, 0, 0), kBlackRow) << page;
        EXPECT_EQ(r.Row(page, 0, 8), kBlackRow) << page;
    }
}

TEST(StreamDecoder, RefusesStreamsThatBreakTheBandScheme) {
    StreamBuilder delayed;
    delayed.JobHeader(16).InkKYMC().EmptyBand().EmptyBand().EmptyBand();
    // The cyan band stands at position 0, and ten bands back would be band -10. A normal page has
    // no earlier page to take it.
    const size_t cyanAt = delayed.size();
    delayed.BandWith(16, {{0, kCyanCode}});
    DecodeOptions eleven;
    eleven.bandSlots = 11;

    StreamBuilder group;
    // Only K and Y of the four planes are sent, leaving the group open.
    group.JobHeader(16).InkKYMC().EmptyBand().EmptyBand();
    const size_t groupEnd = group.size();

    // 65538 skips of 32767 bands reach row 2147483646 at one line per band: that row and the
    // last one, 2147483647, still decode; the band after them does not.
    StreamBuilder deepSkip;
    deepSkip.JobHeader(1);
    for (int i = 0; i < 65538; ++i) deepSkip.Skip(32767);
    deepSkip.InkK().BandWith(1, {{0, kBlackCode}}).BandWith(1, {{0, kBlackCode}});
    const size_t pastLastRow = deepSkip.size();
    deepSkip.BandWith(1, {{0, kBlackCode}});
    {
        // Leaves out the final band, proving that the refusal in the table comes from that band
        // alone and not from the long run of skips.
        const auto r = DecodeStream(std::span(deepSkip.bytes()).first(pastLastRow));
        ASSERT_TRUE(r.ok()) << r.error->message;
        EXPECT_EQ(r.pages.at(0).planes[0].size(), 2u);
        EXPECT_TRUE(r.pages[0].planes[0].count(2147483647));
    }

    DecodeOptions tiny;  // room for the commands, the page and 200 bytes of rows
    // The three commands are header, ink selection and band. The row in that case is 128 + 128 =
    // 256 bytes, more than the 200 left.
    tiny.maxDecodedBytes = 3 * sizeof(Command) + sizeof(Page) + 200;
    StreamBuilder manySkips;
    manySkips.JobHeader(16);
    for (int i = 0; i < 100; ++i) manySkips.Skip(1);
    DecodeOptions fewCommands;
    // The header and 49 skips use up the 50 commands, so the next skip, at 12 + 49 * 7 = 355, is
    // refused.
    fewCommands.maxDecodedBytes = 50 * sizeof(Command);
    DecodeOptions narrow;
    narrow.widthPixels = {16, 16, 16, 16};  // two bytes of 1-bit pixels
    DecodeOptions eightLines;
    eightLines.linesPerBand = 8;
    DecodeOptions pages = EightBytesWide(1);
    DecodeOptions eightyLines = pages;
    eightyLines.pageLines = {80};
    StreamBuilder twoJobs = ContinuousJob();
    // The form feed closed the first job. This job's cyan at position 0 has no earlier page of its
    // own and must not land on the first job's pages.
    twoJobs.JobHeader(8).InkKYMC().EmptyBand().EmptyBand().EmptyBand();
    const size_t secondJobCyan = twoJobs.size();
    twoJobs.BandWith(8, {{0, kCyanCode}});

    struct Case {
        const char* what;
        Bytes stream;
        DecodeOptions options;
        ErrorCode code;
        size_t offset;
    };
    // With one ink selected, the band block starts at 12 + 6 = 18 and its data at 23. Too few
    // lines are reported at the block, too many at the first surplus line, 23 + 16. A header that
    // disagrees is reported at its line count byte: 11, or 12 + 11 = 23 for a second header. The
    // form feed case sets one slot because a closing form feed in continuous mode would otherwise
    // imply a delay.
    const std::vector<Case> cases = {
        {"ink selection before the header", StreamBuilder().InkK().bytes(), {}, ErrorCode::NoJobHeader, 0},
        {"band before any ink selection", StreamBuilder().JobHeader(16).EmptyBand().bytes(), {},
         ErrorCode::NoInkSelection, 12},
        {"band group cut by a skip", StreamBuilder(group).Skip(1).bytes(), {}, ErrorCode::IncompleteBandGroup, groupEnd},
        {"band group cut by the end", group.bytes(), {}, ErrorCode::IncompleteBandGroup, groupEnd},
        {"band of three lines", StreamBuilder().JobHeader(16).InkK().Band({0x80, 0x80, 0x80}).bytes(), {},
         ErrorCode::BandLineCount, 18},
        {"band of seventeen lines", StreamBuilder().JobHeader(16).InkK().Band(Bytes(17, 0x80)).bytes(), {},
         ErrorCode::BandLineCount, 23 + 16},
        {"line wider than its plane", StreamBuilder().JobHeader(1).InkK().Band({0x02, 0x01, 0x02, 0x03, 0x80}).bytes(),
         narrow, ErrorCode::LineOverrun, 23},
        {"colour inside the delay", delayed.bytes(), eleven, ErrorCode::ColourAheadOfDelay, cyanAt},
        {"form feed in normal mode", StreamBuilder().JobHeader(16).FormFeed().bytes(), {},
         ErrorCode::UnexpectedFormFeed, 12},
        {"form feed without delay", StreamBuilder().JobHeader(8).FormFeed().bytes(),
         [] { DecodeOptions o; o.bandSlots = 1; return o; }(), ErrorCode::UnexpectedFormFeed, 12},
        {"header against the option", StreamBuilder().JobHeader(16).bytes(), eightLines, ErrorCode::LayoutMismatch, 11},
        {"header changing lines per band", StreamBuilder().JobHeader(16).JobHeader(1).bytes(), {},
         ErrorCode::LayoutMismatch, 23},
        {"band past the last row", deepSkip.bytes(), {}, ErrorCode::PositionOutOfRange, pastLastRow + 5},
        {"rows past the size limit",
         StreamBuilder().JobHeader(1).InkK().Band({0x81, 0x11, 0x81, 0x11, 0x80}).bytes(), tiny,
         ErrorCode::TooMuchData, 23},
        {"more commands than the cap", manySkips.bytes(), fewCommands, ErrorCode::TooMuchData, 12 + 49 * 7},
        {"colour carried into an earlier job", twoJobs.bytes(), eightyLines, ErrorCode::ColourAheadOfDelay,
         secondJobCyan},
        {"carried colour without page length", ContinuousJob().bytes(), pages, ErrorCode::MissingPageLength,
         ContinuousJob().size() - 1 - 21},
    };
    for (const auto& c : cases) {
        const auto r = DecodeStream(c.stream, c.options);
        // Stops at the first stream that decodes, since the checks below read the error.
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error->code, c.code) << c.what << ": " << r.error->message;
        EXPECT_EQ(r.error->offset, c.offset) << c.what << ": " << r.error->message;
    }
}

TEST(StreamDecoder, RefusesOptionsOutOfRange) {
    DecodeOptions depth;
    // Only the third plane is wrong, so checking the first depth alone wouldn't catch it.
    depth.depth[2] = 3;
    DecodeOptions lines;
    lines.linesPerBand = 4;
    for (const auto& o : {depth, lines}) {
        const auto r = DecodeStream(FirstExamplePage().bytes(), o);
        ASSERT_FALSE(r.ok());
        // The stream itself decodes under valid options. Its header says 16 lines, yet the option
        // of 4 must give BadOption and not LayoutMismatch, so the value is judged before it is
        // compared with the header.
        EXPECT_EQ(r.error->code, ErrorCode::BadOption);
    }
}

}  // namespace
}  // namespace vxdecode
