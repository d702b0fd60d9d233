// The PNG file structure both of the host's own decoders read: the signature
// and header they take, the chunks before the picture data whose effect on
// the pixels is known, and the chunks after it up to IEND.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxhost {

inline constexpr size_t kPngHeadBytes = 8 + 8 + 13 + 4;  // the signature and the IHDR chunk
inline constexpr uint32_t kPngChunkLengthMax = 0x7FFFFFFF;
inline constexpr size_t kPngChunkFraming = 12;  // length, type and checksum

constexpr uint32_t PngTag(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}
inline constexpr uint32_t kPngIDAT = PngTag("IDAT"), kPngIEND = PngTag("IEND");

inline uint32_t PngBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
// The CRC-32 of a chunk's bytes, continued from `crc`.
uint32_t PngCrc(uint32_t crc, const uint8_t* p, size_t n);

// A header the host's decoders take: 8-bit grey, 8-bit RGB, or a palette of
// 1 to 8 bits, not interlaced, within the picture limits.
struct PngHeader {
    uint32_t width = 0, height = 0;
    int depth = 8, type = 0;
    uint64_t rowBytes = 0;     // without the filter type byte
    uint64_t storedBytes = 0;  // the inflated picture data: every row with its filter type byte
};
// The first kPngHeadBytes of a file: false unless they are such a header, whole.
bool ParsePngHeader(const uint8_t* head, PngHeader& header);

// The chunks between the header and the picture data.
struct PngLeadChunks {
    uint8_t palette[256 * 3] = {};
    bool seen[5] = {};  // PLTE, pHYs, sRGB, gAMA and cHRM, at most once each
    bool seenBits = false;
    int pixelsPerInch = 0;
};
// The largest body of a lead chunk that is read: a whole palette. A longer
// chunk is either skipped unread or refused.
inline constexpr uint32_t kPngLeadBodyMax = 256 * 3;
// Whether a lead chunk is skipped, its body unread.
bool PngLeadChunkSkipped(uint32_t tag);
// Takes a lead chunk whose checksum is right (`body` is unread, and may be
// null, for a skipped one): false when it is one whose effect on the pixels
// the host's decoders do not know, or is out of the ordinary.
bool TakePngLeadChunk(PngLeadChunks& lead, const PngHeader& header, uint32_t tag, const uint8_t* body, uint32_t length);
// Whether the lead chunks are all the picture needs (a palette picture's PLTE).
bool PngLeadComplete(const PngLeadChunks& lead, const PngHeader& header);

// A chunk after the picture data, up to IEND: what is wrong with the file,
// or null when the chunk may be passed (a critical chunk must be whole; an
// ancillary one that is not is ignored, as libpng does).
const char* PngTailChunkFault(uint32_t tag, bool crcOk);
// Reads up to `n` bytes at `at` with pread; the count read, which is short
// only at the end of the file.
size_t PngReadAt(int fd, uint8_t* out, size_t n, uint64_t at);

// A palette picture's row of `width` packed indices of `depth` bits as RGB,
// from a palette of 256 entries (those past the file's palette black, as in libpng).
void ExpandPngPaletteRow(const uint8_t* packed, int width, int depth, const uint8_t* paletteRgb, uint8_t* row);

inline constexpr const char* kPngEndsEarly = "the file ends early";
inline constexpr const char* kPngNoIend = "the file ends before its IEND chunk";
inline constexpr const char* kPngDataCrcFault = "IDAT: CRC error";
inline constexpr const char* kPngBadFilter = "bad adaptive filter value";

}  // namespace vxhost
