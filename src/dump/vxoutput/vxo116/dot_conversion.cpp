// Pattern tables and the conversion of dot levels into dot patterns.
#include "dot_conversion.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__) && !defined(VXO_PORTABLE_SCAN)
#include <emmintrin.h>
#define VXO_CONVERT_SSE2 1
#endif

namespace vxo {
namespace {

struct Level {
    uint8_t count;
    std::array<uint8_t, 6> patterns;
};

// Type 1: a nibble holds two 2-bit pixels; every pixel of 1 may become 3.
constexpr std::array<Level, 16> kPatternTable1 = {{
    {1, {0x0}},
    {2, {0x1, 0x3}},
    {1, {0x2}},
    {1, {0x3}},
    {2, {0x4, 0xC}},
    {4, {0x5, 0x7, 0xD, 0xF}},
    {2, {0x6, 0xE}},
    {2, {0x7, 0xF}},
    {1, {0x8}},
    {2, {0x9, 0xB}},
    {1, {0xA}},
    {1, {0xB}},
    {1, {0xC}},
    {2, {0xD, 0xF}},
    {1, {0xE}},
    {1, {0xF}},
}};

// Type 2: level n becomes four dots with n of them set.
constexpr std::array<Level, 5> kPatternTable2 = {{
    {1, {0x0}},
    {4, {0x1, 0x2, 0x4, 0x8}},
    {6, {0x3, 0x5, 0x6, 0x9, 0xA, 0xC}},
    {4, {0x7, 0xB, 0xD, 0xE}},
    {1, {0xF}},
}};

// Type 3: level n becomes two 2-bit dots whose sum is n.
constexpr std::array<Level, 7> kPatternTable3 = {{
    {1, {0x0}},
    {2, {0x1, 0x4}},
    {3, {0x2, 0x5, 0x8}},
    {4, {0x3, 0x6, 0x9, 0xC}},
    {3, {0x7, 0xA, 0xD}},
    {2, {0xB, 0xE}},
    {1, {0xF}},
}};

// The generator: state := state * kMultiplier + kIncrement (mod 2^32), and a
// draw is bits 16-30 of the new state.
constexpr uint32_t kMultiplier = 214013u;
constexpr uint32_t kIncrement = 2531011u;

// The generator's steps are known ahead of the data: which nibble takes which
// draw depends only on how many draws the nibbles before it took. So the
// converter works through a span in blocks: it counts the draws the block's
// bytes take (a byte takes at most two), computes that many draws at once,
// then converts the block's bytes each by table look-ups that take the draws
// in order, and finally moves the generator on by the draws taken.
constexpr std::size_t kBlockBytes = 128;
constexpr std::size_t kBlockDraws = 2 * kBlockBytes;
static_assert(kBlockBytes / 16 * 2 < 256, "the draw count of a block fits the byte lanes that count it");

// One step of k draws: state := state * multiplier[k] + increment[k].
// Entries up to kBlockDraws + 8, as the choices of a block are made eight at
// a time.
constexpr std::size_t kJumpCount = kBlockDraws + 9;
struct Jumps {
    std::array<uint32_t, kJumpCount> multiplier;
    std::array<uint32_t, kJumpCount> increment;
};

constexpr Jumps MakeJumps() {
    Jumps jumps{};
    uint32_t a = 1, c = 0;
    for (std::size_t k = 0; k < kJumpCount; ++k) {
        jumps.multiplier[k] = a;
        jumps.increment[k] = c;
        a = a * kMultiplier;
        c = c * kMultiplier + kIncrement;
    }
    return jumps;
}

constexpr Jumps kJumps = MakeJumps();

// A draw r is kept as the pattern numbers it selects for every count of
// patterns a table has: r div 8192 (four patterns; two patterns take that
// div 2, which is r div 16384), and r div 5462 (six) or r div 10923 (three).
// The choice index 4 * other + fourth, times 256, is what the look-up tables
// below are indexed by, together with the byte.
constexpr unsigned kChoices = 24;

constexpr unsigned PatternNumber(unsigned choice, unsigned count) {
    const unsigned fourth = choice & 3u, other = choice >> 2;
    switch (count) {
        case 1: return 0;
        case 2: return fourth >> 1;
        case 4: return fourth;
        default: return other;  // 3 or 6: the table of the type has only one of them
    }
}

// Per type: the converted high and low nibble for every (choice, byte), and
// for every byte the draws it takes: the high nibble's (0 or 1) in the
// low byte, the whole byte's (0..2) in the high byte.
struct ConversionTable {
    std::array<uint8_t, kChoices * 256> high;  // pattern << 4
    std::array<uint8_t, kChoices * 256> low;
    std::array<uint16_t, 256> draws;
    uint16_t drawingLevels;  // bit v set: level v has a choice of patterns
    unsigned otherCount;     // 6, 3 or 0: which quotient the choice carries
};

template <std::size_t N>
constexpr ConversionTable MakeTable(const std::array<Level, N>& levels, unsigned otherCount) {
    ConversionTable table{};
    table.otherCount = otherCount;
    for (unsigned choice = 0; choice < kChoices; ++choice)
        for (unsigned v = 0; v < 16; ++v) {
            uint8_t pattern = 0;  // levels beyond the table become 0
            if (v < N) pattern = levels[v].patterns[PatternNumber(choice, levels[v].count)];
            for (unsigned other = 0; other < 16; ++other) {
                table.high[choice * 256 + v * 16 + other] = static_cast<uint8_t>(pattern << 4);
                table.low[choice * 256 + other * 16 + v] = pattern;
            }
        }
    for (unsigned v = 0; v < N; ++v)
        if (levels[v].count > 1) table.drawingLevels = static_cast<uint16_t>(table.drawingLevels | (1u << v));
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned drawing = table.drawingLevels;
        const unsigned dh = (drawing >> (b >> 4)) & 1u;
        const unsigned dl = (drawing >> (b & 15u)) & 1u;
        table.draws[b] = static_cast<uint16_t>(dh | (dh + dl) << 8);
    }
    return table;
}

constexpr ConversionTable kTable1 = MakeTable(kPatternTable1, 0);
constexpr ConversionTable kTable2 = MakeTable(kPatternTable2, 6);
constexpr ConversionTable kTable3 = MakeTable(kPatternTable3, 3);

inline uint64_t Load64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Type 1 maps every level without a choice to itself.
constexpr bool KeepsBytesWithoutDraws(const ConversionTable& table) {
    for (unsigned b = 0; b < 256; ++b)
        if ((table.draws[b] >> 8) == 0 && (table.high[b] | table.low[b]) != b) return false;
    return true;
}
static_assert(KeepsBytesWithoutDraws(kTable1));

const ConversionTable* TableOf(int type) {
    switch (type) {
        case 1: return &kTable1;
        case 2: return &kTable2;
        case 3: return &kTable3;
        default: return nullptr;
    }
}

#if VXO_CONVERT_SSE2
// 0xFF in every byte whose value is in [lo, hi] (values 0..15).
inline __m128i InRange(__m128i x, int lo, int hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(hi + 1)), x));
}

