// Line extent test and run-length coder. Blank detection skips zero bytes
// sixteen or more at a time (byte_scan.h). The coder first marks, in one
// vector pass per 4096 bytes, which bytes equal their next
// (neighbour_marks.h); from those marks it lists where the runs of three or
// more equal bytes start and end, a word of 64 places at a time, then codes
// the list's runs in order, copying everything between them (single bytes
// and pairs, which an open literal takes in) as whole literals. The usual
// gap and run are coded in fixed moves, which near the span's end stop at
// its end; a careful path takes the rest (open literals, pieces at the
// 128-byte limits, gaps in the span's last 16 bytes, the span's final gap).
#include "line_coder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "byte_scan.h"
#include "dot_conversion.h"
#include "neighbour_marks.h"

namespace vxo {

// The blank test runs over every byte of every page. Its scan loop ran at two
// thirds of its speed when a change elsewhere in this file moved it within
// its 64-byte fetch block, so the function starts on a 64-byte boundary and
// the loop's place in its block no longer depends on the code before it.
[[gnu::aligned(64)]] void MeasureLine(const PlaneLine& line, int pixelShift, BandState& state) {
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
    const auto from = static_cast<std::size_t>(first);
    const auto to = static_cast<std::size_t>(last) + 1;
    const std::size_t found = scan::FirstNonZero(line.data, from, to);
    if (found == to) return;
    state.firstByte = static_cast<int32_t>(found);
    state.lastByte = static_cast<int32_t>(scan::LastNonZero(line.data, found, to));
    state.lineStatus = kLineData;
    // The line is coded after the extents of all four planes are known:
    // asking for its bytes now lets them arrive while the planes before it
    // are coded.
    for (std::size_t at = found; at <= static_cast<std::size_t>(state.lastByte); at += 64)
        __builtin_prefetch(line.data + at);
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

namespace {

// The coder's state between runs: at most one open literal, named by the
// position of its header byte and the bytes it holds (1..127; a literal of
// 128 is closed).
struct Literal {
    std::size_t header = 0;
    std::size_t count = 0;  // 0: no literal open
};

// Codes the bytes [i, end) of the span, which hold no run of three or more:
// single bytes and pairs of equal bytes only. An open literal takes single
// bytes up to 128 and a pair while it holds at most 125; a pair that does not
// fit starts a new literal (01 v v), and a pair with no literal open is a
// repeat (FF v).
//
// Where both the span and the destination have room past the literal's
// bytes, they are moved in whole blocks of 64 (the bytes written past the
// literal are overwritten by what follows it or lie past the coded line).
struct Spans {
    uint8_t* destination;
    std::size_t limit;  // bytes the destination holds
    const uint8_t* span;
    std::size_t length;
};

inline void CopyLiteral(const Spans& s, std::size_t out, std::size_t i, std::size_t take) {
    constexpr std::size_t kShort = 32;
    if (take <= kShort && i + kShort <= s.length && out + kShort <= s.limit) {
        // Most literals of halftoned lines are short: one fixed move, no
        // branches on their length.
        std::memcpy(s.destination + out, s.span + i, kShort);
        return;
    }
    constexpr std::size_t kBlock = 64;
    std::size_t done = 0;
    while (done < take && i + done + kBlock <= s.length && out + done + kBlock <= s.limit) {
        std::memcpy(s.destination + out + done, s.span + i + done, kBlock);
        done += kBlock;
    }
    if (done < take) scan::CopyShort(s.destination + out + done, s.span + i + done, take - done);
}

std::size_t CodeSinglesAndPairs(const Spans& s, std::size_t out, std::size_t i, std::size_t end, Literal& literal) {
    uint8_t* destination = s.destination;
    const uint8_t* span = s.span;
    while (i < end) {
        const bool pairHere = i + 1 < end && span[i] == span[i + 1];
        if (literal.count == 0) {
            if (pairHere) {
                destination[out++] = 0xFF;
                destination[out++] = span[i];
                i += 2;
                continue;
            }
            literal.header = out++;
        } else if (pairHere && literal.count > 125) {
            literal.header = out;
            destination[out++] = 0x01;
            destination[out++] = span[i];
            destination[out++] = span[i];
            literal.count = 2;
            i += 2;
            continue;
        }
        const std::size_t room = 128 - literal.count;
        std::size_t take = std::min(room, end - i);
        if (take == room) {
            // A pair that would end the literal at 128 bytes or reach past it
            // starts the next literal instead.
            if (room >= 2 && span[i + room - 2] == span[i + room - 1]) {
                take = room - 2;
            } else if (i + room < end && span[i + room - 1] == span[i + room]) {
                take = room - 1;
            }
        }
        CopyLiteral(s, out, i, take);
        out += take;
        i += take;
        literal.count += take;
        destination[literal.header] = static_cast<uint8_t>(literal.count - 1);
        if (literal.count == 128) literal.count = 0;
    }
    return out;
}

// Copies blocks [first, end) of 16 bytes from p to d, block j at offset
// min(16 j, room - 16): the bytes [16 first, min(16 end, room)) with no read
// or write past p + room or d + room (room >= 16), and no branch on room.
template <std::size_t first, std::size_t end>
[[gnu::always_inline]] inline void CopyClamped(uint8_t* d, const uint8_t* p, std::size_t room) {
    for (std::size_t j = first; j < end; ++j) {
        const std::size_t at = std::min(16 * j, room - 16);
        std::memcpy(d + at, p + at, 16);
    }
}

// Codes the singles and pairs [i, end) that come before a run or end the
// span; i may equal end. The usual case is short: no literal open, perhaps
// pairs first (each a repeat), then one literal of fewer than 128 bytes that
// takes every byte left, pairs included. Where both sides have room the
// literal is moved in fixed 64-byte copies, with no branch on an empty one:
// an empty literal's header and bytes are overwritten by what follows, or
// lie past the code.
[[gnu::always_inline]] inline std::size_t CodeBeforeRun(const Spans& s, std::size_t out, std::size_t i,
                                                        std::size_t end, Literal& literal) {
    if (literal.count != 0) return CodeSinglesAndPairs(s, out, i, end, literal);
    uint8_t* destination = s.destination;
    const uint8_t* span = s.span;
    while (i + 1 < end && span[i] == span[i + 1]) {
        destination[out++] = 0xFF;
        destination[out++] = span[i];
        i += 2;
    }
    const std::size_t take = end - i;
    if (take >= 128) return CodeSinglesAndPairs(s, out, i, end, literal);
    // The literal stays open for what follows at the end of the span only.
    literal.header = out;
    literal.count = take;
    constexpr std::size_t kBlock = 64;
    if (i + 2 * kBlock <= s.length && out + 1 + 2 * kBlock <= s.limit) {
        destination[out] = static_cast<uint8_t>(take - 1);
        std::memcpy(destination + out + 1, span + i, kBlock);
        if (take > kBlock) std::memcpy(destination + out + 1 + kBlock, span + i + kBlock, kBlock);
        return out + take + (take != 0 ? 1 : 0);
    }
    if (take == 0) return out;
    destination[out] = static_cast<uint8_t>(take - 1);
    scan::CopyShort(destination + out + 1, span + i, take);
    return out + 1 + take;
}

// Codes the run of r >= 3 bytes of `value`; a run closes any literal, and a
// last byte left over after whole repeats of 128 opens one.
[[gnu::always_inline]] inline std::size_t CodeRun(uint8_t* destination, std::size_t out, std::size_t r,
                                                  uint8_t value, Literal& literal) {
    literal.count = 0;
    while (r > 128) {
        destination[out++] = 0x81;
        destination[out++] = value;
        r -= 128;
    }
    if (r >= 2) {
        destination[out++] = static_cast<uint8_t>(1 - static_cast<int>(r));
        destination[out++] = value;
    } else {
        literal.header = out;
        destination[out++] = 0x00;
        destination[out++] = value;
        literal.count = 1;
    }
    return out;
}

// The span is taken kChunk places at a time. Mark j of a chunk's words says
// that bytes j and j + 1 are equal; from them come, a word of 64 places at a
// time, the places where a run of three or more starts (the byte and its next
// two equal, the previous one not) and where one ends (the byte and its
// previous two equal, the next one not). Starts and ends alternate, so the
// chunk's list of them, read in pairs, is the runs in order.
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kChunkWords = kChunk / 64;
// A run takes three places or more and gives two entries; a word's first
// kShortStep, or kLongStep, entries are written whether it has them or not,
// and the AVX-512 level writes 32 entries at a time.
constexpr std::size_t kShortStep = 4;
constexpr std::size_t kLongStep = 16;
constexpr std::size_t kWideStep = 32;
constexpr std::size_t kMostBounds = 2 * (kChunk / 3 + 2) + kWideStep;

// The places of a word where runs start or end, from its marks, the marks of
// the word before it and those of the word after it.
inline uint64_t RunBoundsOf(uint64_t before, uint64_t equal, uint64_t after) {
    const uint64_t nextEqual = (equal >> 1) | (after << 63);
    const uint64_t previousEqual = (equal << 1) | (before >> 63);
    const uint64_t secondPreviousEqual = (equal << 2) | (before >> 62);
    const uint64_t starts = equal & nextEqual & ~previousEqual;
    const uint64_t ends = ~equal & previousEqual & secondPreviousEqual;
    return starts | ends;
}

#if VXO_SCAN_AVX512
// FindRunBounds at the AVX-512 level: each word's marks come from one compare
// as the words are listed, and its bounds are compressed out of a vector of
// all 32 places of each half word in one instruction and stored whole, 32
// entries at a time, with no branch on how many a word has. It also answers
// whether the chunk's gaps between runs are mostly of one byte or none, with
// both common (shortGaps): the coder then takes such gaps with no branch
// between the two. Which way it takes them changes no byte of the code.
VXO_AVX512_TARGET std::size_t FindRunBoundsAvx512(const uint8_t* span, std::size_t length, std::size_t from,
                                                  uint16_t* bounds, bool& shortGaps) {
    const __m512i halfWord = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                              14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i half = _mm512_set1_epi16(32);
    const std::size_t places = std::min(length - from, kChunk);
    const std::size_t words = (places + 63) / 64;
    uint64_t before = from == 0 ? 0 : MarkWordAvx512(span, length, from - 64);
    uint64_t equal = MarkWordAvx512(span, length, from);
    __m512i low = halfWord;
    std::size_t n = 0;
    std::size_t marked = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const uint64_t after = MarkWordAvx512(span, length, from + 64 * (w + 1));
        const uint64_t bits = RunBoundsOf(before, equal, after);
        marked += static_cast<std::size_t>(std::popcount(equal));
        before = equal;
        equal = after;
        const auto lowBits = static_cast<uint32_t>(bits);
        const auto highBits = static_cast<uint32_t>(bits >> 32);
        _mm512_storeu_si512(bounds + n, _mm512_maskz_compress_epi16(lowBits, low));
        n += static_cast<std::size_t>(std::popcount(lowBits));
        _mm512_storeu_si512(bounds + n, _mm512_maskz_compress_epi16(highBits, _mm512_add_epi16(low, half)));
        n += static_cast<std::size_t>(std::popcount(highBits));
        low = _mm512_add_epi16(low, _mm512_set1_epi16(64));
    }
    // A run of r bytes has r - 1 marks, so the places neither marked nor a
    // run's last are about the bytes of the gaps: between 1/8 and 3/2 of a
    // byte a gap on average.
    const std::size_t runs = n / 2;
    const std::size_t gaps = places - std::min(places, marked + runs);
    shortGaps = 8 * gaps >= runs && 2 * gaps <= 3 * runs && runs != 0;
    return n;
}
#endif

// The runs' starts and ends in places [from, from + kChunk) of the span, as
// offsets from `from`; answers their count.
template <ScanLevel kLevel>
[[gnu::always_inline]] inline std::size_t FindRunBounds(const uint8_t* span, std::size_t length, std::size_t from,
                                                        uint16_t* bounds, bool& shortGaps) {
    shortGaps = false;
#if VXO_SCAN_AVX512
    if constexpr (kLevel == ScanLevel::kAvx512) return FindRunBoundsAvx512(span, length, from, bounds, shortGaps);
#endif
    // marks[0] holds the 64 places before the chunk, marks[1 + w] its word w,
    // marks[kChunkWords + 1] the 64 places after it.
    uint64_t marks[kChunkWords + 2];
    const std::size_t first = from == 0 ? 0 : from - 64;
    uint64_t* into = from == 0 ? marks + 1 : marks;
    if (from == 0) marks[0] = 0;
    const std::size_t bytes = std::min(length - first, from + kChunk + 64 + 1 - first);
    MarkEqualNeighbours(kLevel, span + first, bytes, into);
    const std::size_t places = std::min(length - from, kChunk);
    const std::size_t words = (places + 63) / 64;
    // The words past the span's last mark that the chunk reads are unmarked.
    for (uint64_t* w = into + (bytes - 1 + 63) / 64; w < marks + words + 2; ++w) *w = 0;
    std::size_t n = 0;
    for (std::size_t w = 0; w < words; ++w) {
        // The word's places are written four, then sixteen, at a time with no
        // branch on their count within those (the entries past it are
        // overwritten or unused): sparse words take the short step alone,
        // dense ones the long step as well.
        const auto base = static_cast<unsigned>(w * 64);
        uint64_t bits = RunBoundsOf(marks[w], marks[w + 1], marks[w + 2]);
        const auto count = static_cast<std::size_t>(std::popcount(bits));
        uint16_t* at = bounds + n;
        auto take = [&](std::size_t begin, std::size_t end) {
            for (std::size_t j = begin; j < end; ++j, bits &= bits - 1)
                at[j] = static_cast<uint16_t>(base + static_cast<unsigned>(std::countr_zero(bits)));
        };
        take(0, kShortStep);
        if (count > kShortStep) {
            take(kShortStep, kLongStep);
            if (count > kLongStep) take(kLongStep, count);
        }
        n += count;
    }
    return n;
}

// Writes p[0..16) with every even byte replaced by FF: for pairs of equal
// bytes, their code as repeats of two (FF v).
inline void StoreAsRepeats16(ScanLevel level, uint8_t* to, const uint8_t* p) {
#if VXO_SCAN_SSE2
    if (level != ScanLevel::kPortable) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(bytes, _mm_set1_epi16(0x00FF)));
        return;
    }
#endif
    (void)level;
    scan::Store64(to, scan::Load64(p) | 0x00FF00FF00FF00FFull);
    scan::Store64(to + 8, scan::Load64(p + 8) | 0x00FF00FF00FF00FFull);
}

