// DecodeStream: checks the options, parses the framing, settles the stream's
// layout (lines per band, page mode, colour delay) from the options and the
// stream, and rebuilds the pages.
#include "stream_decoder.h"

#include <algorithm>
#include <new>

#include "command_parser.h"
#include "page_assembler.h"

namespace vxdecode {
namespace {

bool ValidLinesPerBand(int32_t n) { return n == 1 || n == 8 || n == 16; }

std::optional<DecodeError> CheckOptions(const DecodeOptions& o) {
    auto bad = [](const std::string& what) { return MakeError(ErrorCode::BadOption, 0, what); };
    if (o.linesPerBand != 0 && !ValidLinesPerBand(o.linesPerBand)) return bad("lines per band must be 1, 8 or 16");
    if (o.bandSlots < 0 || o.bandSlots > 255) return bad("band slots must be 1..255 (0 infers them)");
    if (o.continuous < -1 || o.continuous > 1) return bad("continuous must be -1, 0 or 1");
    for (size_t p = 0; p < 4; ++p) {
        if (o.depth[p] != 1 && o.depth[p] != 2 && o.depth[p] != 4) return bad("depths must be 1, 2 or 4 bits per pixel");
        if (o.widthPixels[p] < 0 || o.widthPixels[p] > 1 << 20) return bad("widths must be 0..1048576 pixels");
    }
    for (int32_t lines : o.pageLines) {
        if (lines < 1) return bad("page lengths must be positive");
    }
    if (!std::is_sorted(o.pageStarts.begin(), o.pageStarts.end())) return bad("page starts must be in stream order");
    return std::nullopt;
}

// Lines per band and page mode come from the first job header (and must agree with the options);
// the colour delay is read from the stream where it shows: in continuous mode only a delayed
// stream ends with a form feed. A normal-mode stream does not show its delay; without the option
// it is taken as none.
std::optional<DecodeError> SettleLayout(const std::vector<Command>& commands, const DecodeOptions& o,
                                        StreamLayout& layout) {
    layout.depth = o.depth;
    const auto header = std::find_if(commands.begin(), commands.end(),
                                     [](const Command& c) { return c.kind == CommandKind::JobHeader; });
    layout.linesPerBand = o.linesPerBand;
    if (header != commands.end()) {
        if (o.linesPerBand != 0 && header->value != o.linesPerBand)
            return MakeError(ErrorCode::LayoutMismatch, header->offset + 11,
                             "job header names " + std::to_string(header->value) + " lines per band, expected " +
                                 std::to_string(o.linesPerBand));
        layout.linesPerBand = header->value;
        layout.linesPerBandInferred = o.linesPerBand == 0;
    }
    if (layout.linesPerBand == 0) layout.linesPerBand = 16;  // a stream without a header decodes no band

    // Continuous pages always use 8 lines per band; normal pages 1 or 16.
    const bool eight = layout.linesPerBand == 8;
    if (o.continuous >= 0 && header != commands.end() && (o.continuous == 1) != eight)
        return MakeError(ErrorCode::LayoutMismatch, header->offset + 11,
                         std::string(o.continuous == 1 ? "continuous" : "normal") + " mode does not use " +
                             std::to_string(layout.linesPerBand) + " lines per band");
    layout.continuous = o.continuous >= 0 ? o.continuous == 1 : eight;
    layout.continuousInferred = o.continuous < 0;

    const auto formFeed = std::find_if(commands.begin(), commands.end(),
                                       [](const Command& c) { return c.kind == CommandKind::FormFeed; });
    const bool hasFormFeed = formFeed != commands.end();
    if (hasFormFeed && !layout.continuous)
        return MakeError(ErrorCode::UnexpectedFormFeed, formFeed->offset, "form feed in a normal-mode stream");
    if (o.bandSlots != 0) {
        layout.bandSlots = o.bandSlots;
        if (hasFormFeed && o.bandSlots == 1)
            return MakeError(ErrorCode::UnexpectedFormFeed, formFeed->offset,
                             "form feed in a continuous stream without colour delay");
    } else {
        layout.bandSlots = layout.continuous && hasFormFeed ? 21 : 1;
        layout.bandSlotsInferred = true;
    }
    return std::nullopt;
}

void SettleRowBytes(const DecodeOptions& o, const std::vector<Page>& pages, StreamLayout& layout) {
    for (size_t p = 0; p < 4; ++p) {
        if (o.widthPixels[p] > 0) {
            layout.rowBytes[p] = (static_cast<size_t>(o.widthPixels[p]) * static_cast<size_t>(o.depth[p]) + 7) / 8;
            continue;
        }
        size_t widest = 0;
        for (const auto& page : pages) {
            for (const auto& [row, bytes] : page.planes[p]) widest = std::max(widest, bytes.size());
        }
        layout.rowBytes[p] = widest;
    }
}

void Decode(std::span<const uint8_t> bytes, const DecodeOptions& options, DecodeResult& result) {
    if ((result.error = CheckOptions(options))) return;
    // The command list, the pages and the decoded rows all count against maxDecodedBytes.
    const size_t maxCommands = options.maxDecodedBytes / sizeof(Command);
    result.commands.reserve(std::min({bytes.size() / 5 + 1, maxCommands, size_t{1} << 16}));
    const auto framing = ParseCommands(bytes, result.commands, maxCommands);
    if (framing && framing->code == ErrorCode::TooMuchData) {
        result.error = framing;  // no room left to rebuild pages
        return;
    }
    if (auto e = SettleLayout(result.commands, options, result.layout)) {
        result.error = framing && framing->offset < e->offset ? framing : e;
        return;
    }
    result.error = AssemblePages(bytes, result.commands, result.layout, options,
                                 result.commands.size() * sizeof(Command), result.pages);
    // A framing error lies after everything assembled; it is the first fault unless assembly
    // found one earlier.
    if (framing && (!result.error || result.error->offset > framing->offset)) result.error = framing;
    SettleRowBytes(options, result.pages, result.layout);
}

}  // namespace

DecodeResult DecodeStream(std::span<const uint8_t> bytes, const DecodeOptions& options) {
    DecodeResult result;
    try {
        Decode(bytes, options, result);
    } catch (const std::bad_alloc&) {
        result.pages.clear();
        result.error = MakeError(ErrorCode::OutOfMemory, 0, "out of memory");
    }
    return result;
}

}  // namespace vxdecode