inline __m128i Equal(__m128i x, int v) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(v))); }

// 0xFF in every byte whose nibble value has a choice of patterns.
inline __m128i Drawing(__m128i x, int type) {
    switch (type) {
        case 1:  // levels 1, 4-7, 9, 13
            return _mm_or_si128(_mm_or_si128(InRange(x, 4, 7), Equal(x, 1)), _mm_or_si128(Equal(x, 9), Equal(x, 13)));
        case 2: return InRange(x, 1, 3);
        default: return InRange(x, 1, 5);
    }
}
#endif

// The draws that the n bytes take.
std::size_t CountDraws(const uint8_t* bytes, std::size_t n, const ConversionTable& table, int type) {
    std::size_t count = 0;
    std::size_t i = 0;
#if VXO_CONVERT_SSE2
    const __m128i nibble = _mm_set1_epi8(0x0F);
    __m128i sum = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i low = _mm_and_si128(v, nibble);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
        // Each mask byte is -1 where a nibble draws; a byte lane counts at
        // most 2 per 16 bytes of the block.
        sum = _mm_sub_epi8(sum, _mm_add_epi8(Drawing(low, type), Drawing(high, type)));
    }
    const __m128i total = _mm_sad_epu8(sum, _mm_setzero_si128());
    count = static_cast<std::size_t>(_mm_cvtsi128_si32(total)) +
            static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
#else
    (void)type;
#endif
    for (; i < n; ++i) count += static_cast<std::size_t>(table.draws[bytes[i]] >> 8);
    return count;
}