// The bytes of the pairs at a gap's start (each a repeat FF v), from the
// equal-neighbour marks of its first 16 places: bits 0, 2, .. set and 1, 3,
// .. clear, up to 8 pairs and never past the gap.
inline std::size_t PairBytesAtStart(uint32_t equal, std::size_t gap) {
    return std::min(static_cast<std::size_t>(std::countr_zero((equal ^ 0x5555u) | 0x10000u)), gap) & ~std::size_t{1};
}

// Codes a run of rest + 1 >= 3 bytes of `value` at d with no literal open:
// repeats of 128 first, then the last repeat. Answers false, having written
// nothing that counts, where a last byte would be left over after the
// repeats of 128 (it would open a literal, which the careful path codes).
[[gnu::always_inline]] inline bool CodeWholeRun(uint8_t*& d, std::size_t rest, uint8_t value) {
    if (rest >= 128) [[unlikely]] {
        if ((rest & 127) == 0) return false;
        do {
            d[0] = 0x81;
            d[1] = value;
            d += 2;
            rest -= 128;
        } while (rest >= 128);
    }
    d[0] = static_cast<uint8_t>(-static_cast<int>(rest));
    d[1] = value;
    d += 2;
    return true;
}

// The usual gap and run, coded with few branches on the bytes: no literal
// open, then k < 8 pairs (each a repeat FF v), a literal of fewer than 128
// bytes that takes every byte left before the run (its pairs included) and
// the run, unless it leaves one byte over after repeats of 128. Pairs at the
// gap's start (a gap of two or more whose first two bytes are equal; seldom)
// are counted off its marks (PairBytesAtStart) and coded as the bytes
// themselves with every even one replaced by FF. The pairs and the literal
// are moved in fixed blocks, whose bytes past the code are overwritten by
// what follows. Answers false, having written nothing that counts, for any
// other gap or run, and where the fixed blocks would reach past the span or
// the destination.
constexpr std::size_t kGapReach = 16 + 64;  // bytes read and written from i, and from out + 1
constexpr std::size_t kLongReach = 16 + 128;

