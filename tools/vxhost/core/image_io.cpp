// PNG through libpng's simplified interface, and binary PGM/PPM.
#include <png.h>

#include <cstring>

#include "atomic_file.h"
#include "image.h"

namespace vxhost {

namespace {

// Largest picture the host accepts: keeps width * height * 3 well inside memory.
constexpr int64_t kMaxPixels = int64_t{1} << 26;

bool SizeAllowed(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= 65535 && h <= 65535 && w * h <= kMaxPixels; }

}  // namespace

bool ReadPng(const std::string& path, Image& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        error = path + ": not a readable PNG file: " + png.message;
        return false;
    }
    if (!SizeAllowed(png.width, png.height)) {
        png_image_free(&png);
        error = path + ": picture too large (" + std::to_string(png.width) + " x " + std::to_string(png.height) + ")";
        return false;
    }
    const bool colour = (png.format & PNG_FORMAT_FLAG_COLORMAP) != 0 || (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
    png.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    Image out(static_cast<int>(png.width), static_cast<int>(png.height), colour ? 3 : 1);
    png_color background{255, 255, 255};
    if (png_image_finish_read(&png, &background, out.pixels.data(), 0, nullptr) == 0) {
        error = path + ": damaged PNG file: " + png.message;
        png_image_free(&png);
        return false;
    }
    image = std::move(out);
    return true;
}

bool ReadPnm(const std::vector<uint8_t>& bytes, Image& image, std::string& error) {
    size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (bytes[pos] == ' ' || bytes[pos] == '\t' || bytes[pos] == '\n' || bytes[pos] == '\r') {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&](int64_t& value) {
        skipSpace();
        value = 0;
        size_t digits = 0;
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9' && digits < 9) {
            value = value * 10 + (bytes[pos] - '0');
            ++pos;
            ++digits;
        }
        return digits > 0;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) {
        error = "not a binary PGM or PPM file";
        return false;
    }
    const int channels = bytes[1] == '6' ? 3 : 1;
    pos = 2;
    int64_t w = 0, h = 0, maxval = 0;
    if (!number(w) || !number(h) || !number(maxval)) {
        error = "PGM/PPM header is incomplete";
        return false;
    }
    if (!SizeAllowed(w, h)) {
        error = "PGM/PPM picture size " + std::to_string(w) + " x " + std::to_string(h) + " is not supported";
        return false;
    }
    if (maxval < 1 || maxval > 65535) {
        error = "PGM/PPM maximum value " + std::to_string(maxval) + " is out of range";
        return false;
    }
    if (pos >= bytes.size()) {
        error = "PGM/PPM pixel data is missing";
        return false;
    }
    ++pos;  // the single white-space byte after the maximum value
    const size_t sampleBytes = maxval > 255 ? 2 : 1;
    const size_t samples = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels);
    if (bytes.size() - pos < samples * sampleBytes) {
        error = "PGM/PPM pixel data is truncated";
        return false;
    }
    Image out(static_cast<int>(w), static_cast<int>(h), channels);
    for (size_t i = 0; i < samples; ++i) {
        uint32_t v = bytes[pos + i * sampleBytes];
        if (sampleBytes == 2) v = (v << 8) | bytes[pos + i * 2 + 1];
        out.pixels[i] = static_cast<uint8_t>((v * 255u + static_cast<uint32_t>(maxval) / 2) / static_cast<uint32_t>(maxval));
    }
    image = std::move(out);
    return true;
}

bool ReadImage(const std::string& path, Image& image, std::string& error) {
    std::vector<uint8_t> head;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t magic[8] = {};
    const size_t got = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    if (got == 8 && png_sig_cmp(magic, 0, 8) == 0) return ReadPng(path, image, error);
    if (got >= 2 && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6')) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, bytes, error)) return false;
        if (!ReadPnm(bytes, image, error)) {
            error = path + ": " + error;
            return false;
        }
        return true;
    }
    error = path + ": not a PNG, PGM or PPM file";
    return false;
}

bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string& error) {
    if (image.Empty() || (image.channels != 1 && image.channels != 3)) {
        error = "nothing to encode";
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = image.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr) == 0) {
        error = std::string("PNG encoding failed: ") + png.message;
        return false;
    }
    out.resize(size);
    if (png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr) == 0) {
        error = std::string("PNG encoding failed: ") + png.message;
        return false;
    }
    out.resize(size);
    return true;
}

bool WritePng(const std::string& path, const Image& image, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!EncodePng(image, bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    return WriteFileAtomically(path, bytes, error);
}

}  // namespace vxhost
