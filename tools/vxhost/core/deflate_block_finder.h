// Finding where a dynamic-Huffman block may start in the middle of a deflate
// stream, without decoding what comes before it: a bit offset whose bits read
// as a non-final dynamic block header that zlib would accept. A find is only a
// guess (compressed data can look like a header); the decoder of the data
// before it confirms it by ending a block exactly there.
#pragma once

#include <cstdint>
#include <limits>
#include <span>

namespace vxhost::deflate {

inline constexpr uint64_t kNoBlock = std::numeric_limits<uint64_t>::max();

// The first bit offset in [from, to) of `data` where such a header starts, or kNoBlock.
uint64_t FindDynamicBlock(std::span<const uint8_t> data, uint64_t from, uint64_t to);

}  // namespace vxhost::deflate
