// Pattern tables and the conversion of dot levels into dot patterns.
#include "dot_conversion.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "scan_level.h"

#if VXO_SCAN_SSE2
#include <emmintrin.h>
#define VXO_CONVERT_SSE2 1
#endif
#if VXO_SCAN_AVX2
#include <immintrin.h>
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
std::size_t CountDraws(bool sse2, const uint8_t* bytes, std::size_t n, const ConversionTable& table, int type) {
    std::size_t count = 0;
    std::size_t i = 0;
#if VXO_CONVERT_SSE2
    if (!sse2) {
        for (; i < n; ++i) count += static_cast<std::size_t>(table.draws[bytes[i]] >> 8);
        return count;
    }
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
    (void)sse2;
    (void)type;
#endif
    for (; i < n; ++i) count += static_cast<std::size_t>(table.draws[bytes[i]] >> 8);
    return count;
}

// Writes the choices of the draws that follow `state`, rounded up to a
// multiple of 8 (at most kBlockDraws); the state itself is not moved.
void MakeChoices(bool sse2, uint32_t state, std::size_t count, unsigned otherCount, uint16_t* choices) {
#if VXO_CONVERT_SSE2
    if (sse2) {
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
        return;
    }
#else
    (void)sse2;
#endif
    for (std::size_t k = 0; k < count; ++k) {
        state = state * kMultiplier + kIncrement;
        const unsigned r = (state >> 16) & 0x7FFFu;
        unsigned other = 0;
        if (otherCount == 6) other = r / 5462u;
        if (otherCount == 3) other = r / 10923u;
        choices[k] = static_cast<uint16_t>(((other << 2) | (r >> 13)) << 8);
    }
}

#if VXO_SCAN_AVX2
// The wide converter. It keeps a run of the generator's coming draws ahead
// of the bytes, one byte per draw that already says which pattern of every
// count of patterns the draw picks, and converts 32 bytes at a time: every
// nibble finds its draw by the count of drawing nibbles before it (where
// all 64 draw, as in most of a tone, they take the next 64 draws in order),
// and its pattern by a look-up in a table of slots. A choice byte holds the draw's
// quarter, r div 8192, in bits 0-1, and from bit 2 on r div 5462 (type 2) or
// r div 10923 (type 3). Level v takes its patterns from the slots
// slotStart[v] + (choice & choiceMask[v]): four patterns in four slots in a
// row (mask 3), two in every other slot (mask 2, r div 16384), three or six
// in every fourth slot (mask 7 << 2); the levels' slots interleave.
struct SlotTable {
    std::array<uint8_t, 16> slotStart;
    std::array<uint8_t, 16> choiceMask;
    std::array<uint8_t, 16> drawing;  // 0xFF where the level draws
    std::array<uint8_t, 32> slots;    // patterns; levels beyond the table take slot 0, level 0's
    bool fits;                        // every level found its slots
};

constexpr unsigned SlotStride(unsigned count) { return count == 2 ? 2 : count == 3 || count == 6 ? 4 : 1; }

// Places levels `from` on (in `order`) into the slots left free below
// `limit`, trying every start in turn; answers whether all found a place.
template <std::size_t N>
constexpr bool PlaceLevels(const std::array<Level, N>& levels, const std::array<unsigned, N>& order, std::size_t from,
                           unsigned limit, std::array<bool, 32>& taken, SlotTable& t) {
    if (from == N) return true;
    const unsigned v = order[from];
    const unsigned count = levels[v].count, stride = SlotStride(count);
    for (unsigned start = 0; start + (count - 1) * stride < limit; ++start) {
        if (v == 0 && start != 0) break;  // level 0's pattern, 0, is slot 0
        bool free = true;
        for (unsigned j = 0; j < count; ++j) free = free && !taken[start + j * stride];
        if (!free) continue;
        for (unsigned j = 0; j < count; ++j) taken[start + j * stride] = true;
        if (PlaceLevels(levels, order, from + 1, limit, taken, t)) {
            t.slotStart[v] = static_cast<uint8_t>(start);
            for (unsigned j = 0; j < count; ++j) t.slots[start + j * stride] = levels[v].patterns[j];
            return true;
        }
        for (unsigned j = 0; j < count; ++j) taken[start + j * stride] = false;
    }
    return false;
}

