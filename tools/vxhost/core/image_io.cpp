// PNG through libpng, whole or a row at a time, and binary PGM/PPM.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "atomic_file.h"
#include "image.h"
#include "png_direct.h"
#include "png_limits.h"
#include "png_stream_decode.h"
#include "thread_pool.h"

namespace vxhost {

// What libpng said when it gave up.
struct PngFailure {
    char message[200];
};

namespace {

bool SizeAllowed(int64_t w, int64_t h) { return PictureSizeAllowed(w, h); }
// The largest PGM/PPM file: the largest picture at two bytes a sample, and a header.
constexpr uint64_t kMaxPnmBytes = uint64_t{kPicturePixelLimit} * 3 * 2 + 65536;


[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The shape of the rows libpng hands out once it is set up.
struct PngLayout {
    int width = 0, height = 0, channels = 0;
    int passes = 1;  // more than one: interlaced, rows are whole only after the last pass
    int pixelsPerInch = 0;  // across, from pHYs; 0 when the file does not say
};

png_structp CreatePngReader(PngFailure& failure, png_infop& info) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
    info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        if (png != nullptr) png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return nullptr;
    }
    return png;
}

// The one set-up of libpng for the host's pictures: its limits, the header,
// and the transformations to 8-bit grey or RGB. Runs under the caller's
// setjmp; false with `failure` set when the picture is refused.
bool SetUpPng(png_structp png, png_infop info, std::FILE* file, uint64_t fileSize, PngLayout& layout,
              PngFailure& failure) {
    png_set_user_limits(png, static_cast<png_uint_32>(kPictureSideLimit), static_cast<png_uint_32>(kPictureSideLimit));
    png_set_chunk_malloc_max(png, kPngChunkMallocMax);
    png_set_chunk_cache_max(png, kPngChunkCacheMax);
    // Chunks that do not change the pixels are skipped unread: libpng would
    // allocate a text chunk's whole claimed length before giving up on it.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedPngChunks, kSkippedPngChunkCount);
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!SizeAllowed(w, h)) {
        std::snprintf(failure.message, sizeof failure.message, "picture too large (%u x %u)", w, h);
        return false;
    }
    // The transformations of libpng's simplified reader for 8-bit grey or RGB
    // output: 16-bit samples are linear unless the file says otherwise, 8-bit
    // ones sRGB; alpha is laid over white in linear light; the output is sRGB.
    const int type = png_get_color_type(png, info);
    const bool colour = (type & PNG_COLOR_MASK_COLOR) != 0;
    const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool sixteen = png_get_bit_depth(png, info) == 16;
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, sixteen ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (!colour && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparent) png_set_tRNS_to_alpha(png);
    if ((type & PNG_COLOR_MASK_ALPHA) != 0 || transparent) {
        png_color_16 white{};
        white.red = white.green = white.blue = white.gray = 255;
        png_set_background_fixed(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, PNG_FP_1);
    }
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_scale_16(png);
    layout.passes = png_set_interlace_handling(png);
    // The stored rows (a filter byte each) must fit what the file can hold.
    const uint64_t storedBytes = uint64_t{h} * (uint64_t{png_get_rowbytes(png, info)} + 1);
    png_read_update_info(png, info);
    const int channels = colour ? 3 : 1;
    if (png_get_channels(png, info) != channels || png_get_rowbytes(png, info) != size_t{w} * size_t(channels)) {
        std::snprintf(failure.message, sizeof failure.message, "unsupported sample layout");
        return false;
    }
    if (storedBytes / kDeflateMaxRatio > fileSize) {
        std::snprintf(failure.message, sizeof failure.message, "a file of %llu bytes cannot hold a picture of %u x %u",
                      static_cast<unsigned long long>(fileSize), w, h);
        return false;
    }
    layout.width = static_cast<int>(w);
    layout.height = static_cast<int>(h);
    layout.channels = channels;
    layout.pixelsPerInch = static_cast<int>(png_get_x_pixels_per_inch(png, info));
    return true;
}

