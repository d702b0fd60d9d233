// In-memory images of the host: 8-bit grey or 8-bit RGB, rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vxhost {

// The largest picture the host reads or builds (64 megapixels, at most 65535
// on a side), so that width * height * 3 stays well inside memory.
inline constexpr int64_t kPicturePixelLimit = int64_t{1} << 26;
inline constexpr int64_t kPictureSideLimit = 65535;

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 3 RGB
    std::vector<uint8_t> pixels;  // width * height * channels bytes, row-major

    Image() = default;
    Image(int w, int h, int c)
        : width(w), height(h), channels(c),
          pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(c), 255) {}

    size_t RowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(channels); }
    uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
    const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
    bool Empty() const { return width <= 0 || height <= 0; }
};

// Reads a PNG (8-bit grey, RGB, RGBA, palette; alpha is laid over white) or a
// binary PGM/PPM. Grey files stay grey. On failure returns false and sets
// `error` to what is wrong with the file.
bool ReadImage(const std::string& path, Image& image, std::string& error);
bool ReadPng(const std::string& path, Image& image, std::string& error);
bool ReadPnm(const std::vector<uint8_t>& bytes, Image& image, std::string& error);

struct PngRows;
class DirectPng;
class StreamPng;

// How a PictureReader decodes a PNG: with the host's own decoders where they
// take the file (8-bit grey or RGB, or a palette, not interlaced, nothing
// to transform; libpng for the rest), the one that suits the threads it may
// use; or with libpng always; or with one of the host's decoders (libpng
// where it does not take the file): the whole-picture one, or the one that
// streams a few rows ahead of the reader.
enum class PngDecoder { kFastest, kLibpng, kWholePicture, kStreaming };
struct PictureReadOptions {
    PngDecoder decoder = PngDecoder::kFastest;
    int threads = 0;  // the host decoder's threads; 0 sized to the processors and the picture
};

// A picture read a row at a time, top to bottom, with the checks and the
// pixels of ReadImage: a PNG's rows are decoded as they are asked for (an
// interlaced PNG, and a PGM/PPM, are read whole when opened). A PNG the
// host's own decoder takes is decoded from the time it is opened, on
// threads of its own, and its rows are handed out as they become ready.
class PictureReader {
public:
    PictureReader();
    ~PictureReader();
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    bool Open(const std::string& path, std::string& error, const PictureReadOptions& options = {});
    int Width() const;
    int Height() const;
    int Channels() const;  // 1 grey, 3 RGB
    size_t RowBytes() const { return static_cast<size_t>(Width()) * static_cast<size_t>(Channels()); }
    // The resolution across that a PNG's pHYs chunk gives; 0 when it gives none.
    int PixelsPerInch() const { return pixelsPerInch_; }
    // The next row into `row` (RowBytes() bytes); false with `error` when the file is damaged.
    bool NextRow(uint8_t* row, std::string& error);
    // Whether the host's own decoder decodes the picture (libpng otherwise).
    // Both decode on threads of their own, NextRow waiting for its row.
    bool DecodesDirectly() const { return direct_ != nullptr || stream_ != nullptr; }

private:
    std::unique_ptr<struct PngRows> png_;  // the PNG being decoded row by row by libpng
    std::unique_ptr<DirectPng> direct_;  // or by the host's whole-picture decoder
    std::unique_ptr<StreamPng> stream_;  // or by its streaming one
    Image whole_;  // a picture read whole
    int width_ = 0, height_ = 0, channels_ = 0;
    int next_ = 0;
    int pixelsPerInch_ = 0;
    std::string path_;
    // Takes the picture's size and resolution from the host decoder that took it.
    template <typename Decoder>
    void TakeHeaderOf(const Decoder& decoder);
};

// Encodes an image as PNG in memory.
bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string& error);
// Writes a PNG through a temporary file beside `path`, renamed on success.
bool WritePng(const std::string& path, const Image& image, std::string& error);

}  // namespace vxhost
