// The marking of equal neighbours at each scan level. A level marks whole
// words of 64 places while it can, then the last word in its smaller steps.
#include "neighbour_marks.h"

#include "byte_scan.h"

#if VXO_SCAN_AVX2
#include <immintrin.h>
#endif

namespace vxo {
namespace {

// Marks of the places [j, marks) into the word from place j (fewer than 64).
uint64_t TailWord(const uint8_t* p, std::size_t j, std::size_t marks) {
    uint64_t word = 0;
    std::size_t k = j;
    for (; k + 8 <= marks; k += 8) word |= EqualNeighbours8(p + k) << (k - j);
    for (; k < marks; ++k) word |= static_cast<uint64_t>(p[k] == p[k + 1]) << (k - j);
    return word;
}

void MarkPortable(const uint8_t* p, std::size_t marks, uint64_t* words) {
    std::size_t j = 0;
    for (; j + 64 <= marks; j += 64) {
        uint64_t word = 0;
        for (std::size_t b = 0; b < 64; b += 8) word |= EqualNeighbours8(p + j + b) << b;
        words[j / 64] = word;
    }
    if (j < marks) words[j / 64] = TailWord(p, j, marks);
}

#if VXO_SCAN_SSE2
uint64_t Marks16(const uint8_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

void MarkSse2(const uint8_t* p, std::size_t marks, uint64_t* words) {
    std::size_t j = 0;
    for (; j + 64 <= marks; j += 64)
        words[j / 64] = Marks16(p + j) | Marks16(p + j + 16) << 16 | Marks16(p + j + 32) << 32 |
                        Marks16(p + j + 48) << 48;
    if (j < marks) {
        uint64_t word = 0;
        std::size_t k = j;
        for (; k + 16 <= marks; k += 16) word |= Marks16(p + k) << (k - j);
        words[j / 64] = word | (k < marks ? TailWord(p, k, marks) << (k - j) : 0);
    }
}
#endif

#if VXO_SCAN_AVX2
VXO_AVX2_TARGET uint64_t Marks32(const uint8_t* p) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
}

VXO_AVX2_TARGET void MarkAvx2(const uint8_t* p, std::size_t marks, uint64_t* words) {
    std::size_t j = 0;
    for (; j + 64 <= marks; j += 64) words[j / 64] = Marks32(p + j) | Marks32(p + j + 32) << 32;
    uint64_t word = 0;
    std::size_t k = j;
    if (k + 32 <= marks) {
        word = Marks32(p + k);
        k += 32;
    }
    // The wide registers are cleared here, not left to the compiler: on some
    // paths (the call for the last bytes) it leaves them set, and the SSE
    // code that runs next (the dot conversion) then runs at half its speed.
    _mm256_zeroupper();
    if (j < marks) {
        for (; k + 16 <= marks; k += 16) word |= Marks16(p + k) << (k - j);
        words[j / 64] = word | (k < marks ? TailWord(p, k, marks) << (k - j) : 0);
    }
}
#endif

#if VXO_SCAN_AVX512
VXO_AVX512_TARGET void MarkAvx512(const uint8_t* p, std::size_t marks, uint64_t* words) {
    for (std::size_t j = 0; j < marks; j += 64) words[j / 64] = MarkWordAvx512(p, marks + 1, j);
}
#endif

}  // namespace

void MarkEqualNeighbours(ScanLevel level, const uint8_t* p, std::size_t n, uint64_t* words) {
    const std::size_t marks = n - 1;
    switch (UsableScanLevel(level)) {
#if VXO_SCAN_AVX512
        case ScanLevel::kAvx512: return MarkAvx512(p, marks, words);
#endif
#if VXO_SCAN_AVX2
        case ScanLevel::kAvx2: return MarkAvx2(p, marks, words);
#endif
#if VXO_SCAN_SSE2
        case ScanLevel::kSse2: return MarkSse2(p, marks, words);
#endif
        default: return MarkPortable(p, marks, words);
    }
}

}  // namespace vxo