// Near the span's end (kNearEnd), where the fixed blocks would reach past
// it, the literal is moved instead in blocks of 16 that stop at the span's
// end, and so at as many bytes past out + 1 as the span has past i: the
// caller sees that kNearReach bytes or more are left from i and that the
// destination holds those bytes. The portable level keeps the careful path
// there: it measured slower with the clamped moves.
constexpr std::size_t kNearReach = 17;  // the marks of a gap's first 16 places read 17 bytes
template <ScanLevel kLevel, bool kNearEnd = false>
[[gnu::always_inline]] inline bool CodeGapAndRun(const Spans& s, std::size_t& out, std::size_t& i,
                                                 std::size_t start, std::size_t last) {
    const std::size_t gap = start - i;
    const std::size_t r1 = last - start;  // the run's length less one
    uint8_t* d = s.destination + out;
    const uint8_t* p = s.span + i;
    std::size_t pairs2 = 0;  // bytes of the pairs
    // One test of both, lest the compiler branch first on the bytes, which
    // are equal at every run that follows its last run with no gap.
    if ((static_cast<unsigned>(p[0] ^ p[1]) | static_cast<unsigned>(gap < 2)) == 0) [[unlikely]] {
        pairs2 = PairBytesAtStart(EqualNeighbours16(kLevel, p), gap);
        StoreAsRepeats16(kLevel, d, p);
        d += pairs2;
        p += pairs2;
    }
    const std::size_t literal = gap - pairs2;
    // Fewer than 8 pairs and a literal of at most 127 bytes.
    if ((literal | (pairs2 << 3)) >= 128) return false;
    d[0] = static_cast<uint8_t>(literal - 1);
    if constexpr (kNearEnd) {
        // Runs that follow the last with no gap (smooth tones) move nothing.
        const std::size_t room = s.length - i - pairs2;
        if (room < 16) return false;
        if (literal != 0) CopyClamped<0, 4>(d + 1, p, room);
        if (literal > 64) CopyClamped<4, 8>(d + 1, p, room);
    } else {
        std::memcpy(d + 1, p, 64);
        if (literal > 64) {
            if (i + kLongReach > s.length || out + 1 + kLongReach > s.limit) return false;
            std::memcpy(d + 65, p + 64, 64);
        }
    }
    d += literal + (literal != 0 ? 1 : 0);
    if (!CodeWholeRun(d, r1, s.span[start])) return false;
    out = static_cast<std::size_t>(d - s.destination);
    i = last + 1;
    return true;
}

