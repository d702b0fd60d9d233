// Writer of halftone table files: a little-endian container of chunks found
// through a header and per-slot directories.
//
//   header   0  4 bytes   file tag "VXTB" (not interpreted by readers)
//            4  u32       position P of the identification record
//            8  u32       position of the directory for slot 8 ("VXDB" chunks)
//           12  8 bytes   zero
//           20  u32       position of the directory for slot 20 ("VXHT" chunks)
//   ident    P+0 u32 record version (1), P+4 s32 length L, P+8 L bytes of text
//   dir      D+0 s32 entry count N, then N entries of 12 bytes:
//            u32 slot, u16 chunk id, u16 zero, u32 chunk position Q
//   chunk    Q+0 s32 data size S, Q+4 S bytes of data
//
// The writer is a host-side tool and test helper: it builds the file image in
// memory with standard containers and writes it in one go. Fields the readers
// do not interpret are filled with fixed, documented values so files are
// reproducible byte for byte.
#ifndef VX_TABLE_WRITER_H
#define VX_TABLE_WRITER_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vx_table_format.h"

namespace tblwrite {

using vxtable::kCurveBytes;
using vxtable::kCurveEntries;
using vxtable::kCurveFormatWord;
using vxtable::kDbRecordIdOffset;
using vxtable::kDbSlot;
using vxtable::kHtSlot;
using vxtable::kTagPlaneBlock;
using vxtable::kTagPlaneCount;
using vxtable::kTaggedSignature;
using vxtable::kTagSkip;
inline constexpr uint32_t kHeaderSize = 24;
inline constexpr auto kDbRecordSize = vxtable::kDbRecordBytes;
inline constexpr uint32_t kDbChunkHeaderSize = vxtable::kDbChunkHeaderBytes;
using Curve = std::array<uint16_t, kCurveEntries>;

// The identity curve: entry i is 16 * i.
Curve IdentityCurve();

struct Chunk {
    uint32_t slot = kHtSlot;  // kDbSlot or kHtSlot (any value is written as given)
    uint16_t id = 0;
    std::vector<uint8_t> data;
    // Size word S written before the data; default data.size(). Lets a test
    // describe a chunk whose size word disagrees with its bytes.
    std::optional<int32_t> sizeWord;
    // When set, the directory entry points at this position and the chunk's
    // size word and data are not written at all (dangling entries).
    std::optional<uint32_t> position;
};

struct TableSpec {
    std::string ident;          // identification text, written without terminator
    std::vector<Chunk> chunks;  // in directory order
    // Both header slots point at one directory that lists every chunk (each
    // entry still carries its own slot word). Default: one directory per slot,
    // listing only that slot's chunks.
    bool sharedDirectory = false;
    // Length word L of the identification record; default ident.size().
    std::optional<int32_t> identLength;
};

// Where BuildTable put things.
struct ChunkPlace {
    uint32_t slot = 0;
    uint16_t id = 0;
    uint32_t position = 0;  // Q: the size word
    uint32_t dataOffset = 0;  // Q + 4 (0 for a chunk with an explicit position)
    uint32_t size = 0;        // data bytes written
};
struct TableMap {
    uint32_t identPosition = 0;
    uint32_t dbDirectory = 0;
    uint32_t htDirectory = 0;
    std::vector<ChunkPlace> chunks;  // in the order of TableSpec::chunks
};

// The whole file image. Layout order: header, identification record,
// directories, chunks; every directory and chunk starts on a 4-byte boundary.
std::vector<uint8_t> BuildTable(const TableSpec& spec, TableMap* map = nullptr);

// Writes BuildTable(spec) to path, replacing the file. False on any I/O error.
bool WriteTableFile(const std::string& path, const TableSpec& spec);

// "VXDB" chunk data: kind word, record count, a zero word, then one record per
// id of the layout selected by kind's low 16 bits (0, 1 or 2; any other kind
// gives no records). The id is stored at the kind's id offset (kind 2: the low
// 16 bits). All other record fields hold a nonzero filler that is never a
// plausible table id, so a read at a wrong offset or width shows.
std::vector<uint8_t> DbChunk(uint32_t kind, std::span<const int32_t> htIds);

// "VXHT" chunk data in the plain layout: the curves back to back.
std::vector<uint8_t> PlainHtChunk(std::span<const Curve> curves);

// "VXHT" chunk data in the tagged layout, described entry by entry.
struct TaggedEntry {
    uint32_t tagWord = 0;  // tag in the top byte
    int32_t value = 0;
    // When >= 0, value is replaced by the chunk offset of blocks[blockRef].
    int blockRef = -1;
};
struct PlaneBlock {
    uint32_t tagWord = uint32_t{kTagPlaneCount} << 24;  // at B+24
    int32_t k = 0;                                      // at B+28
    uint32_t formatWord = kCurveFormatWord;             // at B+56
    std::optional<int32_t> curveOffset;  // V at B+60; default: the curve's real offset (64)
    Curve curve{};                       // at B+64
};
struct TaggedSpec {
    std::vector<TaggedEntry> entries;
    std::vector<PlaneBlock> blocks;  // placed after the entries, in order
};
inline constexpr uint32_t kPlaneBlockSize = 64 + kCurveBytes;

TaggedEntry PlaneCountEntry(int32_t n);
TaggedEntry SkipEntry();
TaggedEntry BlockEntry(int block);

std::vector<uint8_t> TaggedHtChunk(const TaggedSpec& spec);
// The common case: entries 0xF8 n, then one 0xDC per curve; block j has k = j.
std::vector<uint8_t> TaggedHtChunk(std::span<const Curve> curves);

// A recognisable input curve for plane `plane` of table `tableId`: concave
// (above the identity curve), never decreasing, 0 at entry 0 and 4080 at
// entry 255; the curves of the planes 0-7 of the sample's tables all differ.
Curve SampleCurve(int32_t tableId, int plane);

// The content of the project's sample halftone table file "pqt_1160.tbl".
TableSpec SampleTableSpec();

}  // namespace tblwrite

#endif
