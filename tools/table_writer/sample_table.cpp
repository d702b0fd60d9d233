// The project's sample halftone table file "pqt_1160.tbl": a small table file
// that exercises every part of the container a calibration reads.
//
// "VXDB" chunks (slot 8), one of each record kind and one more of kind 0:
//   1000 kind 0: 1200 1201 1203 1202
//   1005 kind 1: 1205 1206 1207 1201 1204
//   1020 kind 2: 1208 1209 1217 1300
//   1128 kind 0: 1203 1400
//   1019 kind 0: 1299   (base id 19 is not among the ids a calibration reads,
//                        and 1299 has no "VXHT" chunk: reading it would fail)
// "VXHT" chunks (slot 20): one per table id named above except 1299, plus
// 1210, which no record names. Tables 1205, 1217, 1204 and 1400 use the tagged
// layout, the rest the plain one. Table 1217's plane blocks come in reverse
// plane order and its entries replace a first plane count.
// Both slots share one directory.
#include "table_writer.h"

namespace tblwrite {

Curve SampleCurve(int32_t tableId, int plane) {
    // 16 i (510 + c - i) / (255 + c): 0 at i = 0, 4080 at i = 255, concave,
    // so above the identity curve, where no built-in curve lies.
    const int64_t key = (static_cast<uint32_t>(tableId) % 1000u + 810u) % 1000u;
    const int64_t c = 8 * key + 3 * int64_t{plane};
    Curve curve{};
    for (int64_t i = 0; i < int64_t{kCurveEntries}; ++i) {
        curve[static_cast<size_t>(i)] = static_cast<uint16_t>(16 * i * (510 + c - i) / (255 + c));
    }
    return curve;
}

namespace {

std::vector<Curve> Curves(int32_t tableId, int count) {
    std::vector<Curve> curves;
    for (int p = 0; p < count; ++p) curves.push_back(SampleCurve(tableId, p));
    return curves;
}

Chunk Db(uint16_t id, uint32_t kind, std::vector<int32_t> ids) {
    return Chunk{kDbSlot, id, DbChunk(kind, ids), {}, {}};
}
Chunk Plain(int32_t tableId, int planes) {
    return Chunk{kHtSlot, static_cast<uint16_t>(tableId), PlainHtChunk(Curves(tableId, planes)), {}, {}};
}
Chunk Tagged(int32_t tableId, int planes) {
    return Chunk{kHtSlot, static_cast<uint16_t>(tableId), TaggedHtChunk(Curves(tableId, planes)), {}, {}};
}

// Table 1217: entries 0x9A, 0xF8 2, 0xF8 4, then the four blocks, which are
// stored for planes 3, 2, 1, 0 in that order.
Chunk Tagged1217() {
    TaggedSpec spec;
    spec.entries = {SkipEntry(), PlaneCountEntry(2), PlaneCountEntry(4)};
    for (int b = 0; b < 4; ++b) {
        spec.entries.push_back(BlockEntry(b));
        PlaneBlock block;
        block.k = 3 - b;
        block.curve = SampleCurve(1217, 3 - b);
        spec.blocks.push_back(block);
    }
    return Chunk{kHtSlot, 1217, TaggedHtChunk(spec), {}, {}};
}

}  // namespace

TableSpec SampleTableSpec() {
    TableSpec spec;
    spec.ident = "VX1160 halftone tables 1.00";
    spec.sharedDirectory = true;
    spec.chunks = {
        Db(1000, 0, {1200, 1201, 1203, 1202}),
        Db(1005, 1, {1205, 1206, 1207, 1201, 1204}),
        Db(1019, 0, {1299}),
        Db(1020, 2, {1208, 1209, 1217, 1300}),
        Db(1128, 0, {1203, 1400}),
        Plain(1200, 4),
        Plain(1201, 4),
        Plain(1202, 4),
        Plain(1203, 4),
        Tagged(1204, 4),
        Tagged(1205, 4),
        Plain(1206, 4),
        Plain(1207, 4),
        Plain(1208, 4),
        Plain(1209, 4),
        Plain(1210, 4),
        Tagged1217(),
        Plain(1300, 6),
        Tagged(1400, 7),
    };
    return spec;
}

}  // namespace tblwrite