#if VXO_SCAN_AVX512
// The gap [p, p + gap) (gap >= 1) coded as CodeBeforeRun codes it with no
// literal open: the pairs at its start as repeats (FF v), then one literal of
// the bytes left. `left` is the bytes from p to the span's end. No branch is
// taken on the gap's bytes. With room (kRoom: 81 bytes left from p, and 82 in
// the destination from d) the bytes are moved in fixed blocks, whose bytes
// past the code are overwritten by what follows; without, in masked moves
// that touch no byte past the gap or its code. Before a run (kBeforeRun) an
// empty literal's header is written where the run's code goes next. Answers
// false, having written nothing that counts, for 8 pairs or more or a literal
// of 128 bytes or more.
constexpr std::size_t kMaskedRoom = 81;

template <bool kBeforeRun, bool kRoom>
VXO_AVX512_TARGET inline bool CodeGapMasked(uint8_t*& d, const uint8_t* p, std::size_t gap, std::size_t left) {
    // The marks of the gap's first (at most 16) places. Before a run, the
    // run's first byte follows the gap; at the span's end the gap's last byte
    // has no next.
    __m128i here;
    uint32_t equal;
    if constexpr (kRoom) {
        here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        equal = _mm_cmpeq_epi8_mask(here, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
    } else {
        const auto head =
            static_cast<__mmask16>(_bzhi_u32(0xFFFFu, static_cast<unsigned>(std::min<std::size_t>(gap, 16))));
        const auto places =
            kBeforeRun ? head
                       : static_cast<__mmask16>(_bzhi_u32(0xFFFFu, static_cast<unsigned>(std::min(gap, left - 1))));
        here = _mm_maskz_loadu_epi8(head, p);
        equal = _mm_mask_cmpeq_epi8_mask(places, here, _mm_maskz_loadu_epi8(places, p + 1));
    }
    const std::size_t pairs2 = PairBytesAtStart(equal, gap);
    const std::size_t literal = gap - pairs2;
    if ((literal | (pairs2 << 3)) >= 128) return false;
    const __m128i repeats = _mm_or_si128(here, _mm_set1_epi16(0x00FF));
    uint8_t* e = d + pairs2;
    const uint8_t* q = p + pairs2;
    if constexpr (kRoom) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), repeats);
        e[0] = static_cast<uint8_t>(literal - 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + 1), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + 33),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32)));
    } else {
        _mm_mask_storeu_epi8(d, static_cast<__mmask16>(_bzhi_u32(0xFFFFu, static_cast<unsigned>(pairs2))), repeats);
        if (kBeforeRun || literal != 0) e[0] = static_cast<uint8_t>(literal - 1);
        const __mmask64 first = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(literal));
        _mm512_mask_storeu_epi8(e + 1, first, _mm512_maskz_loadu_epi8(first, q));
    }
    // A literal's bytes past 64, in a masked move either way: no branch on
    // the literal's length.
    const __mmask64 second = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(literal > 64 ? literal - 64 : 0));
    _mm512_mask_storeu_epi8(e + 65, second, _mm512_maskz_loadu_epi8(second, q + 64));
    d = e + literal + (literal != 0 ? 1 : 0);
    return true;
}