template <std::size_t N>
constexpr SlotTable MakeSlots(const std::array<Level, N>& levels, unsigned limit) {
    SlotTable t{};
    // Level 0 first, then the levels with the widest spread of slots.
    std::array<unsigned, N> order{};
    std::size_t k = 0;
    for (unsigned stride : {0u, 4u, 2u, 1u})
        for (unsigned v = 0; v < N; ++v)
            if ((stride == 0) == (v == 0) && (v == 0 || SlotStride(levels[v].count) == stride)) order[k++] = v;
    std::array<bool, 32> taken{};
    t.fits = k == N && PlaceLevels(levels, order, 0, limit, taken, t);
    for (unsigned v = 0; v < N; ++v) {
        const unsigned count = levels[v].count;
        t.drawing[v] = count > 1 ? 0xFF : 0;
        t.choiceMask[v] = static_cast<uint8_t>(count == 2 ? 2 : count == 4 ? 3 : count > 1 ? 7 << 2 : 0);
    }
    return t;
}

// Type 3 fits one table of 16 slots; types 1 and 2 take two.
constexpr SlotTable kSlots1 = MakeSlots(kPatternTable1, 32);
constexpr SlotTable kSlots2 = MakeSlots(kPatternTable2, 32);
constexpr SlotTable kSlots3 = MakeSlots(kPatternTable3, 16);
static_assert(kSlots1.fits && kSlots2.fits && kSlots3.fits);
static_assert(kSlots2.slots[0] == 0 && kSlots3.slots[0] == 0, "levels beyond the table take level 0's pattern, 0");

// Whether every level without a choice keeps its value, so that bytes
// without draws can stay as they are.
constexpr bool KeepsUndrawnLevels(const SlotTable& t) {
    for (unsigned v = 0; v < 16; ++v)
        if (t.drawing[v] == 0 && t.slots[t.slotStart[v]] != v) return false;
    return true;
}
static_assert(KeepsUndrawnLevels(kSlots1));

// The wide generator keeps twice the state (mod 2^32), whose upper half is
// x = 2r + (bit 15 of the state): x div 16384 is the quarter, (x div 2) div
// 5462 and x div 21846 the quotients of types 2 and 3. Those two are taken as
// ((x div 2) * 49147) >> 28 and (x * 49151) >> 30, exact for every x, which
// is what lets the 16-bit high products stand for them.
constexpr bool QuotientsExact() {
    for (unsigned x = 0; x < 65536; ++x)
        if (((((x >> 1) * 49147u) >> 16) >> 12) != (x >> 1) / 5462u || (((x * 49151u) >> 16) >> 14) != x / 21846u ||
            x / 21846u != (x >> 1) / 10923u)
            return false;
    return true;
}
static_assert(QuotientsExact());

// With three patterns and four, a draw's choice depends only on its twelfth
// t = 12 r div 32768: the quarter is t div 3 and r div 10923 is t div 4.
// Type 3 takes its choice bytes from t by one look-up.
constexpr std::array<uint8_t, 16> MakeTwelfthChoices() {
    std::array<uint8_t, 16> choices{};
    for (unsigned t = 0; t < 12; ++t) choices[t] = static_cast<uint8_t>((t / 3) | (t / 4) << 2);
    return choices;
}
constexpr std::array<uint8_t, 16> kTwelfthChoices = MakeTwelfthChoices();

constexpr bool TwelfthsExact() {
    for (unsigned r = 0; r < 32768; ++r) {
        const unsigned t = 12 * r >> 15;
        if (kTwelfthChoices[t] != ((r >> 13) | (r / 10923u) << 2)) return false;
    }
    return true;
}
static_assert(TwelfthsExact());

