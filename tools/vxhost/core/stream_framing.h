// The framing of a whole print stream as vxhost writes it: the database's
// command lists (ESC @, ESC [ K with its job-language text, ESC ( b, c, d, t,
// p, l, q, $ and the page end ESC ( e 00 01 followed by a form feed) around
// outmod's pieces (job header ESC ( I / ESC ( J, ink selection ESC ( L, raster
// skip ESC ( e, band data ESC ( F, form feed). The walk splits the two: the
// database's commands are listed here, outmod's bytes go to the stream decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vxhost {

struct FramedCommand {
    size_t offset = 0;
    size_t length = 0;
    bool fromOutput = false;  // one of outmod's pieces
    std::string name;
    std::string params;       // parameters as text
};

// A stretch of outmod's bytes: where it lies in the file and in the extract.
struct OutputSegment {
    size_t fileOffset = 0;
    size_t extractOffset = 0;
    size_t length = 0;
};

struct FramedStream {
    std::vector<FramedCommand> commands;  // the database's commands and outmod's, by offset
    std::vector<uint8_t> output;          // outmod's bytes, back to back
    std::vector<OutputSegment> segments;
    std::vector<uint8_t> printMode;       // ESC ( c, ESC ( d and ESC ( t of the first page setup
    int32_t pageLength600 = 0;            // printable length in 1/600 inch from ESC ( p, 0 if none
    int32_t pageWidth600 = 0;             // printable width in 1/600 inch from ESC ( p
    int dpi = 0;                          // from ESC ( d
    size_t errorOffset = 0;
    std::string error;                    // empty when the framing is sound

    bool ok() const { return error.empty(); }
    // The file offset of an offset into `output`.
    size_t FileOffset(size_t extractOffset) const;
};

FramedStream FrameStream(std::span<const uint8_t> bytes);

}  // namespace vxhost