// Codes the list's runs k, k + 2, .. with no literal open, each with the gap
// before it (CodeGapMasked; the runs of smooth tones mostly follow the last
// with none, and where gaps of one byte are common as well, kShortGaps takes
// both without a branch between them), while the usual gaps and runs last;
// answers the k of the first run it leaves to the careful path, with out and
// i past the code of those it took. CodeGapAndRun would refuse that run as
// well: the two take the same gaps and runs.
template <bool kShortGaps>
VXO_AVX512_TARGET std::size_t CodeRunsAvx512(const Spans& s, std::size_t& out, std::size_t& i,
                                             const uint16_t* bounds, std::size_t k, std::size_t n,
                                             std::size_t from) {
    const uint8_t* const span = s.span;
    const uint8_t* const base = span + from;
    const uint8_t* p = span + i;
    uint8_t* d = s.destination + out;
    const uint8_t* const end = s.destination + s.limit;
    for (; k + 1 < n; k += 2) {
        const uint8_t* const run = base + bounds[k];
        const uint8_t* const last = base + bounds[k + 1];
        uint8_t* e = d;
        const auto gap = static_cast<std::size_t>(run - p);
        if (kShortGaps && gap < 2) {
            // A literal of one byte (00 v); with no gap, its bytes are where
            // the run's code goes.
            e[0] = static_cast<uint8_t>(gap - 1);
            e[1] = p[0];
            e += 2 * gap;
        } else if (gap != 0) {
            const auto left = static_cast<std::size_t>(span + s.length - p);
            const bool room = left >= kMaskedRoom && static_cast<std::size_t>(end - d) > kMaskedRoom;
            if (!(room ? CodeGapMasked<true, true>(e, p, gap, left) : CodeGapMasked<true, false>(e, p, gap, left)))
                break;
        }
        if (!CodeWholeRun(e, static_cast<std::size_t>(last - run), *run)) break;
        d = e;
        p = last + 1;
    }
    out = static_cast<std::size_t>(d - s.destination);
    i = static_cast<std::size_t>(p - span);
    return k;
}