// The generator after k draws from a state s is s * A_k + C_k, and twice
// the state follows 2s * A_k + 2 C_k. The run of draws is made 64 at a time
// in two sets of four vectors of twice the states, the second set 32 draws
// on from the first; each set's lanes are ordered so that merging and
// packing them to bytes gives its 32 draws in order.
struct WideSteps {
    std::array<uint32_t, 32> multiplier;  // A_(position + 1), in lane order
    std::array<uint32_t, 32> increment;   // 2 C_(position + 1)
    uint32_t multiplier64, increment64;   // A_64, 2 C_64
    std::array<uint32_t, 256> pageMultiplier;  // A_(256 k)
    std::array<uint32_t, 256> pageIncrement;   // C_(256 k)
    std::array<uint32_t, 32> powerMultiplier;  // A_(2^i)
    std::array<uint32_t, 32> powerIncrement;   // C_(2^i)
};

constexpr WideSteps MakeWideSteps() {
    WideSteps w{};
    std::array<uint32_t, 65> a{}, c{};
    a[0] = 1;
    for (std::size_t k = 1; k <= 64; ++k) {
        a[k] = a[k - 1] * kMultiplier;
        c[k] = c[k - 1] * kMultiplier + kIncrement;
    }
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t l = 0; l < 8; ++l) {
            // Lane l of vector k lands in byte 16 (l div 4) + 8 (k div 2) +
            // 2 (l mod 4) + k mod 2 of the 32 choices (see Make32).
            const std::size_t position = 16 * (l / 4) + 8 * (k / 2) + 2 * (l % 4) + k % 2;
            w.multiplier[8 * k + l] = a[position + 1];
            w.increment[8 * k + l] = 2 * c[position + 1];
        }
    w.multiplier64 = a[64];
    w.increment64 = 2 * c[64];
    uint32_t pa = kMultiplier, pc = kIncrement;
    for (std::size_t i = 0; i < 32; ++i) {
        if (i == 8) {
            // pa, pc are A_256, C_256 here.
            uint32_t ka = 1, kc = 0;
            for (std::size_t k = 0; k < 256; ++k) {
                w.pageMultiplier[k] = ka;
                w.pageIncrement[k] = kc;
                kc = kc * pa + pc;
                ka = ka * pa;
            }
        }
        w.powerMultiplier[i] = pa;
        w.powerIncrement[i] = pc;
        pc = pc * pa + pc;  // two steps of 2^i: s * pa^2 + (pc * pa + pc)
        pa = pa * pa;
    }
    return w;
}

constexpr WideSteps kWideSteps = MakeWideSteps();

// The state after `count` draws from `state`: below 65536 draws, a step of
// count mod 256 and one of 256 (count div 256), the rest by powers of two.
uint32_t Skip(uint32_t state, std::size_t count) {
    for (std::size_t i = 16, high = count >> 16; high != 0; ++i, high >>= 1)
        if (high & 1u) state = state * kWideSteps.powerMultiplier[i] + kWideSteps.powerIncrement[i];
    const std::size_t low = count & 255u, page = (count >> 8) & 255u;
    const uint32_t a = kJumps.multiplier[low] * kWideSteps.pageMultiplier[page];
    const uint32_t c = kJumps.increment[low] * kWideSteps.pageMultiplier[page] + kWideSteps.pageIncrement[page];
    return state * a + c;
}

// Choice bytes kept ahead of the bytes: a chunk of 32 bytes takes at most 64
// draws, and the last of its windows reads 16 choices from at most 48 on.
constexpr std::size_t kAheadDraws = 64;
constexpr std::size_t kChoiceBuffer = 2048;
constexpr int kMakeAtOnce = 4;  // of 64 draws

#define VXO_AVX2_INLINE VXO_AVX2_TARGET __attribute__((always_inline)) inline

