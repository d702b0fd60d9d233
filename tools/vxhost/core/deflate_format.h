// The constants of the deflate format (RFC 1951) that every part of the
// inflater shares: the length and distance bases, their extra bits, the order
// of the code-length code's lengths and the window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vxhost::deflate {

inline constexpr size_t kWindowSize = 32768;  // the farthest a match reaches back
inline constexpr int kMaxCodeLength = 15;
inline constexpr int kMaxPrecodeLength = 7;
inline constexpr int kLitLenSymbols = 288;   // the fixed code's alphabet; 286 and 287 are never valid
inline constexpr int kDistanceSymbols = 32;  // likewise 30 and 31
inline constexpr int kMaxDynamicLitLen = 286;
inline constexpr int kMaxDynamicDistance = 30;
inline constexpr int kPrecodeSymbols = 19;
inline constexpr int kEndOfBlock = 256;
inline constexpr int kMaxMatch = 258;

inline constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<uint16_t, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                           33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                           1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
inline constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code-length code's lengths.
inline constexpr std::array<uint8_t, kPrecodeSymbols> kPrecodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace vxhost::deflate
