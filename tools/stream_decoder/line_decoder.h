// The line code inside band data: literals, repeats and the line terminator.
#ifndef VX_STREAM_DECODER_LINE_DECODER_H
#define VX_STREAM_DECODER_LINE_DECODER_H

#include <optional>
#include <span>
#include <vector>

#include "stream_decoder.h"

namespace vxdecode {

struct DecodedLine {
    size_t offset = 0;           // stream offset of the line's first code byte
    std::vector<uint8_t> bytes;  // the line's bytes up to its last coded byte
};

// Decodes the coded lines of one band block. `data` is the block's data and
// `dataOffset` its offset in the stream (for error offsets). A line may hold
// at most `maxLineBytes` bytes, the block at most `maxLines` lines.
std::optional<DecodeError> DecodeBandLines(std::span<const uint8_t> data, size_t dataOffset, size_t maxLineBytes,
                                           size_t maxLines, std::vector<DecodedLine>& lines);

}  // namespace vxdecode

#endif
