/*
 * Turns a PNG or JPEG job document into a block of 8-bit grey or sRGB pixels and gives it to PAPPL
 * to place on the page. PAPPL calls FilterPng or FilterJpeg by MIME type, and both go through
 * PrintPicture with their own reader function. The reader checks the size limits before it
 * allocates, then fills a Picture; a false result means the reason is already on the job.
 * PrintPicture then builds the print options, may switch them to colour, and runs the image filter
 * while the pixels are still in scope.
 */
#include "image_filter.h"

// jpeglib.h needs FILE and size_t first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "page_overrides.h"
#include "printer_job.h"

namespace vxprinter {

namespace {

// Filled by one of the two readers and owned by PrintPicture. A reader that fails may leave it
// partly filled, so its content counts only after a true result.
struct Picture {
    int width = 0, height = 0, depth = 0;  // depth: bytes per pixel, 1 grey or 3 sRGB
    int ppi = 0;                           // 0 when the file does not say
    std::vector<unsigned char> pixels;
};

// Puts the reason in the log and on the job, but does not stop anything: the caller must still
// return false. The text is passed through "%s" because it may carry library messages, in which a
// percent sign would otherwise be read as a format.
void Refuse(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
}

// The size limits of the system, checked before any allocation.
bool WithinLimits(pappl_job_t* job, long width, long height, int depth) {
    int maxWidth = 0, maxHeight = 0;
    const size_t maxSize =
        papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)), &maxWidth, &maxHeight);
    // The order of the tests matters. Sides below 1 or above the limits are rejected first, so the
    // casts to size_t see positive numbers and the product is only formed from bounded sides. The
    // product is in bytes: 4000 x 3000 at depth 3 is 36,000,000.
    if (width < 1 || height < 1 || width > maxWidth || height > maxHeight ||
        static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(depth) > maxSize) {
        Refuse(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
               "the picture of " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels is too large to print");
        return false;
    }
    return true;
}

