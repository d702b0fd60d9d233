// RGB rows split into their three colour planes and joined again.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxhost {

#if defined(__SSE2__)
// Sixteen RGB pixels (48 bytes) split into their R, G and B bytes: four
// rounds of interleaving the low bytes of one vector with the high half of
// another sort the bytes by their place modulo three.
inline void Deinterleave(const uint8_t* px, __m128i& r, __m128i& g, __m128i& b) {
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16));
    __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 32));
    for (int round = 0; round < 4; ++round) {
        const __m128i b0 = _mm_unpacklo_epi8(a0, _mm_unpackhi_epi64(a1, a1));
        const __m128i b1 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a0, a0), a2);
        const __m128i b2 = _mm_unpacklo_epi8(a1, _mm_unpackhi_epi64(a2, a2));
        a0 = b0;
        a1 = b1;
        a2 = b2;
    }
    r = a0;
    g = a1;
    b = a2;
}
#endif

// `width` RGB pixels into the planes r, g and b.
inline void SplitRgb(const uint8_t* px, size_t width, uint8_t* r, uint8_t* g, uint8_t* b) {
    size_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
        __m128i vr, vg, vb;
        Deinterleave(px + 3 * x, vr, vg, vb);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), vr);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), vg);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x), vb);
    }
#endif
    for (; x < width; ++x) {
        r[x] = px[3 * x];
        g[x] = px[3 * x + 1];
        b[x] = px[3 * x + 2];
    }
}

// `channels` planes of `width` bytes, one after the other from `planes`, into pixels.
inline void JoinPlanes(const uint8_t* planes, size_t width, int channels, uint8_t* px) {
    const auto c = static_cast<size_t>(channels);
    for (size_t ch = 0; ch < c; ++ch)
        for (size_t x = 0; x < width; ++x) px[x * c + ch] = planes[ch * width + x];
}

}  // namespace vxhost
