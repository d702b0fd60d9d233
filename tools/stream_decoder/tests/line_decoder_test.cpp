/*
 * Checks the run-length line decoding on its own, with no command stream around it. In the data, a
 * code from 00 to 7F is followed by that many plus one literal bytes, 81 to FF repeats the next
 * byte 257 minus the code times, and 80 ends a line. DecodeOk serves the tests whose data must
 * decode, while the refusal and width tests call DecodeBandLines directly to set tight limits.
 */
#include "line_decoder.h"

#include <gtest/gtest.h>

#include "stream_builder.h"

namespace vxdecode {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Repeat;

// Counts up from 1, so no two neighbours are equal and nothing in it can be coded as a run. A zero
// would first appear at n = 256.
Bytes Distinct(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i + 1);
    return b;
}

std::vector<DecodedLine> DecodeOk(const Bytes& data, size_t maxLines = 16) {
    std::vector<DecodedLine> lines;
    // The width of 65535 keeps the line limit out of play, and base offset 0 makes a line's offset
    // its index in data. A failure doesn't stop the test here, so callers assert the line count
    // before indexing.
    const auto error = DecodeBandLines(data, 0, 65535, maxLines, lines);
    EXPECT_FALSE(error.has_value()) << error->message;
    return lines;
}

// Every coded form the line coder produces decodes back to its input.
TEST(LineDecoder, UndoesTheCodersRunsLiteralsAndBlankRuns) {
    const Bytes d128 = Distinct(128), d129 = Distinct(129), d126 = Distinct(126), d125 = Distinct(125);
    struct Case {
        Bytes line;
        Bytes coded;
    };
    // One code covers at most 128 bytes, so lengths just around that matter: 129 equal bytes are
    // 81 plus a one-byte literal, 130 are 81 plus the two-byte run FF. For 300 zeros, 128 + 128
    // leaves 44, and 257 - 44 = 213 is D5.
    const std::vector<Case> cases = {
        {{0x41}, {0x00, 0x41}},
        {{0x41, 0x42}, {0x01, 0x41, 0x42}},
        {{0x41, 0x41, 0x42}, {0xFF, 0x41, 0x00, 0x42}},
        {{0x41, 0x42, 0x42}, {0x02, 0x41, 0x42, 0x42}},
        {{0x41, 0x41, 0x41, 0x42}, {0xFE, 0x41, 0x00, 0x42}},
        {{0x41, 0x42, 0x43, 0x43}, {0x03, 0x41, 0x42, 0x43, 0x43}},
        {{0x41, 0x41, 0x42, 0x42}, {0xFF, 0x41, 0xFF, 0x42}},
        {{0x41, 0x42, 0x43, 0x44, 0x44, 0x44, 0x44, 0x45}, {0x02, 0x41, 0x42, 0x43, 0xFD, 0x44, 0x00, 0x45}},
        {Repeat(0x07, 129), {0x81, 0x07, 0x00, 0x07}},
        {Repeat(0x07, 130), {0x81, 0x07, 0xFF, 0x07}},
        {Repeat(0x07, 257), {0x81, 0x07, 0x81, 0x07, 0x00, 0x07}},
        {d128, Concat({{0x7F}, d128})},
        {d129, Concat({{0x7F}, Bytes(d129.begin(), d129.begin() + 128), {0x00, d129.back()}})},
        {Concat({d126, {0xC8, 0xC8}}), Concat({{0x7D}, d126, {0x01, 0xC8, 0xC8}})},
        {Concat({d125, {0xC8, 0xC8}}), Concat({{0x7E}, d125, {0xC8, 0xC8}})},
        // Blank runs.
        {Repeat(0, 1), {0x00, 0x00}},
        {Repeat(0, 2), {0xFF, 0x00}},
        {Repeat(0, 128), {0x81, 0x00}},
        {Repeat(0, 129), {0x81, 0x00, 0x00, 0x00}},
        {Repeat(0, 300), {0x81, 0x00, 0x81, 0x00, 0xD5, 0x00}},
        // The whole line 00 00 00 05 05 05 09 00 00: trailing zeros are not coded.
        {{0x00, 0x00, 0x00, 0x05, 0x05, 0x05, 0x09}, {0xFE, 0x00, 0xFE, 0x05, 0x00, 0x09}},
    };
    for (const auto& c : cases) {
        // The table holds codes without their terminator, and a line left open is an error, so 80
        // is added here.
        const auto lines = DecodeOk(Concat({c.coded, {0x80}}));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].bytes, c.line) << "coded size " << c.coded.size();
    }
}

TEST(LineDecoder, SplitsABandIntoLinesWithTheirOffsets) {
    // Splits as 80, then 00 41 80 from index 1, then 80 at index 4. An empty line takes the offset
    // of its terminator.
    const auto lines = DecodeOk({0x80, 0x00, 0x41, 0x80, 0x80});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].bytes.empty());
    EXPECT_EQ(lines[1].bytes, (Bytes{0x41}));
    EXPECT_EQ(lines[1].offset, 1u);
    EXPECT_EQ(lines[2].offset, 4u);
}

TEST(LineDecoder, RefusesMalformedBandDataAtTheFaultyByte) {
    struct Case {
        const char* what;
        Bytes data;
        size_t maxLineBytes;
        ErrorCode code;
        size_t offset;  // within the data; the data starts at stream offset 100
    };
    // Overruns are reported at the code byte, not at the byte that crosses the limit: 2 literals
    // plus 3 exceed 4 bytes, and the offset is 3, where the code 02 stands. An unterminated line
    // is reported at its start.
    const std::vector<Case> cases = {
        {"literal past the data", {0x80, 0x03, 0x41, 0x42}, 64, ErrorCode::CodeOverrun, 1},
        {"repeat without its byte", {0x00, 0x41, 0xFE}, 64, ErrorCode::CodeOverrun, 2},
        {"line without terminator", {0x80, 0x00, 0x41}, 64, ErrorCode::LineUnterminated, 1},
        {"repeat wider than the line", {0xFB, 0x00, 0x80}, 4, ErrorCode::LineOverrun, 0},
        {"literal crossing the width", {0x01, 0x41, 0x42, 0x02, 0x01, 0x02, 0x03, 0x80}, 4, ErrorCode::LineOverrun, 3},
        {"more lines than a band", {0x80, 0x80, 0x00, 0x01, 0x80}, 64, ErrorCode::BandLineCount, 2},
    };
    for (const auto& c : cases) {
        std::vector<DecodedLine> lines;
        // Base 100 shows that errors carry stream offsets rather than indexes into the data. The
        // limit of 2 lines makes the third line of the last case the faulty one.
        const auto error = DecodeBandLines(c.data, 100, c.maxLineBytes, 2, lines);
        ASSERT_TRUE(error.has_value()) << c.what;
        EXPECT_EQ(error->code, c.code) << c.what;
        EXPECT_EQ(error->offset, 100 + c.offset) << c.what;
    }
}

TEST(LineDecoder, AcceptsALineExactlyAsWideAsItsPlane) {
    std::vector<DecodedLine> lines;
    // FD repeats 257 - 253 = 4 times, so both limits, 4 bytes and 1 line, are met exactly and must
    // still pass.
    EXPECT_FALSE(DecodeBandLines(Bytes{0xFD, 0x11, 0x80}, 0, 4, 1, lines).has_value());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].bytes, Repeat(0x11, 4));
}

}  // namespace
}  // namespace vxdecode
