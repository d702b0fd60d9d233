// Undoes the run-length code of a band's lines. Code bytes: 00..7F a literal
// of k + 1 bytes, 81..FF a repeat of the next byte 257 - k times, 80 the end
// of the line.
#include "line_decoder.h"

#include <string>

#include "command_parser.h"

namespace vxdecode {

// The outer loop takes one line per turn, the inner one a code at a time. The limit counts what
// `lines` already holds, so the caller empties it first. Empty data adds no lines and is no error;
// a lone 80 adds an empty line, which counts. On an error the finished lines stay and the open one
// is dropped.
std::optional<DecodeError> DecodeBandLines(std::span<const uint8_t> data, size_t dataOffset, size_t maxLineBytes,
                                           size_t maxLines, std::vector<DecodedLine>& lines) {
    constexpr uint8_t kEndOfLine = 0x80;
    size_t at = 0;
    while (at < data.size()) {
        if (lines.size() == maxLines)
            return MakeError(ErrorCode::BandLineCount, dataOffset + at,
                             "band block holds more than " + std::to_string(maxLines) + " lines");
        DecodedLine line;
        line.offset = dataOffset + at;
        for (;;) {
            if (at == data.size())
                return MakeError(ErrorCode::LineUnterminated, line.offset, "band data ends inside a line");
            const uint8_t code = data[at];
            if (code == kEndOfLine) {
                ++at;
                break;
            }
            // Code 02 is a literal of 3 bytes; FE repeats its one operand byte 257 - 254 = 3
            // times.
            const size_t count = code < kEndOfLine ? size_t{code} + 1 : size_t{257} - code;
            const size_t operand = code < kEndOfLine ? count : 1;
            // `at` is below the size here, so the subtraction cannot wrap.
            if (data.size() - at - 1 < operand)
                return MakeError(ErrorCode::CodeOverrun, dataOffset + at,
                                 std::string(code < kEndOfLine ? "literal" : "repeat") + " runs past the band data");
            // Tested before the insert, so a line never grows past its limit.
            if (line.bytes.size() + count > maxLineBytes)
                return MakeError(ErrorCode::LineOverrun, dataOffset + at,
                                 "line grows to " + std::to_string(line.bytes.size() + count) +
                                     " bytes, wider than its " + std::to_string(maxLineBytes));
            if (code < kEndOfLine)
                line.bytes.insert(line.bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                  data.begin() + static_cast<std::ptrdiff_t>(at + 1 + count));
            else
                line.bytes.insert(line.bytes.end(), count, data[at + 1]);
            // Steps over the code and its operand: 4 bytes for 02, 2 for FE.
            at += 1 + operand;
        }
        lines.push_back(std::move(line));
    }
    return std::nullopt;
}

}  // namespace vxdecode
