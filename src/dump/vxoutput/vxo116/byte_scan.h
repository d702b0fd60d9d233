// Scans of byte spans that the line coder and the line extent test run over
// every line: sixteen bytes at a time with SSE2 where the build targets it,
// eight bytes at a time in a machine word otherwise. Both forms answer the
// same; none reads outside the bytes it is given.
#ifndef VXO_BYTE_SCAN_H
#define VXO_BYTE_SCAN_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan_level.h"

#if VXO_SCAN_SSE2
#include <emmintrin.h>
#endif

namespace vxo::scan {

inline uint64_t Load64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline void Store64(uint8_t* p, uint64_t word) { std::memcpy(p, &word, sizeof word); }

// Marks (bit 7 of a byte) exactly the zero bytes of a word; no carry runs
// from one byte into the next.
inline uint64_t ZeroBytes(uint64_t word) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((word & kLow7) + kLow7) | word | kLow7);
}

// Index of the first non-zero byte in [from, to), or `to` when there is none.
inline std::size_t FirstNonZero(const uint8_t* data, std::size_t from, std::size_t to) {
    std::size_t i = from;
#if VXO_SCAN_SSE2
    const __m128i zero = _mm_setzero_si128();
    while (i + 64 <= to) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 48));
        const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) != 0xFFFF) break;
        i += 64;
    }
    while (i + 16 <= to) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const unsigned inked = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero))) & 0xFFFFu;
        if (inked != 0) return i + static_cast<std::size_t>(std::countr_zero(inked));
        i += 16;
    }
#endif
    while (i + 8 <= to) {
        const uint64_t word = Load64(data + i);
        if (word != 0) return i + static_cast<std::size_t>(std::countr_zero(word) / 8);
        i += 8;
    }
    for (; i < to; ++i)
        if (data[i] != 0) return i;
    return to;
}

// Index of the last non-zero byte in [from, to); data[from] is non-zero.
inline std::size_t LastNonZero(const uint8_t* data, std::size_t from, std::size_t to) {
    std::size_t end = to;  // bytes [end, to) are zero
#if VXO_SCAN_SSE2
    const __m128i zero = _mm_setzero_si128();
    while (end >= from + 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + end - 16));
        const unsigned inked = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero))) & 0xFFFFu;
        if (inked != 0) return end - 16 + static_cast<std::size_t>(31 - std::countl_zero(inked));
        end -= 16;
    }
#endif
    while (end >= from + 8) {
        const uint64_t word = Load64(data + end - 8);
        if (word != 0) return end - 1 - static_cast<std::size_t>(std::countl_zero(word) / 8);
        end -= 8;
    }
    while (end > from + 1 && data[end - 1] == 0) --end;
    return end - 1;
}

// Copies n bytes (n <= 128) between buffers that do not overlap, with
// overlapping word moves in place of a call for the short copies of the coder.
inline void CopyShort(uint8_t* to, const uint8_t* from, std::size_t n) {
    if (n >= 16) {
#if VXO_SCAN_SSE2
        std::size_t i = 0;
        for (; i + 16 < n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16)));
#else
        std::memcpy(to, from, n);
#endif
    } else if (n >= 8) {
        const uint64_t head = Load64(from), tail = Load64(from + n - 8);
        Store64(to, head);
        Store64(to + n - 8, tail);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

}  // namespace vxo::scan

#endif