// A table of 16 bytes in both halves of a vector.
VXO_AVX2_INLINE __m256i Table(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// A type's tables, held in registers for the whole span.
struct WideTables {
    __m256i drawing, slotStart, choiceMask, slotsLow, slotsHigh;
};

VXO_AVX2_INLINE WideTables LoadTables(const SlotTable& t, bool twoTables) {
    // With two tables, the first is indexed by slot + 0x70 and the second by
    // slot - 16 (slot + 0x70 with its top bit turned): each look-up gives 0
    // for the other's slots, whose index has its top bit set.
    std::array<uint8_t, 16> start = t.slotStart;
    if (twoTables)
        for (auto& s : start) s = static_cast<uint8_t>(s + 0x70);
    return {Table(t.drawing.data()), Table(start.data()), Table(t.choiceMask.data()), Table(t.slots.data()),
            Table(t.slots.data() + 16)};
}

// The run of draws, made 32 at a time in four vectors of states.
struct WideStates {
    __m256i s0, s1, s2, s3;
};

// Twice the states of the first 32 draws from `seed`, in lane order.
VXO_AVX2_INLINE __m256i StartState(__m256i twiceSeed, int k) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kWideSteps.multiplier.data() + 8 * k));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kWideSteps.increment.data() + 8 * k));
    return _mm256_add_epi32(_mm256_mullo_epi32(twiceSeed, a), c);
}

VXO_AVX2_INLINE WideStates StartStates(uint32_t seed) {
    const __m256i s = _mm256_set1_epi32(static_cast<int>(2 * seed));
    return {StartState(s, 0), StartState(s, 1), StartState(s, 2), StartState(s, 3)};
}

// 16 draws' choice bytes (type 3: their twelfths), one per 16-bit lane, from
// the upper halves x of twice their states.
template <unsigned OtherCount>
VXO_AVX2_INLINE __m256i Choices(__m256i x) {
    if constexpr (OtherCount == 6) {
        const __m256i quarter = _mm256_srli_epi16(x, 14);
        const __m256i half = _mm256_srli_epi16(x, 1);
        const __m256i product = _mm256_mulhi_epu16(half, _mm256_set1_epi16(static_cast<short>(49147)));
        return _mm256_or_si256(quarter, _mm256_slli_epi16(_mm256_srli_epi16(product, 12), 2));
    } else if constexpr (OtherCount == 3) {
        // The twelfth, 12 r div 32768 (with 2r taken from x), which Make32
        // maps to the choice byte once the draws are bytes.
        return _mm256_mulhi_epu16(_mm256_and_si256(x, _mm256_set1_epi16(-2)), _mm256_set1_epi16(12));
    } else {
        return _mm256_srli_epi16(x, 14);  // the quarter
    }
}

// Writes the choices of a set's next 32 draws and moves its states on by
// 64. The upper halves of two vectors merge into one of 16-bit lanes, those
// of the first in the even lanes; packing the two merged vectors to bytes
// puts the second's after the first's in every 128-bit half.
template <unsigned OtherCount>
VXO_AVX2_INLINE void Make32(WideStates& states, uint8_t* out) {
    const __m256i a = _mm256_set1_epi32(static_cast<int>(kWideSteps.multiplier64));
    const __m256i c = _mm256_set1_epi32(static_cast<int>(kWideSteps.increment64));
    const __m256i first = _mm256_blend_epi16(_mm256_srli_epi32(states.s0, 16), states.s1, 0xAA);
    const __m256i second = _mm256_blend_epi16(_mm256_srli_epi32(states.s2, 16), states.s3, 0xAA);
    // Written out, so that the states stay in registers.
    states.s0 = _mm256_add_epi32(_mm256_mullo_epi32(states.s0, a), c);
    states.s1 = _mm256_add_epi32(_mm256_mullo_epi32(states.s1, a), c);
    states.s2 = _mm256_add_epi32(_mm256_mullo_epi32(states.s2, a), c);
    states.s3 = _mm256_add_epi32(_mm256_mullo_epi32(states.s3, a), c);
    __m256i bytes = _mm256_packus_epi16(Choices<OtherCount>(first), Choices<OtherCount>(second));
    if constexpr (OtherCount == 3) bytes = _mm256_shuffle_epi8(Table(kTwelfthChoices.data()), bytes);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), bytes);
}

