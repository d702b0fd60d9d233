// Names of commands and errors, and the one-line description of a command
// that a listing prints.
#include <string>

#include "stream_decoder.h"

namespace vxdecode {

// The switch has no default; a value outside the cases falls out of it to "?". The result is
// therefore never null, and the page assembler can put it straight into its error messages.
const char* CommandName(CommandKind kind) {
    switch (kind) {
        case CommandKind::JobHeader: return "job header";
        case CommandKind::InkSelection: return "ink selection";
        case CommandKind::RasterSkip: return "raster skip";
        case CommandKind::BandData: return "band data";
        case CommandKind::FormFeed: return "form feed";
    }
    return "?";
}

// Returns string literals, which the caller must not free. As with CommandName, a value that
// matches no case gives "?".
const char* ErrorName(ErrorCode code) {
    switch (code) {
        case ErrorCode::None: return "none";
        case ErrorCode::BadOption: return "bad option";
        case ErrorCode::Truncated: return "truncated command";
        case ErrorCode::BadCommandByte: return "bad command byte";
        case ErrorCode::BadEscape: return "bad escape";
        case ErrorCode::UnknownCommand: return "unknown command";
        case ErrorCode::BadLength: return "bad parameter length";
        case ErrorCode::BadParameter: return "bad parameter";
        case ErrorCode::BandOverrun: return "band overruns the stream";
        case ErrorCode::CodeOverrun: return "code overruns the band";
        case ErrorCode::LineUnterminated: return "line not terminated";
        case ErrorCode::LineOverrun: return "line overruns its width";
        case ErrorCode::BandLineCount: return "wrong number of lines in a band";
        case ErrorCode::NoJobHeader: return "no job header";
        case ErrorCode::NoInkSelection: return "no ink selection";
        case ErrorCode::IncompleteBandGroup: return "incomplete band";
        case ErrorCode::LayoutMismatch: return "layout mismatch";
        case ErrorCode::UnexpectedFormFeed: return "unexpected form feed";
        case ErrorCode::ColourAheadOfDelay: return "colour ahead of the delay";
        case ErrorCode::MissingPageLength: return "missing page length";
        case ErrorCode::PositionOutOfRange: return "position out of range";
        case ErrorCode::RowDecodedTwice: return "row decoded twice";
        case ErrorCode::TooMuchData: return "too much data";
        case ErrorCode::OutOfMemory: return "out of memory";
    }
    return "?";
}

// The parser sets only kind, offset, length and value. Plane, position, lines, page and band are
// filled in when the pages are assembled, so the detail printed for band data depends on how far
// that got.
std::string DescribeCommand(const Command& c) {
    static constexpr const char* kPlanes[] = {"K", "Y", "M", "C"};
    std::string line = std::to_string(c.offset);
    // Right-aligns the offset in eight columns: 1234 gets four spaces in front. The size test
    // keeps the unsigned subtraction from wrapping on offsets of more than eight digits, which are
    // printed in full.
    line.insert(0, line.size() < 8 ? 8 - line.size() : 0, ' ');
    line += "  ";
    line += CommandName(c.kind);
    switch (c.kind) {
        case CommandKind::JobHeader: line += ": " + std::to_string(c.value) + " lines per band"; break;
        // The value is the number of inks the command named, which the parser limits to 1 or 4.
        case CommandKind::InkSelection: line += c.value == 1 ? ": K" : ": KYMC"; break;
        case CommandKind::RasterSkip: line += ": " + std::to_string(c.value) + (c.value == 1 ? " band" : " bands"); break;
        case CommandKind::FormFeed: break;
        case CommandKind::BandData:
            line += ": " + std::to_string(c.value) + " bytes";
            // A negative plane marks a block that was not assigned to an ink, so only its byte
            // count is printed.
            if (c.plane >= 0) {
                line += std::string(", plane ") + kPlanes[c.plane & 3] + ", position " + std::to_string(c.position);
                // A block without lines still belongs to a band position, so the position is
                // printed and the page and band are left out. Otherwise the page, held from 0, is
                // shown from 1, while the band stays counted from 0.
                if (c.lines == 0)
                    line += ", empty";
                else
                    line += ", " + std::to_string(c.lines) + " lines, page " + std::to_string(c.page + 1) + " band " +
                            std::to_string(c.band);
            }
            break;
    }
    return line;
}

}  // namespace vxdecode
