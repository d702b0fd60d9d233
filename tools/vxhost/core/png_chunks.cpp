/*
 * Checks and interprets the structure of a PNG around its compressed picture data, which it never
 * inflates. A caller parses the header first, since its colour type decides which lead chunks are
 * acceptable and how long some must be. Each lead chunk then updates one shared PngLeadChunks
 * record, and a final check confirms that a palette picture got its palette. A refusal before the
 * picture data is a plain false without a message, while a fault after it comes back as text.
 */
#include "png_chunks.h"

#include <isa-l/crc.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <utility>

#include "png_limits.h"

namespace vxhost {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint32_t kIHDR = PngTag("IHDR"), kPLTE = PngTag("PLTE"), kpHYs = PngTag("pHYs"), ksRGB = PngTag("sRGB"),
                   kgAMA = PngTag("gAMA"), kcHRM = PngTag("cHRM"), ksBIT = PngTag("sBIT");

// File gammas (in units of 1/100000) that libpng's sRGB output leaves
// uncorrected: it corrects only when file and output gamma together are
// more than 5% from 1, and the window here is well inside that.
constexpr uint32_t kUncorrectedGammaLow = 44000, kUncorrectedGammaHigh = 47000;

}  // namespace

// ISA-L's reflected CRC-32 is zlib's crc32 (the same polynomial, start and
// end), several times faster on a picture's data.
uint32_t PngCrc(uint32_t crc, const uint8_t* p, size_t n) { return n == 0 ? crc : crc32_gzip_refl(crc, p, n); }

bool ParsePngHeader(const uint8_t* head, PngHeader& header) {
    // The checksum spans 17 bytes, the chunk type and its 13 bytes of data, and is stored right
    // after them at offset 29.
    if (std::memcmp(head, kSignature, 8) != 0 || PngBe32(head + 8) != 13 || PngBe32(head + 12) != kIHDR ||
        PngCrc(0, head + 12, 17) != PngBe32(head + 29))
        return false;
    const uint32_t w = PngBe32(head + 16), h = PngBe32(head + 20);
    const int depth = head[24], type = head[25];
    if (!PictureSizeAllowed(w, h) || head[26] != 0 || head[27] != 0 || head[28] != 0) return false;
    const bool supported = (depth == 8 && (type == 0 || type == 2)) ||
                           (type == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8));
    if (!supported) return false;
    const uint64_t bits = type == 2 ? 24 : static_cast<uint64_t>(depth);
    header.width = w;
    header.height = h;
    header.depth = depth;
    header.type = type;
    // Rounded up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes, so 3 stored per
    // row with the filter type.
    header.rowBytes = (uint64_t{w} * bits + 7) / 8;
    header.storedBytes = uint64_t{h} * (header.rowBytes + 1);
    return true;
}

bool PngLeadChunkSkipped(uint32_t tag) {
    // Table entries lie five bytes apart, and only the first four bytes of each are compared.
    for (int i = 0; i < kSkippedPngChunkCount; ++i)
        if (PngBe32(kSkippedPngChunks + 5 * i) == tag) return true;
    return false;
}

bool TakePngLeadChunk(PngLeadChunks& lead, const PngHeader& header, uint32_t tag, const uint8_t* body, uint32_t length) {
    // Must come before the null check, because a skipped chunk may arrive without a body.
    if (PngLeadChunkSkipped(tag)) return true;
    if (body == nullptr || length > kPngLeadBodyMax) return false;
    // Marks the chunk as seen even if a later test refuses it, so a second one fails.
    auto once = [&](int k) { return !std::exchange(lead.seen[k], true); };
    if (tag == kPLTE) {
        if (header.type != 3 || !once(0) || length == 0 || length % 3 != 0 || length > sizeof lead.palette) return false;
        // A shorter palette leaves the remaining entries zero, which is black.
        std::memcpy(lead.palette, body, length);
    } else if (tag == kpHYs) {
        if (!once(1) || length != 9) return false;
        // libpng's pixels per inch: metres only, rounded, 0 past 2^31 - 1 per metre.
        const uint32_t perMetre = PngBe32(body);
        // For example 2835 per metre gives (360045 + 2500) / 5000 = 72; the product needs 64 bits.
        if (body[8] == 1 && perMetre <= kPngChunkLengthMax)
            lead.pixelsPerInch = static_cast<int>((uint64_t{perMetre} * 127 + 2500) / 5000);
    } else if (tag == ksRGB) {
        if (!once(2) || length != 1 || body[0] > 3) return false;
    } else if (tag == kgAMA) {
        if (!once(3) || length != 4 || PngBe32(body) < kUncorrectedGammaLow || PngBe32(body) > kUncorrectedGammaHigh)
            return false;
    } else if (tag == kcHRM) {
        if (!once(4) || length != 32) return false;
    } else if (tag == ksBIT) {
        // Recorded, not applied: the reader asks libpng for no shift.
        if (std::exchange(lead.seenBits, true) || length != (header.type == 0 ? 1u : 3u)) return false;
    } else {
        return false;
    }
    return true;
}

bool PngLeadComplete(const PngLeadChunks& lead, const PngHeader& header) { return header.type != 3 || lead.seen[0]; }

const char* PngTailChunkFault(uint32_t tag, bool crcOk) {
    // Bit 29 is the lowercase bit of the type's first letter, set for ancillary chunks: clear in
    // "IEND", set in "tEXt".
    if (crcOk || (tag >> 29 & 1) != 0) return nullptr;
    return tag == kPngIEND ? "IEND: CRC error" : "a chunk after the picture data is damaged";
}

size_t PngReadAt(int fd, uint8_t* out, size_t n, uint64_t at) {
    size_t got = 0;
    while (got < n) {
        // pread leaves the descriptor's file position alone, so several threads can read through
        // one descriptor.
        const ssize_t r = pread(fd, out + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        // End of file and a read error both end the loop, leaving the caller a short count.
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

void ExpandPngPaletteRow(const uint8_t* packed, int width, int depth, const uint8_t* paletteRgb, uint8_t* row) {
    const int perByte = 8 / depth, mask = (1 << depth) - 1;
    for (int x = 0; x < width; ++x) {
        // The leftmost pixel sits in the highest bits: at depth 2, x = 5 is in byte 1 with shift 8
        // - 2 * 2 = 4.
        const int shift = 8 - depth * (x % perByte + 1);
        const size_t index = static_cast<size_t>((packed[x / perByte] >> shift) & mask);
        std::memcpy(row + 3 * static_cast<size_t>(x), paletteRgb + 3 * index, 3);
    }
}

}  // namespace vxhost