// Decodes into `out`, allocated here once the header passed the limits. No
// object with a destructor is made between setjmp and the return, so a
// longjmp out of libpng skips nothing.
bool DecodePng(std::FILE* file, uint64_t fileSize, Image& out, std::vector<png_bytep>& rows, PngFailure& failure) {
    png_infop info = nullptr;
    png_structp png = CreatePngReader(failure, info);
    if (png == nullptr) return false;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PngLayout layout;
    if (!SetUpPng(png, info, file, fileSize, layout, failure)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    out.width = layout.width;
    out.height = layout.height;
    out.channels = layout.channels;
    out.pixels.assign(out.RowBytes() * static_cast<size_t>(out.height), 0);
    rows.resize(static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y) rows[static_cast<size_t>(y)] = out.Row(y);
    png_read_image(png, rows.data());
    // The chunks after the picture data are not needed and not read.
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// libpng's words for a file that ends before its data, said plainly.
std::string PngFailureText(const std::string& path, const PngFailure& failure) {
    const bool cutShort = std::strcmp(failure.message, "Read Error") == 0;
    return path + ": not a readable PNG file: " + (cutShort ? "the file ends early" : failure.message);
}

// Opens a picture file for reading; answers its descriptor and size, and
// whether it starts as a PNG or a PGM/PPM does.
enum class PictureKind { kPng, kPnm, kOther };
int OpenPicture(const std::string& path, uint64_t& size, PictureKind& kind, std::string& error) {
    const int fd = OpenInputFile(path, size, error);
    if (fd < 0) return -1;
    uint8_t magic[8] = {};
    ssize_t got = 0;
    do got = pread(fd, magic, sizeof magic, 0);
    while (got < 0 && errno == EINTR);
    kind = got == 8 && png_sig_cmp(magic, 0, 8) == 0                               ? PictureKind::kPng
           : got >= 2 && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6') ? PictureKind::kPnm
                                                                                  : PictureKind::kOther;
    return fd;
}

}  // namespace

// A PNG decoded a row at a time. Every call into libpng sets its own setjmp.
struct PngRows {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngFailure failure{};
    PngRows() = default;
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;
    ~PngRows() {
        if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

namespace {

bool SetUpRows(PngRows& p, uint64_t size, PngLayout& layout) {
    if (setjmp(png_jmpbuf(p.png))) return false;
    return SetUpPng(p.png, p.info, p.file, size, layout, p.failure);
}

bool ReadWhole(PngRows& p, Image& image, std::vector<png_bytep>& rows) {
    rows.resize(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) rows[static_cast<size_t>(y)] = image.Row(y);
    if (setjmp(png_jmpbuf(p.png))) return false;
    png_read_image(p.png, rows.data());
    return true;
}

bool ReadRow(PngRows& p, uint8_t* row) {
    if (setjmp(png_jmpbuf(p.png))) return false;
    png_read_row(p.png, row, nullptr);
    return true;
}

}  // namespace

template <typename Decoder>
void PictureReader::TakeHeaderOf(const Decoder& decoder) {
    width_ = decoder.Width();
    height_ = decoder.Height();
    channels_ = decoder.Channels();
    pixelsPerInch_ = decoder.PixelsPerInch();
}

PictureReader::PictureReader() = default;
PictureReader::~PictureReader() = default;

bool PictureReader::Open(const std::string& path, std::string& error, const PictureReadOptions& options) {
    path_ = path;
    png_.reset();
    direct_.reset();
    stream_.reset();
    whole_ = Image();
    next_ = 0;
    pixelsPerInch_ = 0;
    uint64_t size = 0;
    PictureKind kind = PictureKind::kOther;
    const int fd = OpenPicture(path, size, kind, error);
    if (fd < 0) return false;
    if (kind != PictureKind::kPng) {
        close(fd);
        return ReadImage(path, whole_, error);  // a PGM/PPM is read whole; anything else is refused there
    }
    // On few threads the streaming decoder, which inflates on one thread a
    // few rows ahead and unfilters on the reading one; on more the whole-picture one, which
    // inflates on all of them. Either tries the other where it does not take the file.
    const bool streamFirst = options.decoder == PngDecoder::kStreaming ||
                             (options.decoder == PngDecoder::kFastest && ThreadsFor(options.threads) <= kStreamPngMostThreads);
    for (int attempt = 0; attempt < 2 && options.decoder != PngDecoder::kLibpng; ++attempt) {
        const bool streaming = streamFirst == (attempt == 0);
        if (options.decoder != PngDecoder::kFastest && streaming != (options.decoder == PngDecoder::kStreaming)) continue;
        if (streaming) {
            auto stream = std::make_unique<StreamPng>();
            if (stream->Open(fd, size)) {  // the file is the decoder's now
                TakeHeaderOf(*stream);
                stream_ = std::move(stream);
                return true;
            }
            continue;
        }
        auto direct = std::make_unique<DirectPng>();
        if (direct->Open(fd, size, options.threads)) {
            close(fd);
            TakeHeaderOf(*direct);
            direct_ = std::move(direct);
            return true;
        }
    }
    auto png = std::make_unique<PngRows>();
    png->file = fdopen(fd, "rb");
    if (png->file == nullptr) {
        close(fd);
        error = path + ": cannot read";
        return false;
    }
    png->png = CreatePngReader(png->failure, png->info);
    if (png->png == nullptr) {
        error = PngFailureText(path, png->failure);
        return false;
    }
    PngLayout layout;
    if (!SetUpRows(*png, size, layout)) {
        error = PngFailureText(path, png->failure);
        return false;
    }
    pixelsPerInch_ = layout.pixelsPerInch;
    if (layout.passes > 1) {  // interlaced: whole only after the last pass
        std::vector<png_bytep> rows;
        whole_ = Image(layout.width, layout.height, layout.channels);
        if (!ReadWhole(*png, whole_, rows)) {
            whole_ = Image();
            error = PngFailureText(path, png->failure);
            return false;
        }
        return true;
    }
    width_ = layout.width;
    height_ = layout.height;
    channels_ = layout.channels;
    png_ = std::move(png);
    return true;
}

int PictureReader::Width() const { return png_ != nullptr || direct_ != nullptr || stream_ != nullptr ? width_ : whole_.width; }
int PictureReader::Height() const { return png_ != nullptr || direct_ != nullptr || stream_ != nullptr ? height_ : whole_.height; }
int PictureReader::Channels() const { return png_ != nullptr || direct_ != nullptr || stream_ != nullptr ? channels_ : whole_.channels; }

bool PictureReader::NextRow(uint8_t* row, std::string& error) {
    if (next_ >= Height()) {
        error = path_ + ": no more rows";
        return false;
    }
    if (direct_ != nullptr || stream_ != nullptr) {
        std::string reason;
        if (!(direct_ != nullptr ? direct_->NextRow(row, reason) : stream_->NextRow(row, reason))) {
            error = path_ + ": not a readable PNG file: " + reason;
            return false;
        }
        ++next_;
        return true;
    }
    if (png_ == nullptr) {
        std::memcpy(row, whole_.Row(next_), whole_.RowBytes());
        ++next_;
        return true;
    }
    if (!ReadRow(*png_, row)) {
        error = PngFailureText(path_, png_->failure);
        return false;
    }
    ++next_;
    return true;
}


bool ReadPng(const std::string& path, Image& image, std::string& error) {
    uint64_t size = 0;
    const int fd = OpenInputFile(path, size, error);
    if (fd < 0) return false;
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        error = path + ": cannot read";
        return false;
    }
    Image decoded;
    std::vector<png_bytep> rows;
    PngFailure failure{};
    const bool read = DecodePng(file, size, decoded, rows, failure);
    std::fclose(file);
    if (!read) {
        error = PngFailureText(path, failure);
        return false;
    }
    image = std::move(decoded);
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
    // A header number: decimal digits, leading zeros allowed; more than nine
    // significant digits are a number no picture can have.
    bool tooLong = false;
    auto number = [&](int64_t& value) {
        skipSpace();
        value = 0;
        size_t digits = 0, significant = 0;
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
            if (value != 0 || bytes[pos] != '0') ++significant;
            if (significant > 9) {
                tooLong = true;
                return false;
            }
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
        error = tooLong ? "PGM/PPM header holds a number of more than nine digits" : "PGM/PPM header is incomplete";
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
        if (v > static_cast<uint32_t>(maxval)) {
            error = "PGM/PPM sample " + std::to_string(v) + " at byte " + std::to_string(pos + i * sampleBytes) +
                    " is above the maximum value " + std::to_string(maxval);
            return false;
        }
        out.pixels[i] = static_cast<uint8_t>((v * 255u + static_cast<uint32_t>(maxval) / 2) / static_cast<uint32_t>(maxval));
    }
    image = std::move(out);
    return true;
}

bool ReadImage(const std::string& path, Image& image, std::string& error) {
    uint64_t size = 0;
    const int fd = OpenInputFile(path, size, error);
    if (fd < 0) return false;
    uint8_t magic[8] = {};
    ssize_t got = 0;
    do got = read(fd, magic, sizeof magic);
    while (got < 0 && errno == EINTR);
    close(fd);
    if (got == 8 && png_sig_cmp(magic, 0, 8) == 0) return ReadPng(path, image, error);
    if (got >= 2 && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6')) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, bytes, error, kMaxPnmBytes)) return false;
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
