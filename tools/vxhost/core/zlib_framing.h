// The zlib wrapper (RFC 1950) around a deflate stream: the two-byte header
// and the Adler-32 of the inflated bytes after the last block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vxhost {

inline constexpr size_t kZlibHeaderSize = 2;
inline constexpr size_t kZlibTrailerSize = 4;

// Checks the header as zlib does: deflate with at most a 32 KiB window, the
// check bits, no preset dictionary. False with `error` saying what is wrong.
bool CheckZlibHeader(std::span<const uint8_t> stream, std::string& error);

// The Adler-32 stored at byte `at` (big-endian); false when the stream ends before it.
bool ReadZlibTrailer(std::span<const uint8_t> stream, size_t at, uint32_t& adler);

}  // namespace vxhost
