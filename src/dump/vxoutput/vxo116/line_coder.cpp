// Line extent test and run-length coder. Both scan a machine word at a time
// where the data allows it: blank detection skips zero words, and run
// scanning compares eight bytes against the run's byte at once.
#include "line_coder.h"

#include <bit>
#include <cstring>

#include "dot_conversion.h"

namespace vxo {
namespace {

inline uint64_t Load64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Index of the first non-zero byte in [from, to], or -1.
int32_t FirstNonZero(const uint8_t* data, int32_t from, int32_t to) {
    int32_t i = from;
    while (i + 8 <= to + 1) {
        const uint64_t word = Load64(data + i);
        if (word != 0) return i + std::countr_zero(word) / 8;
        i += 8;
    }
    for (; i <= to; ++i)
        if (data[i] != 0) return i;
    return -1;
}

// Index of the last non-zero byte in [from, to]; one exists.
int32_t LastNonZero(const uint8_t* data, int32_t from, int32_t to) {
    int32_t i = to;
    while (i - 7 >= from) {
        const uint64_t word = Load64(data + i - 7);
        if (word != 0) return i - std::countl_zero(word) / 8;
        i -= 8;
    }
    for (; i > from; --i)
        if (data[i] != 0) return i;
    return from;
}

// Length of the run of equal bytes that starts at p (at least 1).
std::size_t RunLength(const uint8_t* p, std::size_t remaining) {
    if (remaining < 2 || p[1] != p[0]) return 1;
    std::size_t r = 2;
    const uint64_t pattern = 0x0101010101010101ull * p[0];
    while (r + 8 <= remaining) {
        const uint64_t diff = Load64(p + r) ^ pattern;
        if (diff != 0) return r + static_cast<std::size_t>(std::countr_zero(diff) / 8);
        r += 8;
    }
    while (r < remaining && p[r] == p[0]) ++r;
    return r;
}

// Bytes from p on that each differ from the byte after them: a stretch that
// the coder adds to an open literal one by one. The last byte of the span
// counts, as nothing follows it.
std::size_t DistinctStretch(const uint8_t* p, std::size_t remaining) {
    std::size_t j = 0;
    while (j + 9 <= remaining) {
        const uint64_t same = Load64(p + j) ^ Load64(p + j + 1);
        // A zero byte in `same` marks a byte equal to its successor.
        const uint64_t zero = (same - 0x0101010101010101ull) & ~same & 0x8080808080808080ull;
        if (zero != 0) return j + static_cast<std::size_t>(std::countr_zero(zero) / 8);
        j += 8;
    }
    while (j + 1 < remaining && p[j] != p[j + 1]) ++j;
    return j + 1 == remaining ? remaining : j;
}

}  // namespace

void MeasureLine(const PlaneLine& line, int pixelShift, BandState& state) {
    state.firstByte = 0;
    state.lastByte = 0;
    state.lineStatus = kLineBlank;
    if (line.data == nullptr || line.left == line.width || line.width <= 0) return;
    const int32_t width = line.width;
    const int32_t lineBytes = (width + (1 << pixelShift) - 1) >> pixelShift;
    int32_t first = static_cast<int32_t>(line.left) >> pixelShift;
    int32_t last = (width - line.right - 1) >> pixelShift;
    if (first < 0) first = 0;
    if (last > lineBytes - 1) last = lineBytes - 1;
    if (first > last) return;
    const int32_t found = FirstNonZero(line.data, first, last);
    if (found < 0) return;
    state.firstByte = found;
    state.lastByte = LastNonZero(line.data, found, last);
    state.lineStatus = kLineData;
}

std::size_t CodeBlankRun(uint8_t* destination, std::size_t n) {
    std::size_t out = 0;
    while (n > 128) {
        destination[out++] = 0x81;
        destination[out++] = 0x00;
        n -= 128;
    }
    destination[out++] = static_cast<uint8_t>(1 - static_cast<int>(n));
    destination[out++] = 0x00;
    return out;
}

std::size_t PackRun(uint8_t* destination, const uint8_t* span, std::size_t length) {
    std::size_t out = 0;
    std::size_t header = 0;
    bool literalOpen = false;
    std::size_t i = 0;
    while (i < length) {
        const uint8_t value = span[i];
        std::size_t r = RunLength(span + i, length - i);
        if (literalOpen) {
            if (r == 1) {
                // Every byte of a stretch of single bytes joins the literal
                // until it holds 128.
                const std::size_t room = 0x7Fu - destination[header];
                std::size_t take = DistinctStretch(span + i, length - i);
                if (take > room) take = room;
                if (take == 0) take = 1;
                std::memcpy(destination + out, span + i, take);
                destination[header] = static_cast<uint8_t>(destination[header] + take);
                out += take;
                i += take;
                if (destination[header] == 0x7F) literalOpen = false;
                continue;
            }
            if (r == 2) {
                if (destination[header] <= 0x7C) {
                    destination[header] = static_cast<uint8_t>(destination[header] + 2);
                } else {
                    header = out;
                    destination[out++] = 0x01;
                }
                destination[out++] = value;
                destination[out++] = value;
                i += 2;
                continue;
            }
            literalOpen = false;
        }
        i += r;
        while (r > 128) {
            destination[out++] = 0x81;
            destination[out++] = value;
            r -= 128;
        }
        if (r >= 2) {
            destination[out++] = static_cast<uint8_t>(1 - static_cast<int>(r));
            destination[out++] = value;
        } else {
            header = out;
            destination[out++] = 0x00;
            destination[out++] = value;
            literalOpen = true;
        }
    }
    return out;
}

std::size_t CodedLineBound(const BandState& state) {
    if (state.lineStatus == kLineBlank) return 1;
    const auto lead = static_cast<std::size_t>(state.firstByte);
    const auto span = static_cast<std::size_t>(state.lastByte - state.firstByte + 1);
    // Each literal adds one header byte and a literal is only cut short by a
    // run that saves at least that byte, by the end of the span or by
    // reaching 126..128 bytes; a repeat pair never codes fewer than 2 bytes.
    return (lead / 64 + 2) + (span + span / 64 + 4) + 1;
}

std::size_t CodeLine(const BandState& state, BufferLink& band, uint8_t* lineData, int conversionType,
                     uint32_t& patternSeed) {
    if (state.lineStatus == kLineBlank) {
        *band.cursor++ = kLineEnd;
        AddToBandLength(band.start, 1);
        return 1;
    }
    std::size_t m = 0;
    if (state.firstByte > 0) m = CodeBlankRun(band.cursor, static_cast<std::size_t>(state.firstByte));
    uint8_t* span = lineData + state.firstByte;
    const std::ptrdiff_t length = state.lastByte - state.firstByte + 1;
    if (conversionType != 0) ConvertDots(span, length, conversionType, patternSeed);
    const std::size_t d = PackRun(band.cursor + m, span, static_cast<std::size_t>(length));
    band.cursor += m + d;
    *band.cursor++ = kLineEnd;
    AddToBandLength(band.start, static_cast<unsigned>(m + d + 1));
    return m + d + 1;
}

void WriteBlankLines(BufferLink& band, std::size_t n) {
    if (n == 0) return;
    std::memset(band.cursor, kLineEnd, n);
    band.cursor += n;
    AddToBandLength(band.start, static_cast<unsigned>(n));
}

}  // namespace vxo