// Codes the span's last gap [i, length) (non-empty, no literal open) as
// CodeBeforeRun does; answers false, having written nothing that counts,
// where CodeGapMasked leaves it to the careful path.
VXO_AVX512_TARGET bool CodeLastGapAvx512(const Spans& s, std::size_t& out, std::size_t i) {
    uint8_t* d = s.destination + out;
    if (!CodeGapMasked<false, false>(d, s.span + i, s.length - i, s.length - i)) return false;
    out = static_cast<std::size_t>(d - s.destination);
    return true;
}
#endif

// The coder, inlined into each instruction set's build of it.
template <ScanLevel kLevel>
[[gnu::always_inline]] inline std::size_t PackRunBody(uint8_t* destination, const uint8_t* span,
                                                      std::size_t length) {
    const Spans spans{destination, PackRunBound(length), span, length};
    std::size_t out = 0;
    Literal literal;
    std::size_t i = 0;      // bytes [0, i) are coded
    std::size_t run = 0;    // start of a run whose end lies in a later chunk
    bool runOpen = false;
    uint16_t bounds[kMostBounds];
    for (std::size_t from = 0; from < length; from += kChunk) {
        bool shortGaps = false;
        const std::size_t n = FindRunBounds<kLevel>(span, length, from, bounds, shortGaps);
        std::size_t k = 0;
        if (runOpen && n > 0) {
            const std::size_t last = from + bounds[0];
            out = CodeRun(destination, out, last - run + 1, span[run], literal);
            i = last + 1;
            runOpen = false;
            k = 1;
        }
        for (; k + 1 < n; k += 2) {
#if VXO_SCAN_AVX512
            if constexpr (kLevel == ScanLevel::kAvx512) {
                if (literal.count == 0) {
                    k = shortGaps ? CodeRunsAvx512<true>(spans, out, i, bounds, k, n, from)
                                  : CodeRunsAvx512<false>(spans, out, i, bounds, k, n, from);
                    if (k + 1 >= n) break;
                }
            }
#endif
            const std::size_t start = from + bounds[k];
            const std::size_t last = from + bounds[k + 1];
            // At the AVX-512 level CodeRunsAvx512 has already tried this run.
            if (kLevel != ScanLevel::kAvx512 && literal.count == 0) {
                if (i + kGapReach <= length && out + 1 + kGapReach <= spans.limit) {
                    if (CodeGapAndRun<kLevel>(spans, out, i, start, last)) continue;
                } else if (kLevel != ScanLevel::kPortable && i + kNearReach <= length &&
                           out + 1 + (length - i) <= spans.limit) {
                    if (CodeGapAndRun<kLevel, true>(spans, out, i, start, last)) continue;
                }
            }
            out = CodeBeforeRun(spans, out, i, start, literal);
            out = CodeRun(destination, out, last - start + 1, span[start], literal);
            i = last + 1;
        }
        if (k < n) {
            run = from + bounds[k];
            out = CodeBeforeRun(spans, out, i, run, literal);
            i = run;
            runOpen = true;
        }
    }
    if (i < length) {
#if VXO_SCAN_AVX512
        if constexpr (kLevel == ScanLevel::kAvx512)
            if (literal.count == 0 && CodeLastGapAvx512(spans, out, i)) return out;
#endif
        out = CodeBeforeRun(spans, out, i, length, literal);
    }
    return out;
}