// 16 choices from each of two places.
VXO_AVX2_INLINE __m256i Window(const uint8_t* lowHalf, const uint8_t* highHalf) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lowHalf))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(highHalf)), 1);
}

// The patterns of 32 nibbles v with their choices.
template <bool TwoTables>
VXO_AVX2_INLINE __m256i Patterns(__m256i v, __m256i choice, const WideTables& t) {
    const __m256i slot = _mm256_add_epi8(_mm256_shuffle_epi8(t.slotStart, v),
                                         _mm256_and_si256(choice, _mm256_shuffle_epi8(t.choiceMask, v)));
    if constexpr (TwoTables) {
        return _mm256_or_si256(_mm256_shuffle_epi8(t.slotsLow, slot),
                               _mm256_shuffle_epi8(t.slotsHigh, _mm256_xor_si256(slot, _mm256_set1_epi8(-128))));
    } else {
        return _mm256_shuffle_epi8(t.slotsLow, slot);
    }
}

// Converts 32 bytes x into `out` with the choices from `c` on (at least
// kAheadDraws of them made); answers the draws they took.
template <bool TwoTables, bool KeepsUndrawn>
VXO_AVX2_INLINE std::size_t Convert32(__m256i x, const uint8_t* c, const WideTables& t, __m256i& out) {
    out = x;
    if (_mm256_testz_si256(x, x)) return 0;  // zero bytes stay zero and draw nothing
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
    const __m256i low = _mm256_and_si256(x, nibble);
    const __m256i drawsHigh = _mm256_shuffle_epi8(t.drawing, high);
    const __m256i drawsLow = _mm256_shuffle_epi8(t.drawing, low);
    // Nibbles in draw order: the groups of bytes 0-7 and 16-23 in one
    // vector, 8-15 and 24-31 in the other.
    const __m256i nibblesA = _mm256_unpacklo_epi8(high, low), nibblesB = _mm256_unpackhi_epi8(high, low);
    // High nibble times 16 plus low nibble, then packed back to bytes in order.
    const __m256i weights = _mm256_set1_epi16(0x0110);
    // Where no nibble draws and the type keeps such nibbles, as type 1 does
    // in its solid areas, the bytes stay as they are.
    if (KeepsUndrawn && _mm256_testz_si256(_mm256_or_si256(drawsHigh, drawsLow), _mm256_set1_epi8(-1))) return 0;
    if (_mm256_movemask_epi8(_mm256_and_si256(drawsHigh, drawsLow)) == -1) {
        // Every nibble draws, as in most of a tone: nibble k takes choice k.
        const __m256i wordsA = _mm256_maddubs_epi16(Patterns<TwoTables>(nibblesA, Window(c, c + 32), t), weights);
        const __m256i wordsB = _mm256_maddubs_epi16(Patterns<TwoTables>(nibblesB, Window(c + 16, c + 48), t), weights);
        out = _mm256_packus_epi16(wordsA, wordsB);
        return 64;
    }
    // The draws of each nibble (0 or 1) and byte.
    const __m256i dl = _mm256_sub_epi8(_mm256_setzero_si256(), drawsLow);
    const __m256i d = _mm256_sub_epi8(dl, drawsHigh);
    // Draws before and at each byte within its group of eight bytes.
    __m256i sum = _mm256_add_epi8(d, _mm256_slli_epi64(d, 8));
    sum = _mm256_add_epi8(sum, _mm256_slli_epi64(sum, 16));
    sum = _mm256_add_epi8(sum, _mm256_slli_epi64(sum, 32));
    // The groups' draws, found in the last byte of each group's sums.
    alignas(32) uint8_t sums[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sum);
    const std::size_t g0 = sums[7], g1 = g0 + sums[15], g2 = g1 + sums[23], g3 = g2 + sums[31];
    // The draw of a high nibble comes after those of the bytes before; the
    // low nibble's after the high one's.
    const __m256i beforeHigh = _mm256_sub_epi8(sum, d);
    const __m256i beforeLow = _mm256_sub_epi8(sum, dl);
    const __m256i choiceA = _mm256_shuffle_epi8(Window(c, c + g1), _mm256_unpacklo_epi8(beforeHigh, beforeLow));
    const __m256i choiceB = _mm256_shuffle_epi8(Window(c + g0, c + g2), _mm256_unpackhi_epi8(beforeHigh, beforeLow));
    const __m256i wordsA = _mm256_maddubs_epi16(Patterns<TwoTables>(nibblesA, choiceA, t), weights);
    const __m256i wordsB = _mm256_maddubs_epi16(Patterns<TwoTables>(nibblesB, choiceB, t), weights);
    out = _mm256_packus_epi16(wordsA, wordsB);
    return g3;
}

