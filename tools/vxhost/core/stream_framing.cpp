/*
 * Walks a print stream command by command and sorts the bytes into what the decoder needs and what
 * is merely listed. Bounds are tested before bytes are read, and the first fault ends the walk
 * while keeping everything gathered up to it. Extracted bytes are joined into one buffer, and the
 * segments remember where each run came from, which lets FileOffset translate a position back. The
 * first usable resolution and page format are kept along the way, as are the mode commands ahead
 * of the first band data.
 */
#include "stream_framing.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace vxhost {

namespace {

// The output flag decides whether a command's bytes are copied to the extract or only described in
// the list.
struct EscName {
    char letter;
    bool output;
    const char* name;
};
// Commands of the form ESC ( letter, a 16-bit little-endian length, parameters.
constexpr std::array<EscName, 13> kEscCommands = {{
    {'I', true, "job header"},      {'J', true, "job header, lines per band"},
    {'L', true, "ink selection"},   {'e', true, "raster skip"},
    {'F', true, "band data"},       {'b', false, "raster graphics mode"},
    {'c', false, "print method"},   {'d', false, "resolution"},
    {'t', false, "dot parameters"}, {'p', false, "page format"},
    {'l', false, "paper feed"},     {'q', false, "end of raster"},
    {'$', false, "option flags"},
}};

std::string Hex(std::span<const uint8_t> b, size_t max = 16) {
    std::string out;
    // Room for a space, two hex digits and the terminator; the first byte is printed without the
    // space.
    char tmp[4];
    for (size_t i = 0; i < b.size() && i < max; ++i) {
        std::snprintf(tmp, sizeof tmp, i ? " %02X" : "%02X", b[i]);
        out += tmp;
    }
    if (b.size() > max) out += " ...";
    return out;
}

// The caller must make sure that at + 3 lies inside b. The bytes are widened to unsigned before
// shifting, because a high byte shifted by 24 as an int could reach the sign bit. FF FF FF FF
// reads as -1.
int32_t Be32(std::span<const uint8_t> b, size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
                                static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3]);
}

// Each case tests the exact parameter length before indexing, so a known letter with an unexpected
// length falls through to plain hex instead of reading past the end.
std::string DescribeDbParams(char letter, std::span<const uint8_t> p) {
    char buf[160];
    if (letter == 'c' && p.size() == 3) {
        std::snprintf(buf, sizeof buf, "mode %02X, media %02X, quality code %u", p[0], p[1], p[2]);
        return buf;
    }
    if (letter == 'd' && p.size() == 4) {
        // Parameter values are big-endian, unlike the command length: 02 58 reads as 600.
        std::snprintf(buf, sizeof buf, "%u x %u dpi", p[0] << 8 | p[1], p[2] << 8 | p[3]);
        return buf;
    }
    // The length of 46 covers the last field read, which occupies bytes 42 to 45.
    if (letter == 'p' && p.size() == 46) {
        std::snprintf(buf, sizeof buf,
                      "page length %u/60 in, printable width %u/60 in, printable %d x %d, paper %d x %d (1/600 in)",
                      p[0] << 8 | p[1], p[4] << 8 | p[5], Be32(p, 22), Be32(p, 26), Be32(p, 38), Be32(p, 42));
        return buf;
    }
    if (letter == 'b' && p.size() == 1) return p[0] ? "on" : "off";
    if (letter == 'l' && p.size() == 2) {
        std::snprintf(buf, sizeof buf, "%02X, feed %02X", p[0], p[1]);
        return buf;
    }
    return Hex(p);
}

}  // namespace

// Finds the segment that holds the offset and adds the distance into it. With segments of 5 bytes
// at file offset 10 and 8 bytes at 40, extract offset 7 lies 2 into the second and maps to 42. An
// offset past the extract maps to the end of the last segment, and an empty extract gives 0.
size_t FramedStream::FileOffset(size_t extractOffset) const {
    for (const OutputSegment& s : segments)
        if (extractOffset >= s.extractOffset && extractOffset < s.extractOffset + s.length)
            return s.fileOffset + (extractOffset - s.extractOffset);
    if (!segments.empty()) return segments.back().fileOffset + segments.back().length;
    return 0;
}

