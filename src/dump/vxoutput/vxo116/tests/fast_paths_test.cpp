// The library's line extent test, dot conversion and line coder against the
// straightforward forms in reference_coder.h, byte for byte, on random and
// structured lines of every depth and conversion type.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dot_conversion.h"
#include "line_coder.h"
#include "reference_coder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Highest nibble value that a host hands over for a conversion type, or a
// pixel value for a plane without conversion.
unsigned MaxValue(int depth, int type) {
    if (type == 2) return 4;
    if (type == 3) return 6;
    return (1u << depth) - 1;
}

// Packs pixel values (0..max) into a line of the depth, first pixel high.
Bytes PackPixels(const std::vector<unsigned>& pixels, int depth) {
    const std::size_t perByte = 8 / static_cast<std::size_t>(depth);
    Bytes line((pixels.size() + perByte - 1) / perByte, 0);
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        const auto shift = static_cast<unsigned>((perByte - 1 - x % perByte) * static_cast<std::size_t>(depth));
        line[x / perByte] = static_cast<uint8_t>(line[x / perByte] | (pixels[x] << shift));
    }
    return line;
}

struct LineStyle {
    const char* name;
    // Makes a line of `bytes` bytes for a plane of `depth` whose values go up to `max`.
    std::function<Bytes(std::mt19937&, std::size_t bytes, int depth, unsigned max)> make;
};

// Dithered tone with grain, as a halftoner gives it: short runs, pairs and
// literals mixed, the tone drifting along the line.
Bytes Tone(std::mt19937& rng, std::size_t bytes, int depth, unsigned max) {
    const std::size_t width = bytes * 8 / static_cast<std::size_t>(depth);
    std::vector<unsigned> pixels(width);
    const double start = std::uniform_real_distribution<double>(0, 1)(rng);
    for (std::size_t x = 0; x < width; ++x) {
        const double tone = std::clamp(start + 0.4 * std::sin(static_cast<double>(x) * 0.01), 0.0, 1.0);
        const double noise = std::uniform_real_distribution<double>(-0.5, 0.5)(rng) * (rng() % 3 == 0 ? 1.0 : 0.2);
        pixels[x] = static_cast<unsigned>(std::clamp(tone * max + noise + 0.5, 0.0, static_cast<double>(max)));
    }
    return PackPixels(pixels, depth);
}

const std::vector<LineStyle> kStyles = {
    {"noise",
     [](std::mt19937& rng, std::size_t n, int depth, unsigned max) {
         std::vector<unsigned> pixels(n * 8 / static_cast<std::size_t>(depth));
         for (auto& p : pixels) p = static_cast<unsigned>(rng() % (max + 1u));
         return PackPixels(pixels, depth);
     }},
    {"any byte", [](std::mt19937& rng, std::size_t n, int, unsigned) {
         Bytes line(n);
         for (auto& b : line) b = static_cast<uint8_t>(rng());
         return line;
     }},
    {"tone", Tone},
    {"runs of 1 to 5",
     [](std::mt19937& rng, std::size_t n, int, unsigned) {
         Bytes line;
         while (line.size() < n) line.insert(line.end(), 1 + rng() % 5, static_cast<uint8_t>(rng() % 4));
         line.resize(n);
         return line;
     }},
    {"literals near 128 then pairs",
     [](std::mt19937& rng, std::size_t n, int, unsigned) {
         Bytes line;
         while (line.size() < n) {
             const std::size_t literal = 120 + rng() % 12;
             for (std::size_t i = 0; i < literal; ++i) line.push_back(static_cast<uint8_t>(i & 1 ? 0x10 + i % 7 : 0x80));
             line.push_back(0x33);
             line.push_back(0x33);
             if (rng() % 2) line.push_back(0x44);
         }
         line.resize(n);
         return line;
     }},
    {"long runs and margins",
     [](std::mt19937& rng, std::size_t n, int, unsigned) {
         Bytes line(n, 0);
         const std::size_t from = rng() % (n / 2 + 1), to = from + rng() % (n - from + 1);
         for (std::size_t i = from; i < to; ++i) line[i] = static_cast<uint8_t>(i / 300 % 2 ? 0xFF : 0x55);
         if (to < n && rng() % 2) line[n - 1] = 0x01;
         return line;
     }},
};

// Codes a line as the library does: extent, conversion, code.
struct Coded {
    Bytes code;
    Bytes converted;
    uint32_t seed;
};

Coded ThroughLibrary(const Bytes& input, const PlaneLine& plane, int shift, int type, uint32_t seed) {
    Bytes line = input;
    PlaneLine measured = plane;
    measured.data = line.data();
    vxo::BandState state{};
    vxo::MeasureLine(measured, shift, state);
    Bytes block(vxo::kBandHeaderSize + vxo::CodedLineBound(state));
    vxo::BufferLink link{};
    link.start = block.data();
    link.capacity = static_cast<uint32_t>(block.size());
    vxo::ResetBand(link);
    vxo::CodeLine(state, link, line.data(), type, seed);
    return {Bytes(link.start + vxo::kBandHeaderSize, link.cursor), line, seed};
}

