/*
 * Collects the halftone table ids named by the open copy's records, then takes one chunk at a time
 * through load, patch and store. A chunk without the tagged signature is read as a plain run of
 * curves; a tagged one is followed through its directory to its plane blocks. Both parsers check
 * against the chunk size and hand a plane's value and slot to InstallCurve, which overwrites the
 * curve in the loaded buffer.
 */
#include "curve_install.h"

#include "adjustments.h"
#include "byte_order.h"

namespace calmod {
namespace {

using vxtable::kPlaneBlockHead;
using vxtable::kTagPlaneBlock;
using vxtable::kTagPlaneCount;
using vxtable::kTagSkip;
constexpr int32_t kMaxTaggedPlanes = 8;

// Halftone table id ranges of the plain layout and their curve counts.
struct PlainRange {
    int32_t first;
    int32_t last;
    uint32_t curves;
};
constexpr std::array<PlainRange, 3> kPlainRanges = {{{1200, 1299, 4}, {1300, 1399, 6}, {1400, 1499, 7}}};

// Summing in 64 bits keeps a 32-bit offset from the file from wrapping past the size check.
bool Fits(uint64_t offset, uint64_t bytes, int32_t size) { return offset + bytes <= static_cast<uint64_t>(size); }

// Kind 2 keeps a 16-bit id, which is sign-extended: 0xFFFF becomes -1. The caller admits kinds 0
// to 2 only, so the default case means kind 2.
int32_t RecordTableId(const uint8_t* record, uint16_t kind) {
    switch (kind) {
        case 0: return static_cast<int32_t>(Load32(record + 64));
        case 1: return static_cast<int32_t>(Load32(record + 36));
        default: return static_cast<int16_t>(Load16(record + 22));
    }
}

// Appends an id not held yet; true when the list is full afterwards.
bool AddTableId(CalibrationJob& job, int32_t id) {
    for (int16_t i = 0; i < job.htIdCount; ++i)
        if (job.htIds[i] == id) return false;
    // The index stays within the array because the caller stops at the true that the 256th id, at
    // index 255, returns.
    job.htIds[job.htIdCount++] = id;
    return static_cast<size_t>(job.htIdCount) >= kMaxHtIds;
}

CalCode InstallPlain(const CalibrationJob& job, const CurveGroup& group, const DecodedAdjustments& decoded,
                     int32_t tableId, uint8_t* chunk, int32_t size) {
    uint32_t curves = 0;
    for (const PlainRange& range : kPlainRanges)
        if (tableId >= range.first && tableId <= range.last) curves = range.curves;
    // Zero curves means an id outside the ranges. The whole run must fit before a curve is
    // written, so a short chunk stays unchanged.
    if (curves == 0 || !Fits(0, uint64_t{kCurveBytes} * curves, size)) return kCalFail;
    // Planes beyond the decoded entries have no adjustment and keep their curves.
    for (uint32_t i = 0; i < curves && i < static_cast<uint32_t>(decoded.count); ++i)
        InstallCurve(job, group, chunk + kCurveBytes * i, decoded.values[i], decoded.planes[i]);
    return kCalOk;
}

CalCode InstallTagged(const CalibrationJob& job, const CurveGroup& group, const DecodedAdjustments& decoded,
                      uint8_t* chunk, int32_t size) {
    const uint8_t order = job.hostOrder;
    if (!Fits(0, 16, size)) return kCalFail;
    const auto entries = static_cast<int32_t>(Read32(chunk + 8, order));
    // The directory starts at byte 16 with 8 bytes per entry: 3 entries need a chunk of at least
    // 40 bytes.
    if (entries < 0 || !Fits(16, uint64_t{8} * static_cast<uint32_t>(entries), size)) return kCalFail;

    int32_t planes = -1;
    std::array<uint32_t, kMaxTaggedPlanes> blocks{};
    int32_t blockCount = 0;
    for (int32_t j = 0; j < entries; ++j) {
        const uint8_t* entry = chunk + 16 + 8 * static_cast<uint32_t>(j);
        const uint32_t tagWord = Read32(entry, order);
        const auto value = static_cast<int32_t>(Read32(entry + 4, order));
        switch (static_cast<uint8_t>(tagWord >> 24)) {
            case kTagPlaneCount:
                if (value >= kMaxTaggedPlanes) return kCalFail;
                planes = value;
                break;
            case kTagSkip: break;
            case kTagPlaneBlock:
                // Starting planes at -1 makes a block listed before the plane count fail, and the
                // count caps how many blocks are stored.
                if (planes < 0 || blockCount >= planes) return kCalFail;
                blocks[static_cast<size_t>(blockCount++)] = static_cast<uint32_t>(value);
                break;
            default: return kCalFail;
        }
    }
    if (planes >= 1 && blockCount < planes) return kCalFail;

    for (int32_t b = 0; b < planes; ++b) {
        const uint32_t base = blocks[static_cast<size_t>(b)];
        if (!Fits(base, kPlaneBlockHead, size)) return kCalFail;
        const uint8_t* block = chunk + base;
        if ((Read32(block + 24, order) >> 24) != kTagPlaneCount) return kCalFail;
        const auto k = static_cast<int32_t>(Read32(block + 28, order));
        if (Read32(block + 56, order) != kCurveFormatWord) return kCalFail;
        const uint32_t curveOffset = Read32(block + 60, order);
        // The block names its own decoded entry. Unlike in the plain layout, an index beyond the
        // decoded entries is an error.
        if (k < 0 || k >= decoded.count) return kCalFail;
        // The curve offset counts from the block, not the chunk: base 40 and offset 64 give byte
        // 104. A failure here can follow curves already written for earlier blocks;
        // InstallAllCurves then drops the chunk unstored.
        if (!Fits(uint64_t{base} + curveOffset, kCurveBytes, size)) return kCalFail;
        InstallCurve(job, group, chunk + base + curveOffset, decoded.values[static_cast<size_t>(k)],
                     decoded.planes[static_cast<size_t>(k)]);
    }
    return kCalOk;
}

}  // namespace

CalCode CollectHalftoneIds(CalibrationJob& job) {
    for (int32_t& id : job.htIds) id = -1;
    job.htIdCount = 0;
    for (uint16_t base : CAL_DB_BASE_IDS) {
        DbChunk db{};
        const CalCode loaded = LoadDbChunk(job.table, job.hostOrder, static_cast<uint16_t>(base + kDbChunkIdBase), db);
        if (loaded == kCalErrNoChunk) continue;
        if (loaded != kCalOk) return loaded;
        bool full = false;
        if (db.kind <= 2) {
            const uint32_t recordBytes = kDbRecordBytes[db.kind];
            for (int32_t r = 0; r < db.recordCount && !full; ++r)
                full = AddTableId(job, RecordTableId(db.records + recordBytes * static_cast<uint32_t>(r), db.kind));
        }
        // The job's table holds one loaded chunk, so this one goes before the next load, and only
        // after its records have been read.
        ReleaseChunk(job.table);
        if (full) return kCalFail;
    }
    return kCalOk;
}

CalCode InstallAllCurves(CalibrationJob& job) {
    const CalCode collected = CollectHalftoneIds(job);
    if (collected != kCalOk) return collected == kCalErrMemory ? kCalErrMemory : kCalFail;
    // An id without a built-in group must still load, and its chunk is stored back unchanged. A
    // late failure leaves earlier chunks already stored in the copy, which the caller then
    // discards.
    for (int16_t i = 0; i < job.htIdCount; ++i) {
        const int32_t tableId = job.htIds[i];
        const auto chunkId = static_cast<uint16_t>(static_cast<uint32_t>(tableId) & 0xFFFFu);
        const CalCode loaded = LoadChunk(job.table, "VXHT", chunkId, kHtSlot);
        if (loaded != kCalOk) return loaded == kCalErrMemory ? kCalErrMemory : kCalFail;
        CalCode result = InstallChunkCurves(job, tableId, job.table.chunkData, job.table.chunkSize);
        if (result == kCalOk) result = StoreChunk(job.table, "VXHT", chunkId, kHtSlot);
        ReleaseChunk(job.table);
        if (result != kCalOk) return result == kCalErrMemory ? kCalErrMemory : kCalFail;
    }
    return kCalOk;
}

CalCode InstallChunkCurves(const CalibrationJob& job, int32_t tableId, uint8_t* chunk, int32_t size) {
    const DecodedAdjustments decoded = DecodeAdjustments(job.key->planeConfig, job.adjustments);
    for (const CurveGroup& group : BuiltinCurveGroups()) {
        if (group.tableId != tableId) continue;
        const bool tagged = Fits(0, 4, size) && Read32(chunk, job.hostOrder) == kTaggedSignature;
        const CalCode result = tagged ? InstallTagged(job, group, decoded, chunk, size)
                                      : InstallPlain(job, group, decoded, tableId, chunk, size);
        if (result != kCalOk) return kCalFail;
    }
    return kCalOk;
}

void InstallCurve(const CalibrationJob& job, const CurveGroup& group, uint8_t* destination, int16_t value,
                  int16_t slot) {
    if (value == AdjustmentTable.neutralValue) return;
    if (slot < 0) return;
    for (const CurveRecord& record : group.records) {
        // A value with no record, such as 2, matches nothing and leaves the curve alone. The slot
        // is tested before it indexes the array.
        if (record.value != value || static_cast<size_t>(slot) >= record.curves.size()) continue;
        const Curve* curve = record.curves[static_cast<size_t>(slot)];
        if (curve == nullptr) continue;
        // Callers have checked the room for the curve. Swapping is its own inverse, so ToHost16
        // also turns host order into file order: 4080, 0x0FF0, is stored as F0 0F on either host.
        for (size_t i = 0; i < curve->size(); ++i)
            Store16(destination + 2 * i, ToHost16((*curve)[i], job.hostOrder));
    }
}

}  // namespace calmod