// Closes the JPEG stream on every way out of ReadJpegPicture. unique_ptr does not call it for a
// null pointer, so a failed fopen needs no test here.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// PNG: through the host's reader, with its limits on what a small file may
// make the reader allocate; 8-bit grey or sRGB, alpha laid over white.
bool ReadPngPicture(pappl_job_t* job, const char* filename, Picture& out) {
    vxhost::PictureReader reader;
    std::string error;
    if (!reader.Open(filename, error)) {
        Refuse(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the PNG file cannot be read: " + error);
        return false;
    }
    if (!WithinLimits(job, reader.Width(), reader.Height(), reader.Channels())) return false;
    out.width = reader.Width();
    out.height = reader.Height();
    out.depth = reader.Channels();
    out.ppi = reader.PixelsPerInch();
    // Sized from the reader's own row length, the same step used below to find where row y starts,
    // so the two must stay in agreement.
    out.pixels.assign(reader.RowBytes() * static_cast<size_t>(out.height), 255);
    for (int y = 0; y < out.height; ++y)
        if (!reader.NextRow(out.pixels.data() + static_cast<size_t>(y) * reader.RowBytes(), error)) {
            Refuse(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the PNG file cannot be read: " + error);
            return false;
        }
    return true;
}

// JPEG: grey or sRGB; CMYK pictures are refused.
struct JpegError {
    // Must stay the first member: libjpeg only holds a pointer to mgr, and JpegFail casts that
    // pointer back to the whole struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's standard error_exit, which ends the process. It may not return to the
// library, so it saves the text and jumps back to the setjmp in ReadJpegPicture.
void JpegFail(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

bool ReadJpegPicture(pappl_job_t* job, const char* filename, Picture& out) {
    File f(std::fopen(filename, "rb"));
    if (!f) {
        Refuse(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "cannot open the job's document");
        return false;
    }
    // Zeroed so that the failure branch can call jpeg_destroy_decompress even if the error comes
    // before the decoder has set up its memory.
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegFail;
    // Gives 0 on the first pass and 1 when JpegFail jumps here. It has to come before the first
    // libjpeg call that can fail, and f is declared above it so that this return still closes the
    // file.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        Refuse(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, std::string("the JPEG file cannot be read: ") + error.message);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f.get());
    jpeg_read_header(&info, TRUE);
    // Past this point there are one or three components, which the depth and the row arithmetic
    // below rely on.
    if (info.num_components != 1 && info.num_components != 3) {
        jpeg_destroy_decompress(&info);
        Refuse(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "CMYK JPEG pictures are not printed");
        return false;
    }
    const int depth = info.num_components == 1 ? 1 : 3;
    // Must be set after the header is read, which picks a default, and before decompression
    // starts. libjpeg then converts the file's own encoding, such as YCbCr, while it decodes.
    info.out_color_space = depth == 1 ? JCS_GRAYSCALE : JCS_RGB;
    if (!WithinLimits(job, static_cast<long>(info.image_width), static_cast<long>(info.image_height), depth)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.depth = depth;
    // Unit 1 is dots per inch, unit 2 dots per centimetre, and anything else gives 0. For example,
    // 118 per centimetre becomes 118 * 254 / 100 = 299, rounded down. Only the horizontal density
    // is used.
    out.ppi = info.density_unit == 1 ? info.X_density : info.density_unit == 2 ? info.X_density * 254 / 100 : 0;
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * static_cast<size_t>(depth), 255);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the target row is worked out anew
        // before each call.
        JSAMPROW row = out.pixels.data() + static_cast<size_t>(info.output_scanline) *
                                               static_cast<size_t>(out.width) * static_cast<size_t>(depth);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Lines of 8-bit sRGB in place of the grey PAPPL chose for the job's mode.
void PrintInColour(pappl_pr_options_t& options) {
    cups_page_header2_t& h = options.header;
    options.print_color_mode = PAPPL_COLOR_MODE_COLOR;
    h.cupsColorSpace = CUPS_CSPACE_SRGB;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsNumColors = 3;
    h.cupsBytesPerLine = h.cupsWidth * 3;
}

bool PrintPicture(pappl_job_t* job, pappl_device_t* device, bool (*read)(pappl_job_t*, const char*, Picture&),
                  bool smoothing) {
    // Taken before the document is looked up and kept until the function returns, so it covers
    // decoding and printing alike.
    const PrinterHold hold(job);
    if (!hold.Held()) return false;
    const char* filename = papplJobGetFilename(job);
    if (filename == nullptr || papplJobIsCanceled(job)) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "the job has no document any more (cancelled)");
        return false;
    }
    Picture picture;
    if (!read(job, filename, picture)) return false;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "picture of %d x %d pixels, %s, %d pixels per inch", picture.width,
                picture.height, picture.depth == 3 ? "colour" : "grey", picture.ppi);
    // One page, with the colour flag set only for three-byte pixels. From here on the options
    // belong to this function and are deleted after the filter has run.
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, picture.depth == 3);
    if (options == nullptr) return false;
    // A colour picture whose page an override asks to print in colour (or
    // auto) is handed to the driver in colour, whatever the job's own mode.
    PageOverrides overrides;
    std::string error;
    // Overrides are looked up only for a colour picture whose options are not already in colour.
    // The picture is the job's single page, hence page 1 below.
    if (picture.depth == 3 && options->print_color_mode != PAPPL_COLOR_MODE_COLOR &&
        OverridesOf(job, overrides, error)) {
        const std::optional<pappl_color_mode_t> mode = overrides.ColorMode(1);
        if (mode && *mode != PAPPL_COLOR_MODE_MONOCHROME) PrintInColour(*options);
    }
    const bool ok = papplJobFilterImage(job, device, options, picture.pixels.data(), picture.width, picture.height,
                                        picture.depth, picture.ppi, smoothing);
    papplJobDeletePrintOptions(options);
    return ok;
}

bool FilterPng(pappl_job_t* job, pappl_device_t* device, void* /*data*/) {
    // The last argument turns smoothing off for PNG; JPEG pictures are scaled with it on.
    return PrintPicture(job, device, ReadPngPicture, false);
}

bool FilterJpeg(pappl_job_t* job, pappl_device_t* device, void* /*data*/) {
    return PrintPicture(job, device, ReadJpegPicture, true);
}

}  // namespace

void AddImageFilters(pappl_system_t* system, const char* printerFormat) {
    papplSystemAddMIMEFilter(system, "image/png", printerFormat, FilterPng, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", printerFormat, FilterJpeg, nullptr);
}

}  // namespace vxprinter
