/*
 * Turns RGB or grey pixels into rows of ink coverage, moving the ink that the three colours share
 * into black. The row functions take their width from planes[0] alone, so the other three spans
 * must be at least as long, and the source must hold width times channels bytes. One reads
 * interleaved pixels, the other whole R, G and B rows. For colour, vector loops take full blocks
 * first and hand the position reached to a scalar loop; both use the same arithmetic, so a pixel's
 * result does not depend on which loop handled it.
 */
#include "separation.h"

#include <algorithm>

#include "rgb_planes.h"
#include "vector_level.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxhost {

// The result follows the Plane order, K Y M C, not the order in which the inks are computed. For
// (200, 150, 100) the inks are c 55, m 105, y 155; k takes the common 55, and {55, 100, 50, 0}
// comes back.
std::array<uint8_t, kPlaneCount> SeparateRgb(uint8_t r, uint8_t g, uint8_t b) {
    const int c = 255 - r, m = 255 - g, y = 255 - b;
    const int k = std::min({c, m, y});
    return {static_cast<uint8_t>(k), static_cast<uint8_t>(y - k), static_cast<uint8_t>(m - k),
            static_cast<uint8_t>(c - k)};
}

uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b) {
    // The weights add up to 1000, so white stays exactly 255, and the added 500 rounds to nearest.
    // Pure red gives (76245 + 500) / 1000 = 76.
    return static_cast<uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

namespace {

// Full grey replacement of pixels [from, width): the ink the three colours share goes to black.
void SeparateColour(const uint8_t* px, size_t from, size_t width, uint8_t* k, uint8_t* y, uint8_t* m, uint8_t* c) {
    // Starts where a vector loop stopped; when from equals width there is nothing left and nothing
    // is written.
    for (size_t x = from; x < width; ++x) {
        const uint8_t r = px[3 * x], g = px[3 * x + 1], b = px[3 * x + 2];
        // The largest of r, g and b belongs to the smallest ink, so 255 - lightest is the shared
        // ink and lightest - r equals (255 - r) - k. No difference can fall below zero.
        const uint8_t lightest = std::max({r, g, b});
        k[x] = static_cast<uint8_t>(255 - lightest);
        c[x] = static_cast<uint8_t>(lightest - r);
        m[x] = static_cast<uint8_t>(lightest - g);
        y[x] = static_cast<uint8_t>(lightest - b);
    }
}

#if defined(VXHOST_AVX2_KERNELS)
// Full grey replacement from planes, 32 pixels at a time; answers the pixels done.
VXHOST_AVX2_TARGET size_t SeparatePlanesAvx2(const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t width,
                                             uint8_t* k, uint8_t* y, uint8_t* m, uint8_t* c) {
    const __m256i full = _mm256_set1_epi8(-1);
    size_t x = 0;
    // The bound keeps each 32-byte load and store inside the rows. A width of 70 stops at x = 64,
    // and the caller must finish the last 6 pixels.
    for (; x + 32 <= width; x += 32) {
        const __m256i vr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + x));
        const __m256i vg = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + x));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
        // The maximum has to be the unsigned one: compared as signed bytes, 200 would rank below
        // 100. With a true maximum the wrapping subtractions below never wrap.
        const __m256i lightest = _mm256_max_epu8(vr, _mm256_max_epu8(vg, vb));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(k + x), _mm256_sub_epi8(full, lightest));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + x), _mm256_sub_epi8(lightest, vr));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + x), _mm256_sub_epi8(lightest, vg));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), _mm256_sub_epi8(lightest, vb));
    }
    return x;
}
#endif

}  // namespace

void SeparateRow(std::span<const uint8_t> pixels, int channels, bool monochrome,
                 std::array<std::span<uint8_t>, kPlaneCount> planes) {
    const size_t width = planes[0].size();
    uint8_t *k = planes[kBlack].data(), *y = planes[kYellow].data(), *m = planes[kMagenta].data(),
            *c = planes[kCyan].data();
    const uint8_t* px = pixels.data();
    // Only colour output from RGB takes this path; monochrome RGB goes on to the last loop, which
    // needs the luminance.
    if (channels == 3 && !monochrome) {
        size_t x = 0;
#if defined(__SSE2__)
        const __m128i full = _mm_set1_epi8(-1);
        for (; x + 16 <= width; x += 16) {
            __m128i r, g, b;
            // Sixteen pixels take 48 interleaved bytes, so the source advances by 3 * x while the
            // planes advance by x.
            Deinterleave(px + 3 * x, r, g, b);
            const __m128i lightest = _mm_max_epu8(r, _mm_max_epu8(g, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(k + x), _mm_sub_epi8(full, lightest));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c + x), _mm_sub_epi8(lightest, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x), _mm_sub_epi8(lightest, g));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_sub_epi8(lightest, b));
        }
