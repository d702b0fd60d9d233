// The line coder on the code tables' cases (runs, literals at their
// limits, zero runs), and its bound on random data.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "line_coder.h"
#include "reference_coder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns exactly the bytes that PackRun wrote. Twice the input leaves room even for single bytes,
// which cost two bytes each: a code and the value.
Bytes Pack(const Bytes& span) {
    Bytes out(span.size() * 2 + 8);
    out.resize(vxo::PackRun(out.data(), span.data(), span.size()));
    return out;
}

// Counts up from the start value, so 129 bytes are 1..129, with no two equal and none equal to the
// 0xC8 that some cases append.
Bytes Distinct(int n, int from = 1) {
    Bytes bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(from + i));
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct PackCase {
    const char* name;
    Bytes input;
    Bytes coded;
};

// A code byte is read as signed. From 0 to 127 it announces that many literal bytes plus one; from
// -1 to -127 it repeats the next byte 1 - k times, so 0x81 (-127) means 128 copies. A pair behind
// a literal joins it while the literal has at most 125 bytes: 125 + 2 = 127 gives 0x7E. After 126
// bytes the literal closes, and the pair follows as a literal of its own.
TEST(PackRun, CodesRunsAndLiteralsAtTheirLimits) {
    const Bytes d128 = Distinct(128), d129 = Distinct(129), d126 = Distinct(126), d125 = Distinct(125);
    const std::vector<PackCase> cases = {
        {"one byte", {0x41}, {0x00, 0x41}},
        {"two different", {0x41, 0x42}, {0x01, 0x41, 0x42}},
        {"pair then single", {0x41, 0x41, 0x42}, {0xFF, 0x41, 0x00, 0x42}},
        {"single then pair", {0x41, 0x42, 0x42}, {0x02, 0x41, 0x42, 0x42}},
        {"triple then single", {0x41, 0x41, 0x41, 0x42}, {0xFE, 0x41, 0x00, 0x42}},
        {"literal takes pair", {0x41, 0x42, 0x43, 0x43}, {0x03, 0x41, 0x42, 0x43, 0x43}},
        {"two pairs", {0x41, 0x41, 0x42, 0x42}, {0xFF, 0x41, 0xFF, 0x42}},
        {"run inside", {0x41, 0x42, 0x43, 0x44, 0x44, 0x44, 0x44, 0x45},
         {0x02, 0x41, 0x42, 0x43, 0xFD, 0x44, 0x00, 0x45}},
        {"129 equal", Bytes(129, 7), {0x81, 7, 0x00, 7}},
        {"130 equal", Bytes(130, 7), {0x81, 7, 0xFF, 7}},
        {"257 equal", Bytes(257, 7), {0x81, 7, 0x81, 7, 0x00, 7}},
        {"128 different", d128, Join({{0x7F}, d128})},
        {"129 different", d129, Join({{0x7F}, Bytes(d129.begin(), d129.end() - 1), {0x00, d129.back()}})},
        {"126 different then pair", Join({d126, {0xC8, 0xC8}}), Join({{0x7D}, d126, {0x01, 0xC8, 0xC8}})},
        {"125 different then pair", Join({d125, {0xC8, 0xC8}}), Join({{0x7E}, d125, {0xC8, 0xC8}})},
        {"zeros inside the span", {0x05, 0, 0, 0, 0, 0x05}, {0x00, 0x05, 0xFD, 0x00, 0x00, 0x05}},
    };
    for (const auto& c : cases) EXPECT_EQ(Pack(c.input), c.coded) << c.name;
}

// Zeros go out in runs of at most 128: 300 = 128 + 128 + 44, and 44 is coded as 1 - 44 = -43 =
// 0xD5. A single zero left over becomes a one-byte literal.
TEST(CodeBlankRun, CodesZeroRuns) {
    const std::vector<std::pair<size_t, Bytes>> cases = {
        {1, {0x00, 0x00}},
        {2, {0xFF, 0x00}},
        {128, {0x81, 0x00}},
        {129, {0x81, 0x00, 0x00, 0x00}},
        {300, {0x81, 0x00, 0x81, 0x00, 0xD5, 0x00}},
    };
    for (const auto& [n, coded] : cases) {
        Bytes out(16);
        out.resize(vxo::CodeBlankRun(out.data(), n));
        EXPECT_EQ(out, coded) << n;
    }
}

// Decodes a coded span back into bytes, checking that no code runs past it.
Bytes Unpack(const Bytes& coded) {
    Bytes out;
    size_t i = 0;
    while (i < coded.size()) {
        // The sign picks the kind of code: 0x03 copies the next four bytes, while 0xFD (-3)
        // repeats the next byte four times.
        const auto k = static_cast<int8_t>(coded[i++]);
        if (k >= 0) {
            EXPECT_LE(i + static_cast<size_t>(k) + 1, coded.size());
            out.insert(out.end(), coded.begin() + static_cast<long>(i), coded.begin() + static_cast<long>(i) + k + 1);
            i += static_cast<size_t>(k) + 1;
        } else {
            // -128 is 0x80, the byte that ends a line, so it must not turn up as a code within a
            // span.
            EXPECT_NE(k, -128);
            EXPECT_LT(i, coded.size());
            out.insert(out.end(), static_cast<size_t>(1 - k), coded[i++]);
        }
    }
    return out;
}

