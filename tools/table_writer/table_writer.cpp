// Builds halftone table file images: header, identification record,
// directories and chunks, laid out in that order (see table_writer.h).
#include "table_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tblwrite {
namespace {

// Stores v low byte first whatever the byte order of the host, so 0x50178516 becomes 16 85 17 50.
// The index into the span is not checked: each caller sizes its buffer before the first write.
void Put32(std::span<uint8_t> out, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::span<uint8_t> out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Align4(size_t n) { return static_cast<uint32_t>((n + 3) & ~size_t{3}); }

void PutCurve(std::span<uint8_t> out, size_t at, const Curve& curve) {
    for (size_t i = 0; i < kCurveEntries; ++i) Put16(out, at + 2 * i, curve[i]);
}

// Filler byte of the unread "VXDB" record fields: 0x7E7E is no table id.
constexpr uint8_t kRecordFiller = 0x7E;

}  // namespace

Curve IdentityCurve() {
    Curve c{};
    for (uint32_t i = 0; i < kCurveEntries; ++i) c[i] = static_cast<uint16_t>(16 * i);
    return c;
}

// Works in two passes because the directories come before the chunks yet hold their positions: the
// first gives each part its place, the second writes into an image of the final size. With the
// ident "ident text" the directories start at 24 + 8 + 10 = 42, rounded up to 44.
std::vector<uint8_t> BuildTable(const TableSpec& spec, TableMap* map) {
    // Which directory lists which chunk: shared, or by slot (slot 8 in the
    // "VXDB" directory, every other slot in the "VXHT" directory).
    std::vector<size_t> dbList, htList;
    // The lists hold indexes into spec.chunks, so one index finds both the chunk and its place,
    // and repeated ids stay apart in their given order.
    for (size_t i = 0; i < spec.chunks.size(); ++i) {
        if (spec.sharedDirectory || spec.chunks[i].slot != kDbSlot) htList.push_back(i);
        if (!spec.sharedDirectory && spec.chunks[i].slot == kDbSlot) dbList.push_back(i);
    }
    if (spec.sharedDirectory) dbList.clear();

    TableMap m;
    m.identPosition = kHeaderSize;
    uint32_t pos = Align4(m.identPosition + 8 + spec.ident.size());
    if (spec.sharedDirectory) {
        m.htDirectory = m.dbDirectory = pos;
        pos = Align4(pos + 4 + 12 * htList.size());
    } else {
        m.dbDirectory = pos;
        pos = Align4(pos + 4 + 12 * dbList.size());
        m.htDirectory = pos;
        pos = Align4(pos + 4 + 12 * htList.size());
    }
    for (const Chunk& c : spec.chunks) {
        ChunkPlace place{c.slot, c.id, 0, 0, 0};
        // An explicit position takes no room: pos stays put, and dataOffset and size keep their
        // zeros.
        if (c.position) {
            place.position = *c.position;
        } else {
            place.position = pos;
            place.dataOffset = pos + 4;
            place.size = static_cast<uint32_t>(c.data.size());
            pos = Align4(pos + 4 + c.data.size());
        }
        m.chunks.push_back(place);
    }

    // The zero fill supplies header bytes 12 to 19, the spare half-word of each directory entry
    // and the padding after the text and the chunks, none of which is written below.
    std::vector<uint8_t> out(pos, 0);
    std::memcpy(out.data(), "VXTB", 4);
    Put32(out, 4, m.identPosition);
    Put32(out, 8, m.dbDirectory);
    Put32(out, 20, m.htDirectory);

    Put32(out, m.identPosition, 1);
    // identLength changes this word alone; the room reserved and the bytes copied follow the real
    // text.
    Put32(out, m.identPosition + 4,
          static_cast<uint32_t>(spec.identLength.value_or(static_cast<int32_t>(spec.ident.size()))));
    std::memcpy(out.data() + m.identPosition + 8, spec.ident.data(), spec.ident.size());

    auto writeDirectory = [&](uint32_t at, const std::vector<size_t>& list) {
        Put32(out, at, static_cast<uint32_t>(list.size()));
        for (size_t e = 0; e < list.size(); ++e) {
            const size_t entry = at + 4 + 12 * e;
            Put32(out, entry, spec.chunks[list[e]].slot);
            Put16(out, entry + 4, spec.chunks[list[e]].id);
            Put32(out, entry + 8, m.chunks[list[e]].position);
        }
    };
    if (spec.sharedDirectory) {
        writeDirectory(m.htDirectory, htList);
    } else {
        writeDirectory(m.dbDirectory, dbList);
        writeDirectory(m.htDirectory, htList);
    }

    for (size_t i = 0; i < spec.chunks.size(); ++i) {
        const Chunk& c = spec.chunks[i];
        // The position of such a chunk may lie outside the image, so nothing may be written there.
        if (c.position) continue;
        const uint32_t q = m.chunks[i].position;
        Put32(out, q, static_cast<uint32_t>(c.sizeWord.value_or(static_cast<int32_t>(c.data.size()))));
        // An empty vector may return a null data pointer, which memcpy does not accept even for
        // zero bytes.
        if (!c.data.empty()) std::memcpy(out.data() + q + 4, c.data.data(), c.data.size());
    }

    if (map) *map = std::move(m);
    return out;
}

bool WriteTableFile(const std::string& path, const TableSpec& spec) {
    const std::vector<uint8_t> bytes = BuildTable(spec);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. The file is
    // closed after a short write too, and the partial file stays on disk.
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

std::vector<uint8_t> DbChunk(uint32_t kind, std::span<const int32_t> htIds) {
    // Only the low half of kind selects the layout, while the whole word is stored: 0x00010001
    // gives records of layout 1. The bound check must come before the array lookups, and an
    // unknown layout drops the ids and leaves a bare header.
    const uint32_t layout = kind & 0xFFFF;
    const bool known = layout < kDbRecordSize.size();
    const size_t recordSize = known ? kDbRecordSize[layout] : 0;
    const size_t count = known ? htIds.size() : 0;

    std::vector<uint8_t> out(kDbChunkHeaderSize + recordSize * count, kRecordFiller);
    Put32(out, 0, kind);
    Put32(out, 4, static_cast<uint32_t>(count));
    // Written out because the buffer starts as filler, not zeros.
    Put32(out, 8, 0);
    for (size_t r = 0; r < count; ++r) {
        const size_t at = kDbChunkHeaderSize + r * recordSize + kDbRecordIdOffset[layout];
        const auto id = static_cast<uint32_t>(htIds[r]);
        // Layout 2 keeps 16 bits, so -2 is stored as 0xFFFE and a reader has to sign-extend it.
        // The two bytes after it keep their filler.
        if (layout == 2) {
            Put16(out, at, static_cast<uint16_t>(id));
        } else {
            Put32(out, at, id);
        }
    }
    return out;
}

std::vector<uint8_t> PlainHtChunk(std::span<const Curve> curves) {
    std::vector<uint8_t> out(kCurveBytes * curves.size(), 0);
    for (size_t i = 0; i < curves.size(); ++i) PutCurve(out, kCurveBytes * i, curves[i]);
    return out;
}

TaggedEntry PlaneCountEntry(int32_t n) { return {uint32_t{kTagPlaneCount} << 24, n, -1}; }
TaggedEntry SkipEntry() { return {uint32_t{kTagSkip} << 24, 0, -1}; }
TaggedEntry BlockEntry(int block) { return {uint32_t{kTagPlaneBlock} << 24, 0, block}; }

std::vector<uint8_t> TaggedHtChunk(const TaggedSpec& spec) {
    const size_t blocksAt = 16 + 8 * spec.entries.size();
    // Sized once, and never below the header, before anything is written:
    // GCC 12 at -O3 misreads a vector grown after its first bytes are set.
    const size_t size = blocksAt + kPlaneBlockSize * spec.blocks.size();
    std::vector<uint8_t> out(std::max<size_t>(size, 16), 0);
    Put32(out, 0, kTaggedSignature);
    Put32(out, 8, static_cast<uint32_t>(spec.entries.size()));
    for (size_t j = 0; j < spec.entries.size(); ++j) {
        const TaggedEntry& e = spec.entries[j];
        int32_t value = e.value;
        if (e.blockRef >= 0) {
            // Offsets count from the start of the chunk data. With five entries blocksAt is 16 +
            // 40 = 56, so block 1 lies at 56 + 576 = 632.
            value = static_cast<int32_t>(blocksAt + kPlaneBlockSize * static_cast<size_t>(e.blockRef));
        }
        Put32(out, 16 + 8 * j, e.tagWord);
        Put32(out, 20 + 8 * j, static_cast<uint32_t>(value));
    }
    for (size_t b = 0; b < spec.blocks.size(); ++b) {
        const PlaneBlock& block = spec.blocks[b];
        const size_t at = blocksAt + kPlaneBlockSize * b;
        Put32(out, at + 24, block.tagWord);
        Put32(out, at + 28, static_cast<uint32_t>(block.k));
        Put32(out, at + 56, block.formatWord);
        // An override changes the offset word only; the curve itself is still stored at 64.
        Put32(out, at + 60, static_cast<uint32_t>(block.curveOffset.value_or(64)));
        PutCurve(out, at + 64, block.curve);
    }
    return out;
}

std::vector<uint8_t> TaggedHtChunk(std::span<const Curve> curves) {
    TaggedSpec spec;
    spec.entries.push_back(PlaneCountEntry(static_cast<int32_t>(curves.size())));
    for (size_t j = 0; j < curves.size(); ++j) {
        spec.entries.push_back(BlockEntry(static_cast<int>(j)));
        PlaneBlock block;
        block.k = static_cast<int32_t>(j);
        block.curve = curves[j];
        spec.blocks.push_back(block);
    }
    return TaggedHtChunk(spec);
}

}  // namespace tblwrite