#if VXO_SCAN_AVX2
// The coder at the AVX2 and AVX-512 levels. Processors with AVX2 all have
// the bit-field instructions (variable shifts and bit counts without flags),
// and the coder's bit work is built for them; the AVX-512 level's own steps
// (FindRunBoundsAvx512, CodeRunsAvx512, CodeLastGapAvx512) are built for
// that level's instructions.
template <ScanLevel kLevel>
__attribute__((target("avx2,popcnt,bmi,bmi2"))) std::size_t PackRunWide(uint8_t* destination, const uint8_t* span,
                                                                         std::size_t length) {
    return PackRunBody<kLevel>(destination, span, length);
}
#endif

}  // namespace

std::size_t PackRun(uint8_t* destination, const uint8_t* span, std::size_t length) {
    return PackRun(MachineScanLevel(), destination, span, length);
}

std::size_t PackRun(ScanLevel level, uint8_t* destination, const uint8_t* span, std::size_t length) {
    level = UsableScanLevel(level);
#if VXO_SCAN_AVX512
    if (level == ScanLevel::kAvx512) return PackRunWide<ScanLevel::kAvx512>(destination, span, length);
#endif
#if VXO_SCAN_AVX2
    if (level == ScanLevel::kAvx2) return PackRunWide<ScanLevel::kAvx2>(destination, span, length);
#endif
#if VXO_SCAN_SSE2
    if (level == ScanLevel::kSse2) return PackRunBody<ScanLevel::kSse2>(destination, span, length);
#endif
    return PackRunBody<ScanLevel::kPortable>(destination, span, length);
}

std::size_t CodedLineBound(const BandState& state) {
    if (state.lineStatus == kLineBlank) return 1;
    return CodedLineBound(static_cast<std::size_t>(state.firstByte),
                          static_cast<std::size_t>(state.lastByte - state.firstByte + 1));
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