// Where the run of choices kept ahead of the bytes stands in its buffer.
// Fill takes and answers it by value, so that it stays in registers, which
// the stores of converted bytes cannot alias.
struct RunPlace {
    std::size_t base;       // the buffer's position of the next draw to take
    std::size_t made;       // choices made in the buffer, a multiple of 64
    std::size_t discarded;  // draws taken before the buffer's start
};

// Makes sure that kAheadDraws choices are made from `base` on, for a span
// with `left` bytes still to convert, with the two sets of states (each
// takes a step of 64 draws while the other's multiplies are on their way).
template <unsigned OtherCount>
VXO_AVX2_INLINE RunPlace Fill(RunPlace p, std::size_t left, WideStates& first, WideStates& second, uint8_t* choices) {
    if (p.made >= p.base + kAheadDraws) return p;
    if (p.made + 64 * kMakeAtOnce > kChoiceBuffer) {
        // The choices not taken yet move to the buffer's start, from a
        // multiple of 64 so that `made` stays one.
        const std::size_t from = p.base & ~std::size_t{63};
        std::memmove(choices, choices + from, p.made - from);
        p.discarded += from;
        p.base -= from;
        p.made -= from;
    }
    // A stretch of choices at once, so that the windows read choices stored
    // well before rather than ones still on their way, but no more than the
    // rest of the span can take.
    const std::size_t most = p.base + 2 * left + kAheadDraws;
    for (int k = 0; k < kMakeAtOnce && p.made < most; ++k) {
        Make32<OtherCount>(first, choices + p.made);
        Make32<OtherCount>(second, choices + p.made + 32);
        p.made += 64;
    }
    return p;
}

// 0xFF in the first 32 bytes, then 0: 32 bytes from `k` on keep the first
// 32 - k bytes.
alignas(64) constexpr std::array<uint8_t, 64> kKeepFirst = [] {
    std::array<uint8_t, 64> keep{};
    for (std::size_t i = 0; i < 32; ++i) keep[i] = 0xFF;
    return keep;
}();