TEST(PackRun, RoundTripsWithinItsBoundOnAdversarialData) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        const size_t length = 1 + rng() % 5000;
        Bytes span(length);
        const int style = round % 5;
        for (size_t i = 0; i < length; ++i) {
            switch (style) {
                case 0: span[i] = static_cast<uint8_t>(rng()); break;                  // noise
                case 1: span[i] = static_cast<uint8_t>(rng() % 2); break;              // short runs
                // Gives 1 3 3 1 2 2 and so on, a single byte before each pair, where the coder has
                // to choose between literal and run again and again.
                case 2: span[i] = static_cast<uint8_t>((i % 3 == 0) ? 1 : i / 3 % 2 ? 2 : 3); break;
                case 3: span[i] = static_cast<uint8_t>(i % 4 == 3 ? i : i / 4); break;  // 1 + run of 3
                // One byte in seven, on average, repeats its neighbour, which scatters pairs
                // through noise.
                default: span[i] = static_cast<uint8_t>(rng() % 7 == 0 ? span[i > 0 ? i - 1 : 0] : rng()); break;
            }
        }
        const Bytes coded = Pack(span);
        EXPECT_EQ(coded, vxo::reference::PackRun(span)) << "style " << style;
        EXPECT_EQ(Unpack(coded), span);
        // Describes a line with ink from its first byte to its last, so the bound has no leading
        // zeros to allow for.
        vxo::BandState state{0, static_cast<int32_t>(length - 1), 0, 0, 0, vxo::kLineData};
        // The extra byte is the line end, which PackRun does not write but the bound has to
        // include.
        EXPECT_LE(coded.size() + 1, vxo::CodedLineBound(state)) << "style " << style;
    }
}

struct ExtentCase {
    const char* name;
    Bytes data;
    int16_t width, left, right;
    int shift;
    int16_t status;
    int32_t first, last;
};

// The left and right counts are pixels and become byte limits through the shift. For left 32 and
// right 24 in a width of 72, the candidates are 32 >> 3 = 4 to (72 - 24 - 1) >> 3 = 5, so the ink
// at bytes 3 and 6 is ignored. With 40 on both sides the limits are 5 and 3, and the line is
// blank.
TEST(MeasureLine, FindsTheInkWithinTheCandidateBytes) {
    const Bytes line = {0, 0, 0, 5, 5, 5, 9, 0, 0};
    const std::vector<ExtentCase> cases = {
        {"whole line", line, 72, 0, 0, 3, vxo::kLineData, 3, 6},
        {"left equals width", line, 72, 72, 0, 3, vxo::kLineBlank, 0, 0},
        {"all zero", Bytes(9, 0), 72, 0, 0, 3, vxo::kLineBlank, 0, 0},
        {"last before first", line, 72, 40, 40, 3, vxo::kLineBlank, 0, 0},
        {"ink outside left and right ignored", line, 72, 32, 24, 3, vxo::kLineData, 4, 5},
        {"2 bits per pixel", line, 36, 0, 0, 2, vxo::kLineData, 3, 6},
        {"only the first byte", {7, 0, 0}, 24, 0, 0, 3, vxo::kLineData, 0, 0},
        // Inconsistent descriptors never reach outside the line's own bytes.
        {"negative left", line, 72, -800, 0, 3, vxo::kLineData, 3, 6},
        {"negative right", {0, 0, 0, 0, 0, 0, 0, 0, 1}, 72, 0, -9000, 3, vxo::kLineData, 8, 8},
        {"negative width", line, -72, 0, 0, 3, vxo::kLineBlank, 0, 0},
    };
    for (const auto& c : cases) {
        // A PlaneLine takes a writable pointer, so each constant case is measured on a copy.
        Bytes data = c.data;
        PlaneLine plane{data.data(), c.width, c.left, c.right, 0};
        vxo::BandState state{};
        vxo::MeasureLine(plane, c.shift, state);
        EXPECT_EQ(state.lineStatus, c.status) << c.name;
        EXPECT_EQ(state.firstByte, c.first) << c.name;
        EXPECT_EQ(state.lastByte, c.last) << c.name;
    }
    vxo::BandState state{};
    // A plane without data counts as blank, even though its width says 72 pixels.
    vxo::MeasureLine(PlaneLine{nullptr, 72, 0, 0, 0}, 3, state);
    EXPECT_EQ(state.lineStatus, vxo::kLineBlank);
}

TEST(CodeLine, CodesALineWithLeadingZerosAndBlankLines) {
    Bytes block(64, 0);
    vxo::BufferLink link{};
    link.start = block.data();
    link.capacity = static_cast<uint32_t>(block.size());
    // Puts the header into the zeroed block and sets the cursor behind it; the link has no cursor
    // before this call.
    vxo::ResetBand(link);
    Bytes line = {0, 0, 0, 5, 5, 5, 9, 0, 0};
    vxo::BandState state{};
    // CodeLine works from the extent in the state, so the line has to be measured first.
    vxo::MeasureLine(PlaneLine{line.data(), 72, 0, 0, 0}, 3, state);
    uint32_t seed = 1;
    // Three leading zeros give FE 00, the three fives FE 05, the nine 00 09, and 80 ends the line:
    // seven bytes. The zeros behind the nine are not sent.
    EXPECT_EQ(vxo::CodeLine(state, link, line.data(), 0, seed), 7u);
    vxo::BandState blank{};
    blank.lineStatus = vxo::kLineBlank;
    // A blank line is coded as its line end alone.
    EXPECT_EQ(vxo::CodeLine(blank, link, line.data(), 0, seed), 1u);
    // The header's length field reads 08 00, the seven bytes of the first line plus the one of the
    // blank line.
    const Bytes expected = {0x1B, 0x28, 0x46, 0x08, 0x00, 0xFE, 0x00, 0xFE, 0x05, 0x00, 0x09, 0x80, 0x80};
    EXPECT_EQ(Bytes(link.start, link.cursor), expected);
    // Type 0 converts nothing, so no pattern is drawn and the seed stays as it was.
    EXPECT_EQ(seed, 1u);
}

}  // namespace
