// Decoding one deflate block (RFC 1951) at a time: stored, fixed or dynamic
// Huffman, into a ByteSink or a MarkSink. Each call starts at a block's first
// bit and ends after its last, so the caller sees every block boundary.
// What it accepts is what zlib accepts.
#pragma once

#include <cstdint>
#include <span>

#include "deflate_bits.h"
#include "huffman_table.h"
#include "inflate_sinks.h"

namespace vxhost::deflate {

enum class BlockStatus : int8_t {
    kNext,        // a block ended and another follows
    kFinal,       // the last block ended
    kDamaged,     // not valid deflate data
    kTruncated,   // the data ends inside the block
    kOutputFull,  // the block holds more than the sink may take
};

// The code lengths a dynamic block's header gives, read from `bits` (after
// the block type) and checked: at most 286 literal/length and 30 distance
// codes, a complete code-length code, no repeat before the first length or
// past the last. kNext when they are valid as a whole (an end-of-block code,
// both codes acceptable, CodeLengthsValid).
struct DynamicLengths {
    int litLenCount = 0;
    int distanceCount = 0;
    std::array<uint8_t, kMaxDynamicLitLen + kMaxDynamicDistance> lengths{};
    std::span<const uint8_t> LitLen() const { return {lengths.data(), static_cast<size_t>(litLenCount)}; }
    std::span<const uint8_t> Distance() const {
        return {lengths.data() + litLenCount, static_cast<size_t>(distanceCount)};
    }
};
BlockStatus ReadDynamicLengths(BitReader& bits, DynamicLengths& out);

// Decodes the block starting at the reader's position; `tables` is scratch
// space for a dynamic block's codes.
template <class Sink>
BlockStatus DecodeBlock(BitReader& bits, Sink& sink, BlockTables& tables);

extern template BlockStatus DecodeBlock<ByteSink>(BitReader&, ByteSink&, BlockTables&);
extern template BlockStatus DecodeBlock<MarkSink>(BitReader&, MarkSink&, BlockTables&);
extern template BlockStatus DecodeBlock<PartByteSink>(BitReader&, PartByteSink&, BlockTables&);

}  // namespace vxhost::deflate
