// The equal-neighbour marks of a span: mark j says that byte j equals byte
// j + 1. The line coder finds where its runs of three or more start and end
// from 64 marks at a time instead of comparing bytes.
#ifndef VXO_NEIGHBOUR_MARKS_H
#define VXO_NEIGHBOUR_MARKS_H

#include <cstddef>
#include <cstdint>

#include "byte_scan.h"
#include "scan_level.h"

#if VXO_SCAN_AVX512
#include <immintrin.h>
#endif

namespace vxo {

// Marks the n - 1 places of the bytes p[0..n) (n >= 1) that equal their next
// byte: bit j % 64 of words[j / 64] for place j. Writes the words holding
// places [0, n - 1), every bit from place n - 1 on as 0, and reads no byte
// past p[n - 1]. A level the machine does not run is lowered to one it does.
void MarkEqualNeighbours(ScanLevel level, const uint8_t* p, std::size_t n, uint64_t* words);

// The marks of places p[0..8) (reads p[0..9)): the equal bytes of the word
// and the word one byte on, bit 7 of each byte, gathered into bits 0..7.
inline uint64_t EqualNeighbours8(const uint8_t* p) {
    const uint64_t equal = scan::ZeroBytes(scan::Load64(p) ^ scan::Load64(p + 1));
    return (equal * 0x0002040810204081ull) >> 56;
}

// The marks of places p[0..16) (reads p[0..17)), bit j for place j.
inline uint32_t EqualNeighbours16(ScanLevel level, const uint8_t* p) {
#if VXO_SCAN_SSE2
    if (level != ScanLevel::kPortable) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
    }
#endif
    (void)level;
    return static_cast<uint32_t>(EqualNeighbours8(p) | EqualNeighbours8(p + 8) << 8);
}

#if VXO_SCAN_AVX512
// The marks of places [at, at + 64) of the n bytes p[0..n) in one compare,
// every place from n - 1 on unmarked; the loads of the span's last word are
// masked to its bytes, so nothing past p[n - 1] is read. For code of the
// AVX-512 level only.
VXO_AVX512_TARGET inline uint64_t MarkWordAvx512(const uint8_t* p, std::size_t n, std::size_t at) {
    if (at + 65 <= n) return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + at), _mm512_loadu_si512(p + at + 1));
    if (at + 1 >= n) return 0;
    const uint64_t places = (uint64_t{1} << (n - 1 - at)) - 1;
    return _mm512_mask_cmpeq_epi8_mask(places, _mm512_maskz_loadu_epi8(places, p + at),
                                       _mm512_maskz_loadu_epi8(places, p + at + 1));
}
#endif

}  // namespace vxo

#endif
