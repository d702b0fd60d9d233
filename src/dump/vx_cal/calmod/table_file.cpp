/*
 * Finds, loads, rewrites and releases chunks of a table file the caller holds open, and reads the
 * identification text of a named one. Loading and storing both go through one lookup that follows
 * header, directory and chunk size and leaves the file on the chunk's data, so the read or write
 * must come directly after it. The request's block owns the loaded bytes; chunkData only points
 * into it. Counts and sizes from the file are checked against its length before memory is taken
 * for them.
 */
#include "table_file.h"

#include <cstring>

#include "byte_order.h"

namespace calmod {
namespace {

using vxtable::kDirEntryBytes;

// Leaves the file just behind the word, which LocateChunk needs for its next read, and hands the
// word over in file byte order.
CalCode ReadWordAt(FileRef& file, uint32_t offset, uint32_t& value) {
    CalCode result = SeekTo(file, offset);
    if (result == kCalOk) result = ReadBytes(file, &value, sizeof value);
    return result;
}

// True when [offset, offset + bytes) lies inside a file of `size` bytes.
bool Fits(uint64_t offset, uint64_t bytes, uint32_t size) { return offset + bytes <= size; }

// Copies at most 31 bytes into a zeroed field of 32, so the tag is terminated; a null tag becomes
// an empty one.
void CopyTag(char* dst, const char* tag) {
    std::memset(dst, 0, 32);
    if (tag != nullptr) std::memcpy(dst, tag, ::strnlen(tag, 31));
}

// A failure midway leaves text partly filled and unterminated, so it may be used only after
// kCalOk.
CalCode IdentFromOpenFile(FileRef& file, char* text, uint8_t hostOrder) {
    uint32_t size = 0;
    uint32_t position = 0;
    uint32_t rawLength = 0;
    CalCode result = FileSize(file, size);
    if (result == kCalOk) result = ReadWordAt(file, 4, position);
    if (result != kCalOk) return result;
    position = ToHost32(position, hostOrder);
    if (!Fits(position, 8, size)) return kCalErrFile;
    result = ReadWordAt(file, position + 4, rawLength);
    if (result != kCalOk) return result;
    const auto length = static_cast<int32_t>(ToHost32(rawLength, hostOrder));
    // A negative or zero length counts as an empty text; a positive one must fit whole, even
    // though at most 31 bytes are kept (40 gives 31).
    if (length > 0 && !Fits(uint64_t{position} + 8, static_cast<uint32_t>(length), size)) return kCalErrFile;
    const uint32_t kept = length <= 0 ? 0 : length < 31 ? static_cast<uint32_t>(length) : 31;
    for (uint32_t i = 0; i < kept; ++i) {
        result = SeekTo(file, position + 8 + i);
        if (result == kCalOk) result = ReadBytes(file, text + i, 1);
        if (result != kCalOk) return result;
    }
    text[kept] = '\0';
    return kCalOk;
}

// Swaps only the listed fields and leaves the bytes between them, such as 104 to 151 of a kind 0
// record, as they are.
void ConvertDbRecord(uint8_t* r, uint16_t kind) {
    switch (kind) {
        case 0:
            SwapUnits32(r, 26);
            SwapUnits32(r + 152, 2);
            break;
        case 1:
            SwapUnits32(r, 27);
            SwapUnits32(r + 156, 2);
            break;
        case 2:
            SwapUnits32(r, 1);
            SwapUnits16(r + 4, 10);
            SwapUnits32(r + 24, 17);
            SwapUnits32(r + 140, 2);
            SwapUnits16(r + 280, 10);
            break;
        default: break;
    }
}

}  // namespace

CalCode ReadTableIdent(const char* name, const char16_t* dir, char* text, uint8_t hostOrder) {
    FileRef file{};
    const CalCode opened = OpenFile(file, dir, name, kModeRead);
    if (opened != kCalOk) return opened;
    const CalCode result = IdentFromOpenFile(file, text, hostOrder);
    CloseFile(file);
    return result;
}

// The answer is either a size or a negative code, so callers tell the two apart by sign.
int32_t LocateChunk(ChunkAccess& access, ChunkRequest& request) {
    FileRef& file = access.file;
    uint32_t size = 0;
    uint32_t dirPos = 0;
    uint32_t rawCount = 0;
    CalCode result = FileSize(file, size);
    if (result == kCalOk) result = ReadWordAt(file, request.slot, dirPos);
    if (result == kCalOk) result = ReadWordAt(file, dirPos, rawCount);
    if (result != kCalOk) return result;
    const auto count = static_cast<int32_t>(rawCount);
    // The product is taken in 64 bits: 0x7FFFFFFF entries need 25769803764 bytes and are refused
    // instead of wrapping. Past this check the 32-bit product in the read below is exact.
    if (count < 0 || !Fits(uint64_t{dirPos} + 4, uint64_t{kDirEntryBytes} * static_cast<uint32_t>(count), size))
        return kCalErrFile;
    if (count == 0) return kCalErrNoChunk;

    MemBlock entries{};
    if (!AllocBlock(entries, size_t{kDirEntryBytes} * static_cast<uint32_t>(count))) return kCalErrMemory;
    BlockGuard entriesGuard(entries);
    result = ReadBytes(file, entries.data, kDirEntryBytes * static_cast<uint32_t>(count));
    if (result != kCalOk) return result;
    const auto* bytes = static_cast<const uint8_t*>(entries.data);
    bool found = false;
    uint32_t chunkPos = 0;
    for (int32_t i = 0; i < count && !found; ++i) {
        const uint8_t* entry = bytes + kDirEntryBytes * static_cast<uint32_t>(i);
        // The slot word must match as well as the id; with duplicate entries the first one wins.
        if (Load32(entry) == request.slot && Load16(entry + 4) == request.id) {
            found = true;
            chunkPos = Load32(entry + 8);
        }
    }
    if (!found) return kCalErrNoChunk;

    uint32_t rawSize = 0;
    // Reading S last leaves the file on the chunk's first data byte, where LoadChunk reads and
    // StoreChunk writes.
    result = ReadWordAt(file, chunkPos, rawSize);
    if (result != kCalOk) return result;
    const auto chunkSize = static_cast<int32_t>(rawSize);
    if (chunkSize < 0 || !Fits(uint64_t{chunkPos} + 4, static_cast<uint32_t>(chunkSize), size)) return kCalErrFile;
    return chunkSize;
}

// Drops the chunk held before, so a record can be reused, but its block must be initialised. After
// a failure the record holds no chunk.
CalCode LoadChunk(ChunkAccess& access, const char* tag, uint16_t id, uint32_t slot) {
    access.chunkData = nullptr;
    access.chunkSize = 0;
    ChunkRequest& request = access.request;
    ReleaseBlock(request.block);
    CopyTag(request.tag, tag);
    request.id = id;
    request.slot = slot;
    request.size = 0;
    const int32_t located = LocateChunk(access, request);
    if (located < 0) return static_cast<CalCode>(located);
    const auto size = static_cast<uint32_t>(located);
    if (!AllocBlock(request.block, size)) return kCalErrMemory;
    const CalCode result = ReadBytes(access.file, request.block.data, size);
    if (result != kCalOk) {
        ReleaseBlock(request.block);
        return result;
    }
    request.size = located;
    access.chunkData = static_cast<uint8_t*>(request.block.data);
    access.chunkSize = located;
    return kCalOk;
}

CalCode StoreChunk(ChunkAccess& access, const char* tag, uint16_t id, uint32_t slot) {
    ChunkRequest& request = access.request;
    CopyTag(request.tag, tag);
    request.id = id;
    request.slot = slot;
    if (access.chunkData == nullptr) return kCalErrFile;
    const int32_t located = LocateChunk(access, request);
    // A memory failure keeps its own code; a chunk that is not listed is reported as kCalErrFile,
    // like the remaining failures.
    if (located == kCalErrMemory) return kCalErrMemory;
    if (located < 0 || located != access.chunkSize) return kCalErrFile;
    return WriteBytes(access.file, access.chunkData, static_cast<uint32_t>(access.chunkSize));
}

void ReleaseChunk(ChunkAccess& access) {
    ReleaseBlock(access.request.block);
    access.request.size = 0;
    access.chunkData = nullptr;
    access.chunkSize = 0;
}

// Converts in place, and out.records points into the table's chunk, so it is valid only until
// ReleaseChunk or the next load on that record.
CalCode LoadDbChunk(ChunkAccess& table, uint8_t hostOrder, uint16_t id, DbChunk& out) {
    const CalCode loaded = LoadChunk(table, "VXDB", id, kDbSlot);
    if (loaded != kCalOk) return loaded;
    uint8_t* data = table.chunkData;
    const auto size = static_cast<uint32_t>(table.chunkSize);
    // Guards the three header words and keeps size - 12 below from wrapping.
    if (size < 12) {
        ReleaseChunk(table);
        return kCalErrFile;
    }
    if (hostOrder == kHostBigEndian) SwapUnits32(data, 3);
    for (size_t i = 0; i < 3; ++i) out.header[i] = Load32(data + 4 * i);
    out.kind = static_cast<uint16_t>(out.header[0] & 0xFFFFu);
    out.recordCount = static_cast<int32_t>(out.header[1]);
    out.records = data + 12;
    // Higher kinds have no record size here: they are accepted with recordCount unchecked and the
    // records unconverted.
    if (out.kind <= 2) {
        const uint32_t recordBytes = kDbRecordBytes[out.kind];
        if (out.recordCount < 0 ||
            uint64_t{recordBytes} * static_cast<uint32_t>(out.recordCount) > size - 12) {
            ReleaseChunk(table);
            return kCalErrFile;
        }
        if (hostOrder == kHostBigEndian)
            for (int32_t i = 0; i < out.recordCount; ++i)
                ConvertDbRecord(data + 12 + recordBytes * static_cast<uint32_t>(i), out.kind);
    }
    return kCalOk;
}

}  // namespace calmod