Coded ThroughReference(const Bytes& input, const PlaneLine& plane, int shift, int type, uint32_t seed) {
    Bytes line = input;
    PlaneLine measured = plane;
    measured.data = line.data();
    const vxo::BandState state = vxo::reference::MeasureLine(measured, shift);
    Bytes code;
    if (state.lineStatus == vxo::kLineData) {
        for (int32_t lead = state.firstByte; lead > 0; lead -= 128) {
            code.push_back(static_cast<uint8_t>(1 - std::min(lead, 128)));
            code.push_back(0x00);
        }
        uint8_t* span = line.data() + state.firstByte;
        const std::ptrdiff_t length = state.lastByte - state.firstByte + 1;
        vxo::reference::ConvertDots(span, length, type, seed);
        const Bytes packed = vxo::reference::PackRun(Bytes(span, span + length));
        code.insert(code.end(), packed.begin(), packed.end());
    }
    code.push_back(vxo::kLineEnd);
    return {code, line, seed};
}

TEST(FastPaths, CodeEveryDepthAndConversionAsTheReference) {
    std::mt19937 rng(2024);
    const int depths[] = {1, 2, 4};
    // Lengths around the widths the scans step by (8, 16, 64 bytes) and whole
    // lines of a page.
    const std::size_t lengths[] = {1, 2, 3, 15, 16, 17, 63, 64, 65, 66, 67, 129, 130, 257, 620, 1240, 2480};
    for (const int depth : depths) {
        const int shift = depth == 1 ? 3 : depth == 2 ? 2 : 1;
        for (int type = 0; type <= 3; ++type) {
            for (const auto& style : kStyles) {
                for (const std::size_t bytes : lengths) {
                    const Bytes line = style.make(rng, bytes, depth, MaxValue(depth, type));
                    const auto width = static_cast<int16_t>(bytes << shift);
                    // Whole lines, and lines whose left and right blank
                    // counts cut into them.
                    const auto cut = [&] { return rng() % 2 ? int16_t{0} : static_cast<int16_t>(rng() % bytes << shift); };
                    const int16_t left = cut();
                    const int16_t right = cut();
                    const PlaneLine plane{nullptr, width, left, right, 0};
                    const auto seed = static_cast<uint32_t>(rng());
                    const Coded fast = ThroughLibrary(line, plane, shift, type, seed);
                    const Coded slow = ThroughReference(line, plane, shift, type, seed);
                    const std::string where = std::string(style.name) + ", depth " + std::to_string(depth) +
                                              ", type " + std::to_string(type) + ", " + std::to_string(bytes) +
                                              " bytes, left " + std::to_string(left) + ", right " +
                                              std::to_string(right);
                    ASSERT_EQ(fast.code, slow.code) << where;
                    ASSERT_EQ(fast.converted, slow.converted) << where;
                    ASSERT_EQ(fast.seed, slow.seed) << where;
                }
            }
        }
    }
}

// The inverse of the generator's multiplier modulo 2^32, by Newton steps.
constexpr uint32_t InverseMultiplier() {
    uint32_t inverse = 214013u;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
    return inverse;
}
static_assert(InverseMultiplier() * 214013u == 1u);

// The state whose next draw is r: state * 214013 + 2531011 = r << 16.
uint32_t StateBefore(unsigned r) { return ((static_cast<uint32_t>(r) << 16) - 2531011u) * InverseMultiplier(); }

TEST(FastPaths, EveryDrawValueSelectsThePatternTheReferenceSelects) {
    for (int type = 1; type <= 3; ++type) {
        const auto& table = vxo::reference::PatternTable(type);
        for (unsigned level = 1; level < table.size(); ++level) {
            if (table[level].size() < 2) continue;
            for (unsigned r = 0; r < 32768; ++r) {
                const uint32_t state = StateBefore(r);
                // The level in the high nibble, and in the low nibble after a
                // nibble that draws nothing: each takes r.
                for (const uint8_t byte : {static_cast<uint8_t>(level << 4), static_cast<uint8_t>(level)}) {
                    uint8_t fast = byte, slow = byte;
                    uint32_t fastState = state, slowState = state;
                    vxo::ConvertDots(&fast, 1, type, fastState);
                    vxo::reference::ConvertDots(&slow, 1, type, slowState);
                    ASSERT_EQ(fast, slow) << "type " << type << ", level " << level << ", draw " << r;
                    ASSERT_EQ(fastState, slowState);
                }
            }
        }
    }
}

}  // namespace