// Writes the choices of the draws that follow `state`, rounded up to a
// multiple of 8 (at most kBlockDraws); the state itself is not moved.
void MakeChoices(uint32_t state, std::size_t count, unsigned otherCount, uint16_t* choices) {
#if VXO_CONVERT_SSE2
    // Every draw's state straight from the block's start, state * A^k + C_k,
    // so no draw waits for the one before it.
    const __m128i base = _mm_set1_epi32(static_cast<int>(state));
    auto stateAt = [&](std::size_t k) {  // the states of draws k + 1 .. k + 4
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kJumps.multiplier.data() + k + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kJumps.increment.data() + k + 1));
        // 32-bit products from the two 64-bit multiplies SSE2 has.
        const __m128i even = _mm_mul_epu32(base, a);
        const __m128i odd = _mm_mul_epu32(base, _mm_srli_epi64(a, 32));
        const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                   _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
        return _mm_add_epi32(product, c);
    };
    for (std::size_t k = 0; k < count; k += 8) {
        const __m128i r0 = _mm_srli_epi32(_mm_slli_epi32(stateAt(k), 1), 17);
        const __m128i r1 = _mm_srli_epi32(_mm_slli_epi32(stateAt(k + 4), 1), 17);
        const __m128i r = _mm_packs_epi32(r0, r1);  // eight draws, 0..32767
        __m128i other = _mm_setzero_si128();
        if (otherCount == 6) {
            // 12 r / 65536 is r div 5462 or one more; one more when it times
            // 5462 passes r.
            const __m128i guess = _mm_mulhi_epu16(r, _mm_set1_epi16(12));
            const __m128i over = _mm_cmpgt_epi16(_mm_mullo_epi16(guess, _mm_set1_epi16(5462)), r);
            other = _mm_add_epi16(guess, over);
        } else if (otherCount == 3) {
            other = _mm_mulhi_epu16(r, _mm_set1_epi16(6));  // r div 10923, exact below 32768
        }
        const __m128i choice = _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 13), 8), _mm_slli_epi16(other, 10));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(choices + k), choice);
    }
#else
    for (std::size_t k = 0; k < count; ++k) {
        state = state * kMultiplier + kIncrement;
        const unsigned r = (state >> 16) & 0x7FFFu;
        unsigned other = 0;
        if (otherCount == 6) other = r / 5462u;
        if (otherCount == 3) other = r / 10923u;
        choices[k] = static_cast<uint16_t>(((other << 2) | (r >> 13)) << 8);
    }
#endif
}

}  // namespace

uint16_t NextPatternChoice(uint32_t& state) {
    state = state * kMultiplier + kIncrement;
    return static_cast<uint16_t>((state >> 16) & 0x7FFFu);
}

void ConvertDots(uint8_t* span, std::ptrdiff_t length, int type, uint32_t& state) {
    const ConversionTable* table = TableOf(type);
    if (table == nullptr || length <= 0) return;
    // One more draw than a block can take: a nibble that draws nothing still
    // reads the choice at the next position.
    alignas(16) uint16_t choices[kBlockDraws + 8];
    uint32_t seed = state;
    const auto total = static_cast<std::size_t>(length);
    for (std::size_t start = 0; start < total; start += kBlockBytes) {
        const std::size_t n = std::min(kBlockBytes, total - start);
        uint8_t* bytes = span + start;
        const std::size_t draws = CountDraws(bytes, n, *table, type);
        if (draws == 0) {
            // Every nibble has one pattern: a byte map, which for type 1
            // leaves every byte as it is.
            if (type != 1)
                for (std::size_t i = 0; i < n; ++i)
                    bytes[i] = static_cast<uint8_t>(table->high[bytes[i]] | table->low[bytes[i]]);
            continue;
        }
        MakeChoices(seed, draws + 1, table->otherCount, choices);
        std::size_t taken = 0;
        auto convert = [&](std::size_t i) {
            const unsigned byte = bytes[i];
            const unsigned d = table->draws[byte];
            const unsigned high = table->high[choices[taken] | byte];
            const unsigned low = table->low[choices[taken + (d & 1u)] | byte];
            bytes[i] = static_cast<uint8_t>(high | low);
            taken += d >> 8;
        };
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            // Zero bytes stay zero and draw nothing: eight of them at once
            // are passed over, as in the gaps of text and line art.
            if (Load64(bytes + i) == 0) continue;
            for (std::size_t k = 0; k < 8; ++k) convert(i + k);
        }
        for (; i < n; ++i) convert(i);
        seed = seed * kJumps.multiplier[taken] + kJumps.increment[taken];
    }
    state = seed;
}

}  // namespace vxo