#endif
        // Finishes the up to 15 pixels left over, or the whole row when the SSE2 loop is compiled
        // out and x is still 0.
        SeparateColour(px, x, width, k, y, m, c);
        return;
    }
    // Grey input gives the same result with or without monochrome. The colour planes are written
    // as 0 here because nothing else in this function clears them.
    if (channels == 1) {
        for (size_t x = 0; x < width; ++x) {
            k[x] = static_cast<uint8_t>(255 - px[x]);
            y[x] = m[x] = c[x] = 0;
        }
        return;
    }
    for (size_t x = 0; x < width; ++x) {
        const uint8_t r = px[3 * x], g = px[3 * x + 1], b = px[3 * x + 2];
        if (monochrome) {
            // Coverage runs opposite to brightness: pure red has luminance 76 and so prints as
            // black coverage 179.
            k[x] = static_cast<uint8_t>(255 - Luminance(r, g, b));
            y[x] = m[x] = c[x] = 0;
            continue;
        }
        // Full grey replacement: the ink the three colours share goes to black.
        const uint8_t lightest = std::max({r, g, b});
        k[x] = static_cast<uint8_t>(255 - lightest);
        c[x] = static_cast<uint8_t>(lightest - r);
        m[x] = static_cast<uint8_t>(lightest - g);
        y[x] = static_cast<uint8_t>(lightest - b);
    }
}

void SeparatePlanes(const uint8_t* pixels, int channels, bool monochrome,
                    std::array<std::span<uint8_t>, kPlaneCount> planes) {
    const size_t width = planes[0].size();
    uint8_t *k = planes[kBlack].data(), *y = planes[kYellow].data(), *m = planes[kMagenta].data(),
            *c = planes[kCyan].data();
    if (channels == 1) {
        for (size_t x = 0; x < width; ++x) k[x] = static_cast<uint8_t>(255 - pixels[x]);
    } else {
        // The three rows lie back to back without padding, so the plane width is also the distance
        // from one row to the next.
        const uint8_t *r = pixels, *g = pixels + width, *b = pixels + 2 * width;
        size_t x = 0;
        if (!monochrome) {
#if defined(VXHOST_AVX2_KERNELS)
            // The level is asked at run time because a build that contains the AVX2 kernel may run
            // on a processor without it. The loops below continue from x: for width 120 this one
            // does 96 pixels, SSE2 goes on to 112 and the scalar loop does the last 8.
            if (ActiveVectorLevel() >= VectorLevel::kAvx2) x = SeparatePlanesAvx2(r, g, b, width, k, y, m, c);
#endif
#if defined(__SSE2__)
            const __m128i full = _mm_set1_epi8(-1);
            for (; x + 16 <= width; x += 16) {
                const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
                const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
                const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
                const __m128i lightest = _mm_max_epu8(vr, _mm_max_epu8(vg, vb));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(k + x), _mm_sub_epi8(full, lightest));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(c + x), _mm_sub_epi8(lightest, vr));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x), _mm_sub_epi8(lightest, vg));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_sub_epi8(lightest, vb));
            }
#endif
            for (; x < width; ++x) {
                const uint8_t lightest = std::max({r[x], g[x], b[x]});
                k[x] = static_cast<uint8_t>(255 - lightest);
                c[x] = static_cast<uint8_t>(lightest - r[x]);
                m[x] = static_cast<uint8_t>(lightest - g[x]);
                y[x] = static_cast<uint8_t>(lightest - b[x]);
            }
            // Colour must leave here, since the fills at the end would wipe the Y, M and C rows
            // just written.
            return;
        }
        for (; x < width; ++x) k[x] = static_cast<uint8_t>(255 - Luminance(r[x], g[x], b[x]));
    }
    // Reached by grey and monochrome input, which have written only black so far; the fills
    // replace whatever the caller's colour rows held.
    std::fill(y, y + width, uint8_t{0});
    std::fill(m, m + width, uint8_t{0});
    std::fill(c, c + width, uint8_t{0});
}

}  // namespace vxhost
