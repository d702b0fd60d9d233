/*
 * Parses a halftone table file held in memory into tone curves and picks curves for printing.
 * ReadTableCurves walks the database chunks, takes a halftone table id from each record, finds
 * that table's chunk with FindChunk and decodes it with ReadHalftone, all through one Reader that
 * checks bounds. TableForQuality then chooses a table from the result, and PlaneCurvesOf reorders
 * its curve slots into plane order. Both work on what the parse stored and never touch the file
 * bytes again.
 */
#include "table_curves.h"

#include <array>

#include "atomic_file.h"
#include "separation.h"
#include "vx_table_format.h"

namespace vxhost {

namespace {

using vxtable::CAL_DB_BASE_IDS;
using vxtable::kDbSlot;
using vxtable::kHtSlot;
using vxtable::kTaggedSignature;
constexpr uint32_t kCurveFormat = vxtable::kCurveFormatWord;

class Reader {
public:
    // Keeps a reference, not a copy, so the vector must outlive the reader.
    explicit Reader(const std::vector<uint8_t>& bytes) : b_(bytes) {}
    // Reads little-endian: bytes 34 12 00 00 give 0x1234. The position is 64 bits wide so that
    // sums of 32-bit file offsets do not wrap before the check. On failure v keeps its old value.
    bool U32(uint64_t pos, uint32_t& v) const {
        if (pos + 4 > b_.size()) return false;
        v = static_cast<uint32_t>(b_[pos]) | static_cast<uint32_t>(b_[pos + 1]) << 8 |
            static_cast<uint32_t>(b_[pos + 2]) << 16 | static_cast<uint32_t>(b_[pos + 3]) << 24;
        return true;
    }
    bool U16(uint64_t pos, uint16_t& v) const {
        if (pos + 2 > b_.size()) return false;
        v = static_cast<uint16_t>(b_[pos] | b_[pos + 1] << 8);
        return true;
    }
    bool Curve(uint64_t pos, ToneCurve& c) const {
        for (size_t i = 0; i < c.size(); ++i)
            if (!U16(pos + 2 * i, c[i])) return false;
        return true;
    }
    uint64_t Size() const { return b_.size(); }
    const std::vector<uint8_t>& Bytes() const { return b_; }

private:
    const std::vector<uint8_t>& b_;
};

// Finds chunk (slot, id): the data position and size, checked to lie inside the file.
bool FindChunk(const Reader& r, uint32_t slot, uint16_t id, uint64_t& data, uint32_t& size) {
    uint32_t dir = 0, count = 0;
    if (!r.U32(slot, dir) || !r.U32(dir, count)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        // A directory is a count followed by 12-byte entries: slot at 0, id at 4, data position at
        // 8. With the directory at 100, entry 2 starts at 100 + 4 + 24 = 128.
        const uint64_t e = dir + 4 + 12 * i;
        uint32_t entrySlot = 0, pos = 0;
        uint16_t entryId = 0;
        if (!r.U32(e, entrySlot) || !r.U16(e + 4, entryId) || !r.U32(e + 8, pos)) return false;
        if (entrySlot != slot || entryId != id) continue;
        uint32_t s = 0;
        // A size with the top bit set is refused as negative. Because the whole chunk is shown to
        // lie in the file here, callers need only compare their offsets with the chunk size.
        if (!r.U32(pos, s) || static_cast<int32_t>(s) < 0 || pos + 4ull + s > r.Size()) return false;
        data = pos + 4ull;
        size = s;
        return true;
    }
    return false;
}

bool ReadHalftone(const Reader& r, int32_t id, uint64_t data, uint32_t size, HalftoneTable& table,
                  std::string& error) {
    const std::string what = "halftone table " + std::to_string(id);
    uint32_t first = 0;
    if (!r.U32(data, first)) {
        error = what + " is empty";
        return false;
    }
    table.id = id;
    if (first == kTaggedSignature) {
        uint32_t entries = 0;
        // The entries follow a 16-byte header and take 8 bytes each, so 3 entries need a chunk of
        // at least 40 bytes. This check covers the reads in the loop below, which is why their
        // results are not tested.
        if (!r.U32(data + 8, entries) || 16ull + 8ull * entries > size) {
            error = what + ": tagged entries run past the chunk";
            return false;
        }
        int planes = -1;
        std::vector<uint32_t> blocks;
        for (uint32_t j = 0; j < entries; ++j) {
            uint32_t tag = 0, value = 0;
            r.U32(data + 16 + 8ull * j, tag);
            r.U32(data + 20 + 8ull * j, value);
            switch (tag >> 24) {
                case 0xF8:
                    if (value >= 8) {
                        error = what + ": plane count " + std::to_string(value) + " is too large";
                        return false;
                    }
                    planes = static_cast<int>(value);
                    break;
                case 0x9A: break;
                case 0xDC:
                    // The plane count entry has to come before the block entries, and there may be
                    // no more blocks than it announced.
                    if (planes < 0 || blocks.size() >= static_cast<size_t>(planes)) {
                        error = what + ": unexpected plane block entry";
                        return false;
                    }
                    blocks.push_back(value);
                    break;
                default: error = what + ": unknown tag"; return false;
            }
        }
        for (uint32_t b : blocks) {
            uint32_t tag = 0, k = 0, format = 0, v = 0;
            // The offsets come from the file, so the 64-byte block header must fit before its
            // fields are read, and the 512 bytes of curve (256 entries of 2 bytes) must fit before
            // the curve is.
            if (b + 64ull > size || !r.U32(data + b + 24, tag) || !r.U32(data + b + 28, k) ||
                !r.U32(data + b + 56, format) || !r.U32(data + b + 60, v) || (tag >> 24) != 0xF8 ||
                format != kCurveFormat || k >= 8 || b + static_cast<uint64_t>(v) + 512 > size) {
                error = what + ": malformed plane block";
                return false;
            }
            // Blocks may come in any slot order. A lone block for slot 3 leaves slots 0 to 2 as
            // identity curves, and a second block for the same slot replaces the first.
            if (table.slots.size() <= k) table.slots.resize(k + 1, IdentityCurve());
            r.Curve(data + b + v, table.slots[k]);
        }
        return true;
    }
    int n = 0;
    // The plain layout carries no curve count, so the id range supplies it: table 1205 has 4
    // curves and needs at least 2048 bytes.
    if (id >= 1200 && id <= 1299) n = 4;
    else if (id >= 1300 && id <= 1399) n = 6;
    else if (id >= 1400 && id <= 1499) n = 7;
    if (n == 0 || size < 512u * static_cast<uint32_t>(n)) {
        error = what + ": no plain curve layout for this table";
        return false;
    }
    table.slots.assign(static_cast<size_t>(n), ToneCurve{});
    for (int i = 0; i < n; ++i) r.Curve(data + static_cast<uint64_t>(512 * i), table.slots[static_cast<size_t>(i)]);
    return true;
}

struct QualityTable {
    int quality;
    int32_t tableId;
};
constexpr std::array<QualityTable, 5> kQualityTables = {{{1, 1205}, {2, 1206}, {3, 1207}, {4, 1208}, {5, 1209}}};

}  // namespace

// The pointer leads into curves.tables, so it is good only while that object lives and keeps the
// entry. It is null when no table was read.
const HalftoneTable* TableForQuality(const TableCurves& curves, int quality) {
    for (const QualityTable& q : kQualityTables) {
        if (q.quality != quality) continue;
        const auto it = curves.tables.find(q.tableId);
        if (it != curves.tables.end()) return &it->second;
    }
    if (curves.order.empty()) return nullptr;
    return &curves.tables.at(curves.order.front());
}

std::array<ToneCurve, 4> PlaneCurvesOf(const HalftoneTable* table) {
    std::array<ToneCurve, 4> out;
    for (int p = 0; p < kPlaneCount; ++p) {
        // Planes and curve slots are numbered differently, so the plane index must not be used on
        // the slots directly. A null table or a table with too few slots gives the identity curve.
        const auto slot = static_cast<size_t>(CurveSlotOfPlane(p));
        out[static_cast<size_t>(p)] = table != nullptr && slot < table->slots.size() ? table->slots[slot] : IdentityCurve();
    }
    return out;
}

int CurveSlotOfPlane(int plane) {
    switch (plane) {
        case kCyan: return 0;
        case kMagenta: return 1;
        case kYellow: return 2;
        default: return 3;
    }
}

bool ReadTableCurves(const std::vector<uint8_t>& file, TableCurves& out, std::string& error) {
    const Reader r(file);
    // Earlier contents are dropped first. After a failure out may hold the tables read up to that
    // point, so callers should use it only on success.
    out = TableCurves{};
    uint32_t identPos = 0, identLen = 0;
    if (!r.U32(4, identPos) || !r.U32(identPos + 4ull, identLen) || identPos + 8ull + identLen > r.Size()) {
        error = "no identification record";
        return false;
    }
    out.ident.assign(file.begin() + static_cast<std::ptrdiff_t>(identPos + 8),
                     file.begin() + static_cast<std::ptrdiff_t>(identPos + 8 + identLen));
    for (uint16_t base : CAL_DB_BASE_IDS) {
        uint64_t data = 0;
        uint32_t size = 0;
        // A missing or unusable database chunk is passed over, since a file need not have one for
        // each base id. Only finding no table at all is an error, reported at the end.
        if (!FindChunk(r, kDbSlot, static_cast<uint16_t>(base + 1000), data, size)) continue;
        uint32_t kind = 0, records = 0;
        if (size < 12 || !r.U32(data, kind) || !r.U32(data + 4, records)) continue;
        const uint32_t layout = kind & 0xFFFFu;
        const uint32_t recordSize = layout == 0 ? 164 : layout == 1 ? 296 : layout == 2 ? 300 : 0;
        // Record size 0 marks an unknown layout. The product is taken in 64 bits so a huge record
        // count cannot wrap past the check; 10 records of layout 0 need 12 + 1640 = 1652 bytes.
        if (recordSize == 0 || 12ull + static_cast<uint64_t>(records) * recordSize > size) continue;
        for (uint32_t i = 0; i < records; ++i) {
            const uint64_t rec = data + 12 + static_cast<uint64_t>(i) * recordSize;
            int32_t id = 0;
            if (layout == 0 || layout == 1) {
                uint32_t v = 0;
                r.U32(rec + (layout == 0 ? 64 : 36), v);
                id = static_cast<int32_t>(v);
            } else {
                uint16_t v = 0;
                r.U16(rec + 22, v);
                id = static_cast<int16_t>(v);
            }
            // Several records can name the same table. It is decoded once and keeps its first
            // place in the order, which decides the fallback in TableForQuality.
            if (out.tables.count(id) != 0) continue;
            uint64_t htData = 0;
            uint32_t htSize = 0;
            // Unlike a missing database chunk, a table that a record names but the file lacks ends
            // the whole read.
            if (!FindChunk(r, kHtSlot, static_cast<uint16_t>(id), htData, htSize)) {
                error = "halftone table " + std::to_string(id) + " has no VXHT chunk";
                return false;
            }
            HalftoneTable table;
            if (!ReadHalftone(r, id, htData, htSize, table, error)) return false;
            out.order.push_back(id);
            out.tables.emplace(id, std::move(table));
        }
    }
    if (out.order.empty()) {
        error = "no halftone table is named by the file's VXDB records";
        return false;
    }
    return true;
}

bool ReadTableCurvesFile(const std::string& path, TableCurves& out, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    if (!ReadTableCurves(bytes, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace vxhost