FramedStream FrameStream(std::span<const uint8_t> b) {
    FramedStream out;
    size_t pos = 0;
    bool inSetup = true;  // the print-mode commands before the first raster data
    // Returns the stream as gathered so far, so callers still see the commands and output that
    // came before the fault.
    auto fail = [&](size_t at, std::string message) {
        out.errorOffset = at;
        out.error = std::move(message);
        return out;
    };
    auto addOutput = [&](size_t at, size_t len) {
        // A piece that starts where the last one ended extends that segment; a database command in
        // between leaves a gap and starts a new one.
        if (!out.segments.empty() && out.segments.back().fileOffset + out.segments.back().length == at) {
            out.segments.back().length += len;
        } else {
            // The segment has to be recorded before the bytes are appended, while output.size() is
            // still the position where they will begin.
            out.segments.push_back({at, out.output.size(), len});
        }
        out.output.insert(out.output.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                          b.begin() + static_cast<std::ptrdiff_t>(at + len));
    };
    while (pos < b.size()) {
        const size_t at = pos;
        const uint8_t c = b[pos];
        // A form feed met here belongs to the output. The one that closes a database page end is
        // consumed together with its skip further down and never reaches this test.
        if (c == 0x0C) {
            out.commands.push_back({at, 1, true, "form feed", ""});
            addOutput(at, 1);
            ++pos;
            continue;
        }
        if (c != 0x1B) return fail(at, "a byte that starts no command");
        if (at + 1 >= b.size()) return fail(at, "the stream ends inside a command");
        // ESC @ has no letter or length field, so it has to be handled before the five-byte header
        // is read.
        if (b[at + 1] == 0x40) {
            out.commands.push_back({at, 2, false, "reset (ESC @)", ""});
            pos += 2;
            continue;
        }
        const bool isK = b[at + 1] == 0x5B;
        if (b[at + 1] != 0x28 && !isK) return fail(at, "ESC followed by neither ( nor [ nor @");
        if (at + 5 > b.size()) return fail(at, "the stream ends inside a command");
        const char letter = static_cast<char>(b[at + 2]);
        // The low byte comes first: 2C 01 is 300.
        const size_t len = static_cast<size_t>(b[at + 3] | b[at + 4] << 8);
        if (at + 5 + len > b.size()) return fail(at, "the stream ends inside a command");
        const std::span<const uint8_t> params = b.subspan(at + 5, len);
        // From here pos points past the command, while at keeps its start for messages, offsets
        // and copying.
        pos = at + 5 + len;
        if (isK) {
            if (letter != 'K') return fail(at, "unknown command ESC [ " + std::string(1, letter));
            FramedCommand cmd{at, 5 + len, false, "ESC [ K", Hex(params)};
            constexpr std::string_view kStart = "VXLSTART\n", kEnd = "VXLEND\n";
            const std::string_view rest(reinterpret_cast<const char*>(b.data()) + pos, b.size() - pos);
            if (rest.substr(0, kStart.size()) == kStart) {
                // The job-language text has no length field and ends at its marker, so it is
                // skipped by search. Left in place, its first letter would fail as a byte that
                // starts no command.
                const size_t end = rest.find(kEnd);
                if (end == std::string_view::npos) return fail(pos, "job-language text without VXLEND");
                std::string text(rest.substr(kStart.size(), end - kStart.size()));
                for (char& ch : text)
                    if (ch == '\n') ch = ';';
                cmd.params += " + job language: " + text;
                pos += end + kEnd.size();
                // The listed length grows to include the text, so offset plus length still reaches
                // the next command.
                cmd.length = pos - at;
            }
            out.commands.push_back(cmd);
            continue;
        }
        const EscName* known = nullptr;
        // Letters in the table are distinct, so at most one entry matches.
        for (const EscName& e : kEscCommands)
            if (e.letter == letter) known = &e;
        if (known == nullptr) return fail(at, "unknown command ESC ( " + std::string(1, letter));
        // The database's page end: a raster skip of one band right before a form feed.
        if (letter == 'e' && len == 2 && params[0] == 0 && params[1] == 1 && pos < b.size() && b[pos] == 0x0C) {
            // Both pieces are listed but not extracted. The test has to come before the table's
            // flag is used, because the table marks every raster skip as output and the decoder
            // would otherwise receive this one too.
            out.commands.push_back({at, 7, false, "page end, skip one band", "00 01"});
            out.commands.push_back({pos, 1, false, "page end, form feed", ""});
            ++pos;
            continue;
        }
        if (known->output) {
            // The first band data ends the setup for good; mode commands for later pages no longer
            // add to printMode.
            inSetup = inSetup && letter != 'F';
            out.commands.push_back({at, 5 + len, true, known->name, letter == 'F' ? std::to_string(len) + " bytes" : Hex(params)});
            addOutput(at, 5 + len);
            continue;
        }
        out.commands.push_back({at, 5 + len, false, std::string(known->name) + " (ESC ( " + letter + ")",
                                DescribeDbParams(letter, params)});
        // Whole commands are appended, header included and in stream order, because FindStreamMode
        // is given these raw bytes.
        if (inSetup && (letter == 'c' || letter == 'd' || letter == 't'))
            out.printMode.insert(out.printMode.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                                 b.begin() + static_cast<std::ptrdiff_t>(pos));
        // The first non-zero value wins, and it is the second of the two resolutions: 01 2C 02 58
        // stores 600.
        if (letter == 'd' && len == 4 && out.dpi == 0) out.dpi = params[2] << 8 | params[3];
        // Width and length come from the same command. A page format with length 0 does not count
        // as found, so a later one can still replace both.
        if (letter == 'p' && len == 46 && out.pageLength600 == 0) {
            out.pageWidth600 = Be32(params, 22);
            out.pageLength600 = Be32(params, 26);
        }
    }
    return out;
}

}  // namespace vxhost
