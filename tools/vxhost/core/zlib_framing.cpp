/*
 * Vets a zlib stream's two header bytes and reads the four checksum bytes from a place the caller
 * gives; the two functions share no state.
 */
#include "zlib_framing.h"

namespace vxhost {

bool CheckZlibHeader(std::span<const uint8_t> stream, std::string& error) {
    if (stream.size() < kZlibHeaderSize) {
        error = "the compressed data ends early";
        return false;
    }
    const unsigned cmf = stream[0], flags = stream[1];
    // As one big-endian number the bytes must divide by 31: 0x78 0x9C is 30876, 996 times 31.
    if ((cmf * 256 + flags) % 31 != 0) {
        error = "the compressed data has a damaged header";
        return false;
    }
    if ((cmf & 15) != 8 || (cmf >> 4) > 7) {
        error = "the compressed data uses an unknown method";
        return false;
    }
    if ((flags & 0x20) != 0) {
        error = "the compressed data needs a preset dictionary";
        return false;
    }
    return true;
}

bool ReadZlibTrailer(std::span<const uint8_t> stream, size_t at, uint32_t& adler) {
    // Testing at first keeps the subtraction from wrapping.
    if (at > stream.size() || stream.size() - at < kZlibTrailerSize) return false;
    adler = static_cast<uint32_t>(stream[at]) << 24 | static_cast<uint32_t>(stream[at + 1]) << 16 |
            static_cast<uint32_t>(stream[at + 2]) << 8 | stream[at + 3];
    return true;
}

}  // namespace vxhost
