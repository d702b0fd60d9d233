// The host's own decoder for the common PNG: 8-bit grey, 8-bit RGB and
// palette pictures of 1 to 8 bits, not interlaced, whose pixels need none of
// libpng's transformations (no transparency, no gamma other than sRGB's).
// The whole file is read when it is opened, on several threads; its picture
// data is checked and inflated on several threads, and unfiltered as a
// wavefront while it is inflated: a row starts once the inflating has made
// its bytes final, and follows the row above as soon as the bytes it needs
// are done, so that the first rows are ready within milliseconds while the
// rest of the picture is still being inflated.
//
// The decoded data is held whole: this decoder takes a file only when its
// filtered rows are at most kDirectPngMaxStoredBytes and the file at most
// kDirectPngMaxExtraBytes more; larger pictures are left to libpng, which
// decodes a row at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vxhost {

inline constexpr uint64_t kDirectPngMaxStoredBytes = uint64_t{128} << 20;
inline constexpr uint64_t kDirectPngMaxExtraBytes = uint64_t{16} << 20;

struct DirectPngDecode;

class DirectPng {
public:
    DirectPng();
    ~DirectPng();  // stops the decoding threads and frees everything
    DirectPng(const DirectPng&) = delete;
    DirectPng& operator=(const DirectPng&) = delete;

    // Reads the PNG file open on `fd` (read with pread only, so its offset
    // stays where it was) and starts decoding it on `threads` threads.
    // False when the file is not one this decoder takes, or anything about
    // its header is out of the ordinary: the file is then left to libpng,
    // which says what is wrong with it. Damage found in the picture data or
    // after it is reported by the first NextRow.
    bool Open(int fd, uint64_t fileSize, int threads);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Channels() const { return channels_; }
    int PixelsPerInch() const { return pixelsPerInch_; }
    // The next row, 8-bit grey or RGB, once it is decoded; false with what
    // is wrong with the file in `error`. Everything is freed after the last row.
    bool NextRow(uint8_t* row, std::string& error);

private:
    std::unique_ptr<DirectPngDecode> decode_;
    int width_ = 0, height_ = 0, channels_ = 0, pixelsPerInch_ = 0;
    int bitDepth_ = 8;
    bool palette_ = false;
    uint8_t paletteRgb_[256 * 3] = {};  // entries past the file's palette are black, as in libpng
    int next_ = 0;
    std::string failure_;  // set once a row failed: every later call fails the same
};

}  // namespace vxhost
