// Decoder of the printer's raster command stream.
//
// DecodeStream checks the framing of every command, lists the commands, and
// rebuilds every page: it undoes the line code, the colour delay of
// bandSlots - 1 bands and the raster skips, and gives each plane of each page
// back as packed rows at the plane's depth. Errors come back as values with
// the offset of the first malformed byte; nothing is thrown out of this API.
// The decoder bounds-checks every read and caps what a stream can make it
// allocate, so it can be fed arbitrary bytes.
#ifndef VX_STREAM_DECODER_H
#define VX_STREAM_DECODER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vxdecode {

enum class CommandKind : uint8_t {
    JobHeader,     // 1B 28 49 01 00 01 1B 28 4A 01 00 n (both parts, 12 bytes)
    InkSelection,  // 1B 28 4C 01 00 'K' or 1B 28 4C 04 00 "KYMC"
    RasterSkip,    // 1B 28 65 02 00 hi lo
    BandData,      // 1B 28 46 lo hi, then lo + 256 * hi bytes of coded lines
    FormFeed,      // 0C
};

struct Command {
    CommandKind kind{};
    size_t offset = 0;   // first byte of the command in the stream
    size_t length = 0;   // bytes the command occupies
    int32_t value = 0;   // job header: lines per band; ink selection: number of inks (1 or 4);
                         // raster skip: bands skipped; band data: length of the coded lines
    // Band data only; filled in while the pages are rebuilt.
    int32_t plane = -1;     // 0 K, 1 Y, 2 M, 3 C
    int32_t lines = 0;      // coded lines in the block (0 for the empty block)
    int32_t page = -1;      // page the block's lines belong to
    int64_t position = -1;  // band position on the sending page
    int64_t band = -1;      // band of `page` that the lines fill (colour: position - delay)
};

enum class ErrorCode : uint8_t {
    None,
    BadOption,            // an option is out of range
    Truncated,            // the stream ends inside a command (offset: the command)
    BadCommandByte,       // a byte that starts no command
    BadEscape,            // 1B not followed by 28
    UnknownCommand,       // ESC ( with a letter this stream does not use
    BadLength,            // a parameter length that the command does not have
    BadParameter,         // a parameter value out of range
    BandOverrun,          // a band length that runs past the end of the stream
    CodeOverrun,          // a literal or repeat that runs past its band's data
    LineUnterminated,     // band data that ends inside a line
    LineOverrun,          // a line longer than its plane's width
    BandLineCount,        // a band block that does not hold lines-per-band lines
    NoJobHeader,          // a command before the job header
    NoInkSelection,       // band data before any ink selection on the page
    IncompleteBandGroup,  // fewer band blocks than the ink selection names
    LayoutMismatch,       // the stream contradicts the options (lines per band, mode)
    UnexpectedFormFeed,   // a form feed in a stream that cannot hold one
    ColourAheadOfDelay,   // colour data sent before the colour delay allows
    MissingPageLength,    // carried colour data, but no page length to place it
    PositionOutOfRange,   // raster skips that run past the last addressable row
    RowDecodedTwice,      // two blocks fill the same row of a plane
    TooMuchData,          // the decoded rows would pass maxDecodedBytes
    OutOfMemory,
};

struct DecodeError {
    ErrorCode code = ErrorCode::None;
    size_t offset = 0;  // offset of the first malformed byte
    std::string message;
};

struct DecodeOptions {
    int32_t linesPerBand = 0;  // 1, 8 or 16; 0: take it from the job header
    // Colour delay in bands + 1 (1, 11, 21). 0 infers it: a continuous job ends with a form feed
    // only when delayed (21, else 1); a normal-mode stream does not show its delay (1).
    int32_t bandSlots = 0;
    int32_t continuous = -1;   // 0 normal, 1 continuous, -1: infer (8 lines per band is continuous)
    std::array<int32_t, 4> depth{1, 1, 1, 1};  // bits per pixel of K, Y, M, C: 1, 2 or 4
    std::array<int32_t, 4> widthPixels{};      // 0: as wide as the plane's longest line
    // Continuous mode: the page length in raster lines given to each form feed (the last value
    // holds for the remaining pages). Needed to place colour data carried into the next page.
    std::vector<int32_t> pageLines;
    // Continuous mode: stream offsets at which the pages after the first begin (the stream size
    // after each form feed's pieces). The stream does not mark them: a page's closing job header
    // comes before its last bands. Without them the end of a page is inferred: the bands after
    // the closing header belong to the page while their position lies below min(first position
    // + bandSlots, page length in bands) and only the first of them has black ink; the first
    // band past that opens the next page, together with the raster skips just before it.
    std::vector<size_t> pageStarts;
    // Cap on what decoding may hold: the command list, the pages and their rows.
    size_t maxDecodedBytes = size_t{256} << 20;
};

// What the decoder used; `...Inferred` tells whether a value came from the stream.
struct StreamLayout {
    int32_t linesPerBand = 0;
    int32_t bandSlots = 1;
    bool continuous = false;
    bool linesPerBandInferred = false;
    bool bandSlotsInferred = false;
    bool continuousInferred = false;
    std::array<int32_t, 4> depth{1, 1, 1, 1};
    std::array<size_t, 4> rowBytes{};  // bytes of one row of each plane
};

// Rows of one plane that hold ink: row number -> packed bytes, trailing zero bytes dropped.
using PlaneRows = std::map<int32_t, std::vector<uint8_t>>;

struct Page {
    size_t offset = 0;  // stream offset of the page's first command
    std::array<PlaneRows, 4> planes;
};

struct PlaneSummary {
    int64_t rowsWithInk = 0;
    int64_t inkPixels = 0;  // pixels whose value is not 0
    int32_t firstInkRow = -1;
    int32_t lastInkRow = -1;
};

struct DecodeResult {
    std::vector<Command> commands;  // every command parsed (up to the error, if any)
    std::optional<DecodeError> error;
    StreamLayout layout;
    std::vector<Page> pages;  // on error: the pages rebuilt up to it

    bool ok() const { return !error.has_value(); }
    // Row `row` of `plane` on `page`, layout.rowBytes[plane] bytes; zeros where the row holds no
    // ink; empty when the page or plane does not exist.
    std::vector<uint8_t> Row(size_t page, int plane, int32_t row) const;
    PlaneSummary Summary(size_t page, int plane) const;
    // One past the last row that holds ink in any plane of the page (0 for a blank page).
    int32_t RowCount(size_t page) const;
};

// Decodes a whole stream. Safe on arbitrary input.
DecodeResult DecodeStream(std::span<const uint8_t> bytes, const DecodeOptions& options = {});

// Whether the dot conversion of `conversionType` (0..3) can turn the host's `original` bytes
// into `converted`: every non-zero 4-bit level must have become one of its dot patterns, levels
// beyond the type's table and zero nibbles 0. Type 0 leaves bytes as they are. Lets a host
// compare decoded rows with the levels it sent.
bool ConvertedFrom(int conversionType, uint8_t original, uint8_t converted);
bool ConvertedFrom(int conversionType, std::span<const uint8_t> original, std::span<const uint8_t> converted);

const char* CommandName(CommandKind kind);
const char* ErrorName(ErrorCode code);
// One line of a command listing: offset, name and parameters (pages counted from 1).
std::string DescribeCommand(const Command& command);
// One line of a page listing (pages counted from 1): the page's offset and, per plane, rows
// with ink and ink pixels.
std::string DescribePage(const DecodeResult& result, size_t page);

}  // namespace vxdecode

#endif
