// vxhost decode IN.prn: lists a stream's commands and what each page holds.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "commands.h"
#include "image.h"
#include "preview.h"
#include "print_settings.h"
#include "stream_decode.h"

namespace vxhost {

namespace {

// Reads a whole stream file into memory, decodes it once, and prints from that one DecodedStream
// the command listing, the mode, the page report and, on request, a PNG preview. The listing comes
// before the check for a malformed stream, so what was framed can still be seen when decoding
// failed. The mode and page reports need a good stream, and the preview also needs pages without
// faults. Reports go to the stream chosen from the PNG's name, errors to the failure path, and the
// result of the last step becomes the exit code.
constexpr char kUsage[] =
    "Usage: vxhost decode [OPTIONS] IN.prn\n"
    "Lists the commands of a print stream by name with their parameters and byte offsets,\n"
    "and reports per page and per plane what the rebuilt raster holds.\n"
    "\n"
    "      --png FILE        render a page as a colour preview picture (PNG)\n"
    "      --page N          the page to render (default 1)\n"
    "      --preview-width N at most N pixels wide (default 1200; 0: full resolution)\n"
    "      --depth K,Y,M,C   bits per pixel of the planes (default: from the stream's print mode)\n"
    "  -q, --quiet           no command listing, only the page report\n"
    "  -h, --help            show this help\n"
    "\n"
    "A malformed stream is reported with the byte offset of the first bad byte (exit code 1).\n";

// Reads the depths in the order K,Y,M,C into depth[0] to depth[3]. For "1,2,4,1" the loop stores
// four items and returns true; for "1,2" it leaves at the missing comma with i at 2 and returns
// false. Items are stored as they are read, so after a failure depth may be partly overwritten and
// must not be used.
bool ParseDepths(const std::string& v, std::array<int32_t, 4>& depth) {
    int i = 0;
    size_t start = 0;
    while (i < 4) {
        const size_t end = v.find(',', start);
        // Without a further comma the item is the rest of the text. After a trailing comma start
        // equals the length, which substr accepts and answers with an empty item.
        const std::string item = v.substr(start, end == std::string::npos ? std::string::npos : end - start);
        long d = 0;
        if (!ParseInt(item, d) || (d != 1 && d != 2 && d != 4)) return false;
        depth[static_cast<size_t>(i++)] = static_cast<int32_t>(d);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return i == 4;
}

// What the command line asked for, filled in while the options are parsed. The page counts from 1,
// a previewWidth of 0 means full resolution, and an empty png means no preview. The depth values
// count only when depthGiven is set; otherwise the decoder gets no depths and takes them from the
// stream.
struct DecodeOptions {
    std::string path;
    std::string png;
    long page = 1, previewWidth = 1200;
    bool quiet = false, depthGiven = false;
    std::array<int32_t, 4> depth{1, 1, 1, 1};
};

// The command line; an exit code when it asks for help or is not usable.
std::optional<int> ParseDecodeOptions(int argc, char** argv, DecodeOptions& o) {
    enum { kPng = 1000, kPage, kPreviewWidth, kDepth };
    const option opts[] = {{"png", required_argument, nullptr, kPng},
                           {"page", required_argument, nullptr, kPage},
                           {"preview-width", required_argument, nullptr, kPreviewWidth},
                           {"depth", required_argument, nullptr, kDepth},
                           {"quiet", no_argument, nullptr, 'q'},
                           {nullptr, 0, nullptr, 0}};
    ParsedArgs args = ParseOptions(argc, argv, "q", opts, [&](int c, const std::string& v) -> std::string {
        switch (c) {
            case kPng: o.png = v; break;
            case kPage:
                // Page 0 is refused here because WritePreview subtracts 1 to get an index and
                // relies on the page being at least 1.
                if (!ParseInt(v, o.page) || o.page < 1) return "page '" + v + "' is not a page number";
                break;
            case kPreviewWidth:
                if (!ParseInt(v, o.previewWidth) || o.previewWidth < 0)
                    return "preview width '" + v + "' is not a width";
                break;
            case kDepth:
                if (!ParseDepths(v, o.depth)) return "depths '" + v + "' are not four of 1, 2, 4";
                o.depthGiven = true;
                break;
            case 'q': o.quiet = true; break;
            default: break;
        }
        return {};
    });
    if (args.error) return UsageError("decode", *args.error);
    // Help also returns an exit code, so the caller stops without asking for a stream file; the
    // empty optional at the end is the sign to go on.
    if (args.help) return PrintHelp(kDecodeCommand);
    if (args.positional.size() != 1) return UsageError("decode", "expects one stream file");
    o.path = args.positional[0];
    return std::nullopt;
}

// The database's commands merged with the decoder's description of outmod's.
void PrintCommands(std::FILE* out, const DecodedStream& decoded) {
    const FramedStream& framed = decoded.framed;
    const vxdecode::DecodeResult& result = decoded.result;
    // The merge walks both lists once. next never moves back, so both must be in ascending order
    // of file offset.
    size_t next = 0;
    for (const FramedCommand& c : framed.commands) {
        if (c.fromOutput) {
            // Decoder commands that lie before this one have no partner in the framed list and are
            // passed over. With next at offset 40 and c at 64, next advances until its offset is
            // 64 or more; only an exact match is printed with the decoder's text, and otherwise
            // the plain line at the end of the loop is used.
            while (next < result.commands.size() && framed.FileOffset(result.commands[next].offset) < c.offset)
                ++next;
            if (next < result.commands.size() && framed.FileOffset(result.commands[next].offset) == c.offset) {
                // The decoder's line starts with its own offset into outmod's bytes; the file offset replaces it.
                const std::string line = vxdecode::DescribeCommand(result.commands[next]);
                // Three searches skip the leading blanks, the digits of the offset and the blanks
                // after them. In "  128  Name" they stop at 2, 5 and 7, so the text printed starts
                // at "Name". If nothing is left after the offset, the whole line is printed
                // instead.
                size_t text = line.find_first_not_of(' ');
                if (text != std::string::npos) text = line.find_first_not_of("0123456789", text);
                if (text != std::string::npos) text = line.find_first_not_of(' ', text);
                std::fprintf(out, "%08zx  %s\n", c.offset,
                             text == std::string::npos ? line.c_str() : line.c_str() + text);
                continue;
            }
        }
        std::fprintf(out, "%08zx  %s%s%s\n", c.offset, c.name.c_str(), c.params.empty() ? "" : ": ", c.params.c_str());
    }
}

// The print mode, the plane formats and the band layout.
void PrintMode(std::FILE* out, const DecodedStream& decoded) {
    const StreamMode& mode = decoded.mode;
    const auto& formats = decoded.formats;
    const vxdecode::DecodeResult& result = decoded.result;
    if (decoded.modeKnown)
        std::fprintf(out, "print mode: media %s, quality %d, %s; planes", MediaName(mode.media).c_str(), mode.quality,
                     mode.monochrome ? "monochrome" : "colour");
    else
        std::fprintf(out, "print mode: not found in the database; planes");
    // The planes are printed whether or not the mode was found, since the formats are kept apart
    // from it. The type is added only when it is not 0. The temporary string behind c_str() lives
    // until the end of the whole fprintf call, so the pointer stays valid.
    for (int p = 0; p < kPlaneCount; ++p)
        std::fprintf(out, " %c %d-bit%s", kPlaneLetters[static_cast<size_t>(p)], formats[static_cast<size_t>(p)].depth,
                     formats[static_cast<size_t>(p)].conversionType != 0
                         ? (" type " + std::to_string(formats[static_cast<size_t>(p)].conversionType)).c_str()
                         : "");
    std::fprintf(out, "\nlayout: %d lines per band, %d band slot%s, %s mode\n", result.layout.linesPerBand,
                 result.layout.bandSlots, result.layout.bandSlots == 1 ? "" : "s",
                 result.layout.continuous ? "continuous" : "normal");
}

// Per page and per plane, the lines and pixels with ink.
void PrintPages(std::FILE* out, const vxdecode::DecodeResult& result) {
    for (size_t pg = 0; pg < result.pages.size(); ++pg) {
        std::fprintf(out, "page %zu: %d raster lines with ink\n", pg + 1, result.RowCount(pg));
        for (int p = 0; p < kPlaneCount; ++p) {
            const vxdecode::PlaneSummary s = result.Summary(pg, p);
            std::fprintf(out, "  plane %c: %lld lines with ink", kPlaneLetters[static_cast<size_t>(p)],
                         static_cast<long long>(s.rowsWithInk));
            // The row range and the pixel count are printed only for a plane with ink, as an empty
            // plane has no first or last row to name.
            if (s.rowsWithInk > 0)
                std::fprintf(out, " (rows %d-%d), %lld pixels with ink", s.firstInkRow, s.lastInkRow,
                             static_cast<long long>(s.inkPixels));
            std::fprintf(out, "\n");
        }
    }
}

// The chosen page as a preview picture, at most kPicturePixelLimit pixels.
int WritePreview(std::FILE* out, const DecodedStream& decoded, const DecodeOptions& o) {
    const vxdecode::DecodeResult& result = decoded.result;
    const long page = o.page;
    // The page must be checked against the page count before page - 1 is used as an index below.
    if (static_cast<size_t>(page) > result.pages.size())
        return Fail("decode", o.path + ": has " + std::to_string(result.pages.size()) + " page(s), not " +
                                  std::to_string(page));
    // The size of the picture is worked out from the dimensions alone, so that one over the limit
    // is refused before its raster is built.
    const int64_t width = decoded.RasterWidth(), rows = decoded.RasterRows(static_cast<size_t>(page - 1));
    const int64_t reduce = PreviewReduction(static_cast<int>(width), static_cast<int>(o.previewWidth));
    // Both divisions round up, so a partial block at the edge still gets a pixel: a width of 2500
    // reduced by 3 gives (2500 + 2) / 3 = 834, not 833. The reduction divides here and so must be
    // at least 1. The 64-bit type keeps the product below from overflowing an int.
    const int64_t previewW = (width + reduce - 1) / reduce, previewH = (rows + reduce - 1) / reduce;
    if (previewW * previewH > kPicturePixelLimit)
        return Fail("decode", o.path + ": a preview of page " + std::to_string(page) + " would be " +
                                  std::to_string(previewW) + " x " + std::to_string(previewH) +
                                  " pixels, more than " + std::to_string(kPicturePixelLimit >> 20) +
                                  " megapixels; give a smaller --preview-width");
    const PageRaster raster = decoded.Raster(static_cast<size_t>(page - 1));
    const Image preview = RenderPreview(raster, PreviewReduction(raster.widthPixels, static_cast<int>(o.previewWidth)));
    std::string error;
    if (!WritePng(o.png, preview, error)) return Fail("decode", error);
    std::fprintf(out, "preview of page %ld: %s (%d x %d)\n", page, o.png.c_str(), preview.width, preview.height);
    return kExitOk;
}

int Run(int argc, char** argv) {
    DecodeOptions o;
    if (const std::optional<int> exit = ParseDecodeOptions(argc, argv, o)) return *exit;
    // With the preview on standard output, the listing and report go to standard error.
    std::FILE* out = ReportStream(o.png);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(o.path, bytes, error)) return Fail("decode", error);

    // Depths are handed over only when --depth was given, so the defaults in DecodeOptions never
    // override those of the stream.
    const DecodedStream decoded = DecodeHostStream(bytes, o.depthGiven ? std::optional(o.depth) : std::nullopt);
    if (!o.quiet) PrintCommands(out, decoded);
    // This must come before the mode and page reports, which take the decoded result as complete.
    if (!decoded.ok()) {
        std::fprintf(stderr, "vxhost decode: %s: malformed stream at byte offset %zu: %s\n", o.path.c_str(),
                     decoded.ErrorOffset(), decoded.ErrorText().c_str());
        return kExitFailure;
    }
    PrintMode(out, decoded);
    PrintPages(out, decoded.result);

    // A page the stream cannot hold is reported, and never rebuilt.
    for (size_t pg = 0; pg < decoded.result.pages.size(); ++pg) {
        // The loop covers all pages, not just the one chosen by --page, and runs without --png
        // too. A fault on page 3 therefore fails the command even when page 1 was to be rendered.
        const std::string fault = decoded.PageFault(pg);
        if (!fault.empty()) return Fail("decode", o.path + ": " + fault + "; not rendered");
    }
    return o.png.empty() ? kExitOk : WritePreview(out, decoded, o);
}

}  // namespace

const CommandInfo kDecodeCommand = {"decode", "list a print stream's commands and render a page preview", kUsage, Run};

}  // namespace vxhost
