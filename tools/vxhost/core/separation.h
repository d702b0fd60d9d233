// Separation of host pixels into the printer's four inks. Planes are in the
// order outmod takes them: 0 black (K), 1 yellow, 2 magenta, 3 cyan; each
// value is an ink coverage from 0 (none) to 255 (full).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vxhost {

enum Plane : int { kBlack = 0, kYellow = 1, kMagenta = 2, kCyan = 3 };
inline constexpr int kPlaneCount = 4;
inline constexpr std::array<char, kPlaneCount> kPlaneLetters = {'K', 'Y', 'M', 'C'};

// RGB to KYMC with full grey replacement: the common part of C, M and Y goes to
// black, so neutral greys print with black ink alone.
std::array<uint8_t, kPlaneCount> SeparateRgb(uint8_t r, uint8_t g, uint8_t b);

// Luminance of an RGB pixel (Rec. 601 weights), 0 black .. 255 white.
uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b);

// Separates one row of `channels`-byte pixels into the four coverage rows.
// Monochrome prints only black (from the luminance); colour planes stay 0.
void SeparateRow(std::span<const uint8_t> pixels, int channels, bool monochrome,
                 std::array<std::span<uint8_t>, kPlaneCount> planes);
// The same from planes: `channels` rows of planes[0].size() bytes one after
// the other from `pixels` (grey, or R, G and B).
void SeparatePlanes(const uint8_t* pixels, int channels, bool monochrome,
                    std::array<std::span<uint8_t>, kPlaneCount> planes);

}  // namespace vxhost
