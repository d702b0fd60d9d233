// Framing of the command stream: bytes to commands.
#ifndef VX_STREAM_DECODER_COMMAND_PARSER_H
#define VX_STREAM_DECODER_COMMAND_PARSER_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stream_decoder.h"

namespace vxdecode {

// Appends every well-framed command to `commands`; stops at the first malformed byte, and at the
// command that would make the list hold more than `maxCommands`.
std::optional<DecodeError> ParseCommands(std::span<const uint8_t> bytes, std::vector<Command>& commands,
                                         size_t maxCommands = SIZE_MAX);

DecodeError MakeError(ErrorCode code, size_t offset, std::string message);

}  // namespace vxdecode

#endif
