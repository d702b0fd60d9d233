// Straightforward forms of the line extent test, the run-length coder and the
// dot conversion: one byte, one run, one draw at a time, as the rules read.
// Tests compare the library's scans and table-driven conversion with them.
#ifndef VXO_TESTS_REFERENCE_CODER_H
#define VXO_TESTS_REFERENCE_CODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "line_coder.h"
#include "outmod.h"

namespace vxo::reference {

using Bytes = std::vector<uint8_t>;

// Finds the first and last nonzero byte between the margins. pixelShift is the base-2 logarithm of
// the pixels per byte, so 3 means 1 bit per pixel.
inline BandState MeasureLine(const PlaneLine& line, int pixelShift) {
    BandState state{};
    state.lineStatus = kLineBlank;
    if (line.data == nullptr || line.left == line.width || line.width <= 0) return state;
    // Rounds up to whole bytes: 17 pixels at shift 3 give (17 + 7) >> 3 = 3.
    const int32_t lineBytes = (line.width + (1 << pixelShift) - 1) >> pixelShift;
    int32_t first = static_cast<int32_t>(line.left) >> pixelShift;
    // Subtracting 1 gives the last pixel inside the margin, not the one after it: width 16 with
    // right 8 at shift 3 ends in byte 0.
    int32_t last = (line.width - line.right - 1) >> pixelShift;
    if (first < 0) first = 0;
    if (last > lineBytes - 1) last = lineBytes - 1;
    int32_t found = -1;
    for (int32_t i = first; i <= last && found < 0; ++i)
        if (line.data[i] != 0) found = i;
    if (found < 0) return state;
    // The backward scan needs no lower bound, because it stops at the nonzero byte found above at
    // the latest.
    int32_t end = last;
    while (line.data[end] == 0) --end;
    state.firstByte = found;
    state.lastByte = end;
    state.lineStatus = kLineData;
    return state;
}

// A header h up to 0x7F is followed by h + 1 literal bytes. From 0x81 up, it repeats the next byte
// 257 - h times.
inline Bytes PackRun(const Bytes& span) {
    Bytes out;
    // Index of the literal header still open for more bytes, or -1. An index stays valid when the
    // vector grows.
    long header = -1;
    std::size_t i = 0;
    while (i < span.size()) {
        std::size_t r = 1;
        while (i + r < span.size() && span[i + r] == span[i]) ++r;
        const uint8_t v = span[i];
        if (header >= 0) {
            // This reference dies when push_back reallocates, so the header is updated before the
            // bytes are added.
            uint8_t& h = out[static_cast<std::size_t>(header)];
            if (r == 1) {
                ++h;
                if (h == 0x7F) header = -1;
                out.push_back(v);
                ++i;
                continue;
            }
            if (r == 2) {
                // A pair joins an open literal: 1, 2, 2, 3 becomes 03 01 02 02 03. Above 0x7C it
                // opens a new literal instead.
                if (h <= 0x7C) {
                    h = static_cast<uint8_t>(h + 2);
                } else {
                    header = static_cast<long>(out.size());
                    out.push_back(0x01);
                }
                out.push_back(v);
                out.push_back(v);
                i += 2;
                continue;
            }
            header = -1;
        }
        i += r;
        // A run of 300 gives two blocks of 128 and a rest of 44, coded as 0xD5. A rest of one byte
        // opens a literal.
        while (r > 128) {
            out.push_back(0x81);
            out.push_back(v);
            r -= 128;
        }
        if (r >= 2) {
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(r)));
            out.push_back(v);
        } else {
            header = static_cast<long>(out.size());
            out.push_back(0x00);
            out.push_back(v);
        }
    }
    return out;
}

// Patterns per level, in table order; a level beyond a table has none.
inline const std::vector<Bytes>& PatternTable(int type) {
    static const std::vector<Bytes> kNone;
    static const std::vector<Bytes> kType1 = {{0x0}, {0x1, 0x3}, {0x2},      {0x3}, {0x4, 0xC}, {0x5, 0x7, 0xD, 0xF},
                                              {0x6, 0xE}, {0x7, 0xF}, {0x8}, {0x9, 0xB}, {0xA}, {0xB},
                                              {0xC}, {0xD, 0xF}, {0xE}, {0xF}};
    static const std::vector<Bytes> kType2 = {
        {0x0}, {0x1, 0x2, 0x4, 0x8}, {0x3, 0x5, 0x6, 0x9, 0xA, 0xC}, {0x7, 0xB, 0xD, 0xE}, {0xF}};
    static const std::vector<Bytes> kType3 = {{0x0},           {0x1, 0x4},      {0x2, 0x5, 0x8}, {0x3, 0x6, 0x9, 0xC},
                                              {0x7, 0xA, 0xD}, {0xB, 0xE},      {0xF}};
    switch (type) {
        case 1: return kType1;
        case 2: return kType2;
        case 3: return kType3;
        default: return kNone;
    }
}

// The state wraps at 32 bits, and the result lies between 0 and 32767.
inline unsigned Draw(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFFu;
}

inline void ConvertDots(uint8_t* span, std::ptrdiff_t length, int type, uint32_t& state) {
    const std::vector<Bytes>& table = PatternTable(type);
    if (table.empty()) return;
    auto nibble = [&](unsigned v) -> unsigned {
        // Zero, levels beyond the table and levels with one pattern use no draw, which keeps the
        // random sequence in step.
        if (v == 0) return 0;
        if (v >= table.size()) return 0;
        const Bytes& patterns = table[v];
        if (patterns.size() == 1) return patterns[0];
        const unsigned r = Draw(state);
        // Maps the draw to an index in range: six patterns give a divisor of 5462, and 32767 /
        // 5462 is 5.
        return patterns[r / (32767u / static_cast<unsigned>(patterns.size()) + 1u)];
    };
    for (std::ptrdiff_t i = 0; i < length; ++i) {
        const unsigned byte = span[i];
        if (byte == 0) continue;
        // The high nibble draws first. Separate statements fix that order, which a single sum
        // would leave open.
        const unsigned high = nibble(byte >> 4);
        const unsigned low = nibble(byte & 15u);
        span[i] = static_cast<uint8_t>(high * 16 + low);
    }
}

}  // namespace vxo::reference

#endif
