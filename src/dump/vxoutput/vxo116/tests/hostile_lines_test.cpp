// Descriptors no well-behaved host passes: the library stays inside its own
// blocks and the item list, refuses what the command format cannot carry,
// and what it does send still decodes to the host's planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "session_harness.h"
#include "stream_decoder.h"

namespace {

using namespace outmod_test;

// Everything a session sent, joined in order for the decoder, with the longest item list seen on
// the way.
struct Capture {
    Bytes stream;
    int maxItems = 0;
};

// Sends one line and takes over its output. A refused line adds nothing to the stream, and its
// code goes back to the caller. The pieces are copied out before OutputComplete is called for the
// list.
uint32_t Produce(Session& session, Line& line, Capture& capture) {
    RasterLineDescriptor d = Describe(line);
    OutputItemList* list = nullptr;
    const uint32_t code = OutputProduce(session.handle(), &d, &list);
    if (code != OUTPUT_OK) return code;
    capture.maxItems = std::max<int>(capture.maxItems, list->count);
    for (const auto& piece : Pieces(list)) capture.stream.insert(capture.stream.end(), piece.begin(), piece.end());
    OutputComplete(session.handle(), 0);
    return code;
}

// Sends what the session still holds, so it has to run after the last Produce and before Decode.
// The ASSERT ends only this helper, not the test that calls it.
void Flush(Session& session, Capture& capture) {
    OutputItemList* list = nullptr;
    ASSERT_EQ(OutputFlush(session.handle(), &list), OUTPUT_OK);
    capture.maxItems = std::max<int>(capture.maxItems, list->count);
    for (const auto& piece : Pieces(list)) capture.stream.insert(capture.stream.end(), piece.begin(), piece.end());
    OutputComplete(session.handle(), 0);
}

// Decodes the capture with the same depth and width for all four planes. The line count per band
// and the slot count must match the session's configuration, because the caller passes them in
// separately. Decoded data is capped at 512 MiB.
vxdecode::DecodeResult Decode(const Capture& capture, int slots, int linesPerBand, int depth, int32_t width) {
    vxdecode::DecodeOptions options;
    options.linesPerBand = linesPerBand;
    options.bandSlots = slots;
    options.continuous = 0;
    options.depth = {depth, depth, depth, depth};
    options.widthPixels = {width, width, width, width};
    options.maxDecodedBytes = size_t{512} << 20;
    return vxdecode::DecodeStream(capture.stream, options);
}

TEST(HostileLines, WidestLinesFillBandsUpToWhatAPieceCarries) {
    for (uint8_t entry : {uint8_t{0x04}, uint8_t{0x84}}) {  // 4 bits per pixel, 1 and 11 slots
        const int slots = entry == 0x84 ? 11 : 1;
        Config config;
        config.module = ModuleWithTable(entry == 0x84 ? "outmod_hostile_delay" : "outmod_hostile", UniformTable(entry));
        Session session;
        ASSERT_EQ(session.Init(config), OUTPUT_OK);
        ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
        std::minstd_rand rng(5);
        Capture capture;
        std::map<int32_t, std::array<Bytes, 4>> sent;
        // Seventeen lines are one full band of 16 and the first line of the next, which shows that
        // a refusal does not carry over.
        for (int32_t number = 0; number < 17; ++number) {
            Line line;
            line.number = number;
            for (size_t p = 0; p < 4; ++p) {
                // 32767 pixels at 4 bits round up to 16384 bytes, the widest line that a 16-bit
                // signed width can describe.
                line.data[p].resize(16384);
                // Setting the low bit keeps every byte nonzero, so there are no blank margins to
                // trim and no runs of zeros.
                for (auto& byte : line.data[p]) byte = static_cast<uint8_t>(rng() | 1);
                line.width[p] = 32767;
            }
            const uint32_t code = Produce(session, line, capture);
            // Three random lines of 16 KiB fill a band; the fourth would pass
            // the 16-bit piece length, so it and the rest of the band are
            // refused and the next band starts afresh.
            const bool fits = number % 16 < 3;
            // Four such lines hold 4 * 16384 = 65536 bytes before any code bytes are added,
            // already one more than 16 bits can count.
            ASSERT_EQ(code, fits ? OUTPUT_OK : OUTPUT_BAND_TOO_LONG) << "line " << number;
            if (fits) sent[number] = line.data;
        }
        Flush(session, capture);
        EXPECT_LE(capture.maxItems, OUTPUT_MAX_ITEMS);
        const auto result = Decode(capture, slots, 16, 4, 32767);
        ASSERT_TRUE(result.ok()) << result.error->message;
        for (int32_t row = 0; row < 17; ++row)
            for (int p = 0; p < 4; ++p) {
                // A refused line must leave its row blank in all four planes, without any part of
                // it reaching the stream.
                const Bytes expected = sent.count(row) != 0 ? sent[row][static_cast<size_t>(p)] : Bytes(16384, 0);
                ASSERT_EQ(result.Row(0, p, row), expected) << "row " << row << " plane " << p;
            }
    }
}

TEST(HostileLines, InconsistentLeftAndRightStayInsideTheLine) {
    Config config;
    config.module = PlatformModuleInstance("outmod");
    config.quality = 10;  // row 2, column 0: black 1 bit, colour 1 and 2 bits
    const int depth[4] = {1, 1, 2, 2};
    Session session;
    ASSERT_EQ(session.Init(config), OUTPUT_OK);
    ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
    std::minstd_rand rng(11);
    Capture capture;
    std::map<int32_t, std::array<Bytes, 4>> expected;
    // The values sit at the ends of the int16_t range and around the 400-pixel page width, where
    // shifts and subtractions are most likely to leave the line.
    const int16_t extremes[] = {-32768, -1, 0, 1, 7, 200, 399, 400, 32767};
    // About one pick in three is an extreme; the others fall in -50..449, on both sides of the
    // possible widths.
    auto pick = [&] { return rng() % 3 == 0 ? extremes[rng() % 9] : static_cast<int16_t>(static_cast<int>(rng() % 500) - 50); };
    for (int32_t number = 0; number < 300; ++number) {
        Line line;
        line.number = number;
        std::array<Bytes, 4> rows;
        for (size_t p = 0; p < 4; ++p) {
            const int shift = depth[p] == 1 ? 3 : 2;
            // Widths run from -50 to 399, so a row of 400 pixels has room for every byte of a
            // line.
            const int16_t width = static_cast<int16_t>(static_cast<int>(rng() % 450) - 50);
            const int bytes = width > 0 ? (width + (1 << shift) - 1) >> shift : 0;
            // Exactly the line's own bytes, so a read past them is caught.
            line.data[p].assign(static_cast<size_t>(std::max(bytes, 1)), 0);
            for (auto& byte : line.data[p]) byte = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
            line.width[p] = width;
            line.left[p] = pick();
            line.right[p] = pick();
            // 400 pixels take 50 bytes at 1 bit and 100 bytes at 2 bits; whatever is not copied
            // below stays blank.
            rows[p].assign(static_cast<size_t>((400 + (1 << shift) - 1) >> shift), 0);
            // A left count equal to the width marks the line as blank, whatever its bytes hold.
            if (width > 0 && line.left[p] != width) {
                // The counts select whole bytes. With shift 3, a left of 7 still starts at byte 0;
                // a width of 100 with a right of 7 ends at byte 92 >> 3 = 11. Both ends are
                // clamped to the line's own bytes, and a range whose end comes before its start
                // copies nothing.
                const int first = std::max(0, line.left[p] >> shift);
                const int last = std::min(bytes - 1, (width - line.right[p] - 1) >> shift);
                for (int i = first; i <= last; ++i) rows[p][static_cast<size_t>(i)] = line.data[p][static_cast<size_t>(i)];
            }
        }
        // Contradictory counts are no reason for a refusal: each of these lines must be accepted.
        ASSERT_EQ(Produce(session, line, capture), OUTPUT_OK);
        expected[number] = rows;
    }
    Flush(session, capture);
    vxdecode::DecodeOptions options;
    options.linesPerBand = 16;
    options.bandSlots = 1;
    options.continuous = 0;
    options.depth = {1, 1, 2, 2};
    options.widthPixels = {400, 400, 400, 400};
    const auto result = vxdecode::DecodeStream(capture.stream, options);
    ASSERT_TRUE(result.ok()) << result.error->message;
    for (const auto& [row, planes] : expected)
        for (int p = 0; p < 4; ++p) ASSERT_EQ(result.Row(0, p, row), planes[static_cast<size_t>(p)]) << row << " " << p;
}

// With one line per band, the first case leaves 2147483646 empty lines between its two lines,
// which takes 65538 skip commands of 32767. The item list must stay within its limit all the same,
// and both lines must decode at their own numbers.
TEST(HostileLines, LinesBillionsOfBandsAwayKeepTheListAndTheSkipCount) {
    struct Case {
        uint16_t quality;  // 3: one slot, 5: eleven slots (2 bits per pixel)
        std::vector<int32_t> lines;
    };
    const Case cases[] = {
        {3, {0, 2147483647}},
        {5, {0, 5, 2000000000, 2000000001, 2147483600}},
        {5, {2147483000, 2147483647}},
        {3, {1500000000, 2147483647}},
    };
    for (const Case& c : cases) {
        Config config;
        config.module = PlatformModuleInstance("outmod");
        config.quality = c.quality;
        config.resolution = 0;  // one line per band
        const int depth = c.quality == 5 ? 2 : 1;
        const int slots = c.quality == 5 ? 11 : 1;
        Session session;
        ASSERT_EQ(session.Init(config), OUTPUT_OK);
        ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
        Capture capture;
        std::map<int32_t, std::array<Bytes, 4>> sent;
        for (int32_t number : c.lines) {
            Line line;
            line.number = number;
            // Four bytes are enough for 16 pixels at either depth. Only planes 0 and 3 carry data,
            // so only these two are compared at the end.
            line.data = {Bytes{0x81, 0x42, 0x00, 0x00}, Bytes{}, Bytes{}, Bytes{0x18, 0x00, 0x00, 0x00}};
            line.width = {16, 16, 16, 16};
            ASSERT_EQ(Produce(session, line, capture), OUTPUT_OK) << number;
            sent[number] = line.data;  // after the dot conversion
        }
        Flush(session, capture);
        EXPECT_LE(capture.maxItems, OUTPUT_MAX_ITEMS);
        const auto result = Decode(capture, slots, 1, depth, 16);
        ASSERT_TRUE(result.ok()) << result.error->message << " last line " << c.lines.back();
        // 16 pixels fill two bytes at 1 bit and four at 2 bits; bytes beyond that are not part of
        // the line.
        const size_t rowBytes = depth == 1 ? 2 : 4;
        for (int32_t number : c.lines)
            for (int p : {0, 3}) {
                const Bytes& data = sent[number][static_cast<size_t>(p)];
                EXPECT_EQ(result.Row(0, p, number), Bytes(data.begin(), data.begin() + static_cast<long>(rowBytes)))
                    << number << " plane " << p;
            }
    }
}

}  // namespace
