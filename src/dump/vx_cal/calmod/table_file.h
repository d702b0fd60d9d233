// The halftone table file container: a little-endian file of chunks found
// through a header and directories. Header: word at 4 = position P of the
// identification record (P+4 length L, P+8 text); words at 8 and 20 = the
// directory positions for "VXDB" and "VXHT" chunks. Directory at D: count N,
// then N entries of 12 bytes (slot word, 16-bit id, 2 bytes, position Q).
// Chunk at Q: size S, then S bytes of data.
#ifndef CALMOD_TABLE_FILE_H
#define CALMOD_TABLE_FILE_H

#include <cstdint>

#include "cal_codes.h"
#include "file_access.h"
#include "mem_block.h"
#include "vx_table_format.h"

namespace calmod {

using vxtable::kDbSlot;
using vxtable::kHtSlot;
constexpr size_t kIdentBytes = 32;  // identification text buffer, terminator included
// The largest table file that is copied (the model's file has about 37 KiB);
// a larger one is refused before anything is allocated for it.
constexpr uint32_t kMaxTableFileBytes = 16u << 20;

struct ChunkRequest {
    char tag[32];   // "VXDB" or "VXHT", for bookkeeping only
    uint16_t id;
    uint32_t slot;  // header offset of the directory position
    int32_t size;   // the loaded chunk's size
    MemBlock block; // the loaded chunk
};

struct ChunkAccess {
    FileRef file;        // the table file, held open by the caller
    ChunkRequest request;
    uint8_t* chunkData;  // the loaded chunk, or null
    int32_t chunkSize;
};

// Reads the identification text of `name` in `dir` into the caller's 32-byte
// buffer, terminated; texts longer than 31 bytes are cut to 31.
CalCode ReadTableIdent(const char* name, const char16_t* dir, char* text, uint8_t hostOrder);

// Finds the chunk (slot, id) and leaves the file at its data. Answers S, or
// kCalErrNoChunk when the directory lists no such chunk, kCalErrFile for a
// failed seek or read or a count or position that does not fit the file,
// kCalErrMemory.
int32_t LocateChunk(ChunkAccess& access, ChunkRequest& request);
CalCode LoadChunk(ChunkAccess& access, const char* tag, uint16_t id, uint32_t slot);
// Writes the loaded chunk back over its data; a chunk whose size in the file
// changed is not written. kCalOk, kCalErrFile or kCalErrMemory.
CalCode StoreChunk(ChunkAccess& access, const char* tag, uint16_t id, uint32_t slot);
void ReleaseChunk(ChunkAccess& access);

// A loaded "VXDB" chunk: 12-byte header (kind, record count R, one word),
// then R records of the kind's layout.
struct DbChunk {
    uint32_t header[3];
    uint16_t kind;           // low 16 bits of header word 0
    int32_t recordCount;     // R
    const uint8_t* records;  // chunk data + 12
};

using vxtable::kDbRecordBytes;

// Loads "VXDB" chunk `id` into `table` and converts it to host order (hostOrder
// 2). A chunk of kind 0, 1 or 2 whose R records do not fit it gives kCalErrFile.
CalCode LoadDbChunk(ChunkAccess& table, uint8_t hostOrder, uint16_t id, DbChunk& out);

}  // namespace calmod

#endif