template <unsigned OtherCount, bool TwoTables, bool KeepsUndrawn>
VXO_AVX2_TARGET void ConvertAvx2(uint8_t* span, std::size_t n, const SlotTable& slots, uint32_t& state) {
    const WideTables t = LoadTables(slots, TwoTables);
    WideStates first = StartStates(state);
    WideStates second = StartStates(state * kJumps.multiplier[32] + kJumps.increment[32]);
    alignas(32) uint8_t choices[kChoiceBuffer];
    RunPlace run{0, 0, 0};
    __m256i out;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        run = Fill<OtherCount>(run, n - i, first, second, choices);
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(span + i));
        run.base += Convert32<TwoTables, KeepsUndrawn>(x, choices + run.base, t, out);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(span + i), out);
    }
    if (i < n) {
        const std::size_t left = n - i;
        run = Fill<OtherCount>(run, left, first, second, choices);
        if (n >= 32) {
            // The span's last 32 bytes, with those converted already masked
            // to zero bytes, which draw nothing, and then put back.
            uint8_t* last = span + n - 32;
            const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeepFirst.data() + left));
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last));
            run.base += Convert32<TwoTables, KeepsUndrawn>(_mm256_andnot_si256(keep, x), choices + run.base, t, out);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), _mm256_blendv_epi8(out, x, keep));
        } else {
            // A short span, padded with zero bytes.
            alignas(32) uint8_t tail[32] = {};
            std::memcpy(tail, span, n);
            const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
            run.base += Convert32<TwoTables, KeepsUndrawn>(x, choices + run.base, t, out);
            _mm256_store_si256(reinterpret_cast<__m256i*>(tail), out);
            std::memcpy(span, tail, n);
        }
    }
    state = Skip(state, run.discarded + run.base);
    _mm256_zeroupper();
}
#undef VXO_AVX2_INLINE
#endif

// The block-wise converter of the SSE2 and portable levels.
void ConvertBlocks(bool sse2, uint8_t* span, std::size_t total, int type, const ConversionTable& table,
                   uint32_t& state) {
    // One more draw than a block can take: a nibble that draws nothing still
    // reads the choice at the next position.
    alignas(16) uint16_t choices[kBlockDraws + 8];
    uint32_t seed = state;
    for (std::size_t start = 0; start < total; start += kBlockBytes) {
        const std::size_t n = std::min(kBlockBytes, total - start);
        uint8_t* bytes = span + start;
        const std::size_t draws = CountDraws(sse2, bytes, n, table, type);
        if (draws == 0) {
            // Every nibble has one pattern: a byte map, which for type 1
            // leaves every byte as it is.
            if (type != 1)
                for (std::size_t i = 0; i < n; ++i)
                    bytes[i] = static_cast<uint8_t>(table.high[bytes[i]] | table.low[bytes[i]]);
            continue;
        }
        MakeChoices(sse2, seed, draws + 1, table.otherCount, choices);
        std::size_t taken = 0;
        auto convert = [&](std::size_t i) {
            const unsigned byte = bytes[i];
            const unsigned d = table.draws[byte];
            const unsigned high = table.high[choices[taken] | byte];
            const unsigned low = table.low[choices[taken + (d & 1u)] | byte];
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

}  // namespace

uint16_t NextPatternChoice(uint32_t& state) {
    state = state * kMultiplier + kIncrement;
    return static_cast<uint16_t>((state >> 16) & 0x7FFFu);
}

void ConvertDots(uint8_t* span, std::ptrdiff_t length, int type, uint32_t& state) {
    ConvertDots(MachineScanLevel(), span, length, type, state);
}

void ConvertDots(ScanLevel level, uint8_t* span, std::ptrdiff_t length, int type, uint32_t& state) {
    const ConversionTable* table = TableOf(type);
    if (table == nullptr || length <= 0) return;
    const auto n = static_cast<std::size_t>(length);
    level = UsableScanLevel(level);
#if VXO_SCAN_AVX2
    // The wider levels have no converter of their own: AVX2's is the widest.
    if (HasLevel(level, ScanLevel::kAvx2)) {
        switch (type) {
            case 1: return ConvertAvx2<0, true, true>(span, n, kSlots1, state);
            case 2: return ConvertAvx2<6, true, false>(span, n, kSlots2, state);
            default: return ConvertAvx2<3, false, false>(span, n, kSlots3, state);
        }
    }
#endif
    ConvertBlocks(level != ScanLevel::kPortable, span, n, type, *table, state);
}

}  // namespace vxo
