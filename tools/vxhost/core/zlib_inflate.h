// Inflating a whole zlib stream (RFC 1950) whose inflated size is known in
// advance, as a PNG's image data is: its size follows from the header.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vxhost {

// Inflates `stream` into `out`, which must be exactly the inflated size:
// fewer or more bytes, a damaged stream or a wrong checksum fail with
// `error` saying which. `threads` is how many threads may work on it
// (at least 1); the bytes are the same for any count.
bool InflateZlib(std::span<const uint8_t> stream, std::span<uint8_t> out, int threads, std::string& error);

}  // namespace vxhost
