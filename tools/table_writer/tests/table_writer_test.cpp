// Tests of the table file writer. Files are read back with a small reader of
// the container layout written here from the layout alone, independent of the
// writer's code.
#include "table_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/wait.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A read past the end marks the test as failed but does not stop it: the caller goes on with 0.
// U16 and Slice follow the same rule.
uint32_t U32(const Bytes& b, size_t at) {
    if (at + 4 > b.size()) {
        ADD_FAILURE() << "read of 4 bytes at " << at << " past the end (" << b.size() << ")";
        return 0;
    }
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t U16(const Bytes& b, size_t at) {
    if (at + 2 > b.size()) {
        ADD_FAILURE() << "read of 2 bytes at " << at << " past the end (" << b.size() << ")";
        return 0;
    }
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
Bytes Slice(const Bytes& b, size_t at, size_t n) {
    if (at + n > b.size()) {
        ADD_FAILURE() << "slice of " << n << " bytes at " << at << " past the end";
        return {};
    }
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

struct Entry {
    uint32_t slot;
    uint16_t id;
    uint32_t position;
};
struct ParsedTable {
    uint32_t identPos = 0, dbDir = 0, htDir = 0;
    int32_t identLength = 0;
    std::string ident;
    std::vector<Entry> db, ht;  // the directories reached through slots 8 and 20
};

std::vector<Entry> ReadDirectory(const Bytes& b, uint32_t at) {
    std::vector<Entry> out;
    const auto n = static_cast<int32_t>(U32(b, at));
    // The failure check ends the loop after the first bad read; without it a garbage count could
    // log failures for millions of entries. It also sees failures from earlier in the same test,
    // in which case the list comes back empty. A negative count gives an empty list too.
    for (int32_t i = 0; i < n && !::testing::Test::HasFailure(); ++i) {
        const size_t e = at + 4 + 12 * static_cast<size_t>(i);
        out.push_back({U32(b, e), U16(b, e + 4), U32(b, e + 8)});
    }
    return out;
}

// Follows the positions in the header and assumes no order of the parts, so a change of layout
// order in the writer does not break the reader.
ParsedTable Parse(const Bytes& b) {
    ParsedTable t;
    t.identPos = U32(b, 4);
    t.dbDir = U32(b, 8);
    t.htDir = U32(b, 20);
    t.identLength = static_cast<int32_t>(U32(b, t.identPos + 4));
    // A negative length must not reach the cast to size_t, where it would become a huge number.
    // The text then stays empty while identLength keeps the value read.
    if (t.identLength > 0) {
        const Bytes text = Slice(b, t.identPos + 8, static_cast<size_t>(t.identLength));
        t.ident.assign(text.begin(), text.end());
    }
    t.db = ReadDirectory(b, t.dbDir);
    t.ht = ReadDirectory(b, t.htDir);
    return t;
}

// The data of the first chunk with this slot and id in the directory.
Bytes ChunkData(const Bytes& b, const std::vector<Entry>& dir, uint32_t slot, uint16_t id) {
    for (const Entry& e : dir) {
        // Slot and id must both match, since one directory may list the same id under two slots.
        // The size word, not the gap to the next chunk, sets how much is returned.
        if (e.slot == slot && e.id == id) return Slice(b, e.position + 4, U32(b, e.position));
    }
    ADD_FAILURE() << "no chunk " << id << " in slot " << slot;
    return {};
}

// A file that can't be opened reads as empty, so callers notice it by comparing the bytes or by
// checking for an empty result.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Steps of 3 keep a ramp distinct from the identity curve with its steps of 16, and different
// starts keep ramps distinct from one another.
tblwrite::Curve Ramp(uint16_t start) {
    tblwrite::Curve c{};
    for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint16_t>(start + 3 * i);
    return c;
}

tblwrite::Curve CurveAt(const Bytes& b, size_t at) {
    tblwrite::Curve c{};
    for (size_t i = 0; i < c.size(); ++i) c[i] = U16(b, at + 2 * i);
    return c;
}

// Interleaves the two slots, repeats id 1200 in one slot, and uses data sizes 5, 3, 0, 40 and 2,
// so that padding, an empty chunk and the order of duplicates are all exercised.
tblwrite::TableSpec MixedSpec() {
    tblwrite::TableSpec spec;
    spec.ident = "ident text";
    spec.chunks = {
        {tblwrite::kHtSlot, 1200, Bytes{1, 2, 3, 4, 5}, {}, {}},
        {tblwrite::kDbSlot, 1000, Bytes{9, 8, 7}, {}, {}},
        {tblwrite::kHtSlot, 1201, Bytes{}, {}, {}},
        {tblwrite::kDbSlot, 1005, Bytes(40, 0xAB), {}, {}},
        {tblwrite::kHtSlot, 1200, Bytes{6, 6}, {}, {}},
    };
    return spec;
}

// For this spec the "VXDB" directory lies at 44, the "VXHT" directory at 72 and the chunks at 112,
// 124, 132, 136 and 180, in a file of 188 bytes.
TEST(TableWriter, SeparateDirectoriesListEachSlotsChunksInOrder) {
    const tblwrite::TableSpec spec = MixedSpec();
    tblwrite::TableMap map;
    const Bytes b = tblwrite::BuildTable(spec, &map);
    const ParsedTable t = Parse(b);

    EXPECT_EQ(Slice(b, 0, 4), (Bytes{'V', 'X', 'T', 'B'}));
    EXPECT_EQ(Slice(b, 12, 8), Bytes(8, 0));
    EXPECT_EQ(t.ident, "ident text");
    EXPECT_NE(t.dbDir, t.htDir);
    EXPECT_EQ(map.identPosition, t.identPos);
    EXPECT_EQ(map.dbDirectory, t.dbDir);
    EXPECT_EQ(map.htDirectory, t.htDir);

    ASSERT_EQ(t.db.size(), 2u);
    ASSERT_EQ(t.ht.size(), 3u);
    const std::vector<std::pair<uint32_t, uint16_t>> dbWant = {{8, 1000}, {8, 1005}};
    const std::vector<std::pair<uint32_t, uint16_t>> htWant = {{20, 1200}, {20, 1201}, {20, 1200}};
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(std::make_pair(t.db[i].slot, t.db[i].id), dbWant[i]);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::make_pair(t.ht[i].slot, t.ht[i].id), htWant[i]);

    // Every chunk: its size word and data at the listed position, 4-aligned,
    // and chunks do not overlap one another or the directories.
    const std::vector<Entry> all = {t.ht[0], t.db[0], t.ht[1], t.db[1], t.ht[2]};
    // The "VXHT" directory is the later of the two, so its end, 72 + 4 + 36 = 112, is the lowest
    // position a chunk may have. From here on, end follows the last data byte of the chunk just
    // checked. The entries in all are put back into the order of spec.chunks, so index i fits the
    // spec and the map as well.
    uint32_t end = t.htDir + 4 + 12 * 3;
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].position % 4, 0u);
        EXPECT_GE(all[i].position, end);
        EXPECT_EQ(U32(b, all[i].position), spec.chunks[i].data.size());
        EXPECT_EQ(Slice(b, all[i].position + 4, spec.chunks[i].data.size()), spec.chunks[i].data);
        EXPECT_EQ(map.chunks[i].position, all[i].position);
        EXPECT_EQ(map.chunks[i].dataOffset, all[i].position + 4);
        end = all[i].position + 4 + static_cast<uint32_t>(spec.chunks[i].data.size());
    }
    EXPECT_LE(end, b.size());
    // After the last chunk there may be padding to the 4-byte boundary, at most 3 bytes: here the
    // data ends at 186 and the file at 188.
    EXPECT_LT(b.size(), end + 4u);
}

TEST(TableWriter, SharedDirectoryListsBothSlotsFromBothHeaderSlots) {
    tblwrite::TableSpec spec = MixedSpec();
    spec.sharedDirectory = true;
    spec.chunks.push_back({tblwrite::kDbSlot, 1200, Bytes{0x55}, {}, {}});  // same id, other slot
    const Bytes b = tblwrite::BuildTable(spec);
    const ParsedTable t = Parse(b);
    EXPECT_EQ(t.dbDir, t.htDir);
    ASSERT_EQ(t.ht.size(), spec.chunks.size());
    for (size_t i = 0; i < spec.chunks.size(); ++i) {
        EXPECT_EQ(t.ht[i].slot, spec.chunks[i].slot);
        EXPECT_EQ(t.ht[i].id, spec.chunks[i].id);
    }
    // A lookup by id alone would stop at the first chunk 1200, which belongs to slot 20, and
    // return five bytes instead of this one.
    EXPECT_EQ(ChunkData(b, t.db, tblwrite::kDbSlot, 1200), Bytes{0x55});
    EXPECT_EQ(ChunkData(b, t.ht, tblwrite::kHtSlot, 1200), (Bytes{1, 2, 3, 4, 5}));
}

TEST(TableWriter, EmptySpecGivesEmptyDirectoriesAndEmptyIdent) {
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        tblwrite::TableSpec spec;
        spec.sharedDirectory = shared;
        const Bytes b = tblwrite::BuildTable(spec);
        const ParsedTable t = Parse(b);
        EXPECT_EQ(t.identLength, 0);
        EXPECT_TRUE(t.db.empty());
        EXPECT_TRUE(t.ht.empty());
        // An empty directory is still a count word of 4 bytes. With separate directories they lie
        // at 32 and 36 and the file has 40 bytes; with a shared one it lies at 32 and the file has
        // 36.
        EXPECT_EQ(b.size(), std::max(t.dbDir, t.htDir) + 4u);
    }
}

TEST(TableWriter, OverridesWriteTheGivenWordsAndNothingElse) {
    tblwrite::TableSpec spec;
    spec.ident = "abc";
    spec.identLength = 40;  // longer than the text
    spec.chunks = {
        {tblwrite::kHtSlot, 1200, Bytes{1, 2, 3, 4}, int32_t{8}, {}},
        {tblwrite::kHtSlot, 1201, Bytes{7, 7, 7}, {}, uint32_t{0x00FFFFF0}},
        {tblwrite::kHtSlot, 1202, Bytes{5}, {}, {}},
    };
    tblwrite::TableMap map;
    // The same table without the dangling chunk 1201, as a yardstick for the file length.
    const Bytes plain = tblwrite::BuildTable({"abc", {spec.chunks[0], spec.chunks[2]}, false, {}});
    const Bytes b = tblwrite::BuildTable(spec, &map);
    // Parses the plain image because the length word in b is 40 and would pull directory bytes
    // into the ident. The positions taken from it hold for b too: the text is the same and the
    // "VXDB" directory is empty in both, so both directories start at the same place.
    const ParsedTable t = Parse(plain);
    EXPECT_EQ(U32(b, t.identPos + 4), 40u);
    ASSERT_EQ(map.chunks.size(), 3u);
    EXPECT_EQ(U32(b, map.chunks[0].position), 8u);
    EXPECT_EQ(Slice(b, map.chunks[0].dataOffset, 4), (Bytes{1, 2, 3, 4}));
    // Skips the count word, the first entry of 12 bytes, and the slot and id words of the second
    // entry to reach its position word.
    EXPECT_EQ(U32(b, t.htDir + 4 + 12 + 8), 0x00FFFFF0u);  // the dangling entry
    EXPECT_EQ(map.chunks[1].dataOffset, 0u);
    // The dangling chunk takes no room: the file is as long as the one
    // without it plus its directory entry.
    EXPECT_EQ(b.size(), plain.size() + 12);
}

// The record sizes and id offsets are spelled out here instead of taken from the header's
// constants, so a wrong constant fails the test.
TEST(TableWriter, DbChunkRecordLayouts) {
    struct Case {
        uint32_t kind;
        size_t recordSize;
        size_t idOffset;
        bool half;
    };
    // The negative id checks that the sign survives, above all in the 16-bit field of kind 2.
    const std::vector<int32_t> ids = {1200, 1217, -2};
    for (const Case c : {Case{0, 164, 64, false}, Case{1, 296, 36, false}, Case{2, 300, 22, true},
                         Case{0x00010001, 296, 36, false}}) {
        SCOPED_TRACE(c.kind);
        const Bytes d = tblwrite::DbChunk(c.kind, ids);
        ASSERT_EQ(d.size(), 12 + c.recordSize * ids.size());
        EXPECT_EQ(U32(d, 0), c.kind);
        EXPECT_EQ(U32(d, 4), ids.size());
        for (size_t r = 0; r < ids.size(); ++r) {
            // For kind 2 the id of record 1 is expected at 12 + 300 + 22 = 334.
            const size_t at = 12 + r * c.recordSize + c.idOffset;
            if (c.half) {
                EXPECT_EQ(static_cast<int16_t>(U16(d, at)), ids[r]);
                // The half-words beside the id are no part of it.
                EXPECT_NE(U16(d, at + 2), 0);
                EXPECT_NE(U16(d, at + 2), 0xFFFF);
            } else {
                EXPECT_EQ(static_cast<int32_t>(U32(d, at)), ids[r]);
            }
            // A word read one place early is not an id.
            EXPECT_GT(U32(d, at - 4), 0x10000u);
        }
    }
    // Other kinds carry no records.
    const Bytes other = tblwrite::DbChunk(3, ids);
    // The three ids passed in are dropped, and the count word says 0 to match.
    EXPECT_EQ(other.size(), 12u);
    EXPECT_EQ(U32(other, 0), 3u);
    EXPECT_EQ(U32(other, 4), 0u);
    EXPECT_EQ(tblwrite::DbChunk(0, {}).size(), 12u);
}

TEST(TableWriter, PlainChunkHoldsCurvesLittleEndianBackToBack) {
    const std::vector<tblwrite::Curve> curves = {Ramp(0), Ramp(0x1234), tblwrite::IdentityCurve()};
    const Bytes d = tblwrite::PlainHtChunk(curves);
    ASSERT_EQ(d.size(), 3 * 512u);
    // The first entry of the second curve is 0x1234, whose two bytes differ, so a swapped byte
    // order shows.
    EXPECT_EQ(d[512 + 0], 0x34);
    EXPECT_EQ(d[512 + 1], 0x12);
    for (size_t i = 0; i < curves.size(); ++i) EXPECT_EQ(CurveAt(d, 512 * i), curves[i]);
    EXPECT_EQ(tblwrite::IdentityCurve()[255], 4080);
    EXPECT_TRUE(tblwrite::PlainHtChunk({}).empty());
}

// Entry 0 is the plane count, with its tag at 16 and its value at 20; the entry for curve j
// follows at 24 + 8 j, with its block offset at 28 + 8 j.
TEST(TableWriter, TaggedChunkFromCurves) {
    const std::vector<tblwrite::Curve> curves = {Ramp(1), Ramp(2), Ramp(3), Ramp(4)};
    const Bytes d = tblwrite::TaggedHtChunk(curves);
    EXPECT_EQ(U32(d, 0), 0x50178516u);
    ASSERT_EQ(U32(d, 8), 5u);
    EXPECT_EQ(U32(d, 16), 0xF8000000u);
    EXPECT_EQ(U32(d, 20), 4u);
    std::set<uint32_t> blocks;
    for (size_t j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(U32(d, 24 + 8 * j) >> 24, 0xDCu);
        const uint32_t b = U32(d, 28 + 8 * j);
        // Collected to prove that the four entries lead to four different blocks.
        blocks.insert(b);
        EXPECT_GE(b, 16u + 8 * 5);  // after the entries
        EXPECT_EQ(U32(d, b + 24) >> 24, 0xF8u);
        EXPECT_EQ(U32(d, b + 28), j);
        EXPECT_EQ(U32(d, b + 56), 0x44000100u);
        const uint32_t v = U32(d, b + 60);
        // The curve offset counts from the start of the block, not of the chunk. The check is an
        // ASSERT so that CurveAt is not run on an offset past the end.
        ASSERT_LE(b + v + 512, d.size());
        EXPECT_EQ(CurveAt(d, b + v), curves[j]);
    }
    EXPECT_EQ(blocks.size(), 4u);

    // The typed vector selects the overload that takes curves. What remains is the 16-byte header
    // and one entry, a plane count of 0.
    const Bytes none = tblwrite::TaggedHtChunk(std::vector<tblwrite::Curve>{});
    EXPECT_EQ(none.size(), 24u);
    EXPECT_EQ(U32(none, 8), 1u);
    EXPECT_EQ(U32(none, 20), 0u);
}

// Uses an unusual entry order, an unknown tag and odd block words to show that the writer passes
// them on unchanged. Only the value of a block entry is worked out by the writer.
TEST(TableWriter, TaggedChunkFromEntriesKeepsGivenWords) {
    tblwrite::TaggedSpec spec;
    spec.entries = {tblwrite::BlockEntry(1), tblwrite::SkipEntry(), {0x12345678, -7, -1},
                    tblwrite::PlaneCountEntry(8)};
    tblwrite::PlaneBlock a;
    a.curve = Ramp(9);
    tblwrite::PlaneBlock b;
    b.tagWord = 0xF7000001;
    b.k = 6;
    b.formatWord = 0x44000101;
    b.curveOffset = 100000;
    spec.blocks = {a, b};
    const Bytes d = tblwrite::TaggedHtChunk(spec);
    ASSERT_EQ(d.size(), 16 + 8 * 4 + 2 * tblwrite::kPlaneBlockSize);
    EXPECT_EQ(U32(d, 8), 4u);
    // The value of entry 0, which refers to block 1: 16 + 32 + 576 = 624, though no entry refers
    // to block 0.
    const uint32_t second = U32(d, 20);
    EXPECT_EQ(second, 16 + 8 * 4 + tblwrite::kPlaneBlockSize);
    EXPECT_EQ(U32(d, 24), 0x9A000000u);
    EXPECT_EQ(U32(d, 32), 0x12345678u);
    EXPECT_EQ(static_cast<int32_t>(U32(d, 36)), -7);
    EXPECT_EQ(U32(d, 40), 0xF8000000u);
    EXPECT_EQ(U32(d, 44), 8u);
    // Block 0 starts at 48, right after the entries, and its default offset word of 64 puts the
    // curve at 112.
    EXPECT_EQ(CurveAt(d, 48 + U32(d, 48 + 60)), Ramp(9));
    EXPECT_EQ(U32(d, second + 24), 0xF7000001u);
    EXPECT_EQ(U32(d, second + 28), 6u);
    EXPECT_EQ(U32(d, second + 56), 0x44000101u);
    // The offset is kept as given although the chunk has just 1200 bytes.
    EXPECT_EQ(U32(d, second + 60), 100000u);
}

TEST(TableWriter, WriteTableFileWritesTheImageAndReportsFailure) {
    const std::string path = std::string(TEST_OUTPUT_DIR) + "/written.tbl";
    const tblwrite::TableSpec spec = MixedSpec();
    ASSERT_TRUE(tblwrite::WriteTableFile(path, spec));
    EXPECT_EQ(ReadFile(path), tblwrite::BuildTable(spec));
    // fopen does not create directories, so the open fails and the function returns false.
    EXPECT_FALSE(tblwrite::WriteTableFile(std::string(TEST_OUTPUT_DIR) + "/no/such/dir/x.tbl", spec));
    std::remove(path.c_str());
}

// The command goes through a shell: its own path is quoted so that it may contain blanks, while
// args is left bare for the shell to split and unquote. Error output is discarded. An ending other
// than a normal exit gives -1, which matches none of the expected codes.
int RunVxtable(const std::string& args) {
    const std::string command = std::string("\"") + VXTABLE_COMMAND + "\" " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Vxtable, WritesTheDescribedFile) {
    const std::string path = std::string(TEST_OUTPUT_DIR) + "/cmd.tbl";
    ASSERT_EQ(RunVxtable("--ident 'cmd ident' --db 1000:2:1200,1300 --plain 1200 --tagged 1300:6 " + path), 0);
    const Bytes b = ReadFile(path);
    const ParsedTable t = Parse(b);
    EXPECT_EQ(t.ident, "cmd ident");
    EXPECT_EQ(ChunkData(b, t.db, 8, 1000), tblwrite::DbChunk(2, std::vector<int32_t>{1200, 1300}));
    std::vector<tblwrite::Curve> plain, tagged;
    // The command line gives no plane count for table 1200 and four planes are expected; for table
    // 1300 it asks for six.
    for (int p = 0; p < 4; ++p) plain.push_back(tblwrite::SampleCurve(1200, p));
    for (int p = 0; p < 6; ++p) tagged.push_back(tblwrite::SampleCurve(1300, p));
    EXPECT_EQ(ChunkData(b, t.ht, 20, 1200), tblwrite::PlainHtChunk(plain));
    EXPECT_EQ(ChunkData(b, t.ht, 20, 1300), tblwrite::TaggedHtChunk(tagged));
    std::remove(path.c_str());
}

TEST(Vxtable, RejectsBadUsage) {
    const std::string out = std::string(TEST_OUTPUT_DIR) + "/bad.tbl";
    const std::vector<std::string> cases = {"",        "--db 1000 ",          "--db x:0:1 ", "--plain 1200:8 ",
                                            "--bogus ", "--sample --shared ", "--ident"};
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        // The output path is left off in two cases: the empty one must run with no arguments at
        // all, and "--ident" must be the last argument so that its value is missing.
        EXPECT_EQ(RunVxtable(args + (args == "--ident" || args.empty() ? "" : out)), 2);
    }
    // Well-formed arguments with a path that can't be written give 1, which keeps a failed write
    // apart from the 2 for bad usage.
    EXPECT_EQ(RunVxtable("--sample " + std::string(TEST_OUTPUT_DIR) + "/no/such/dir/x.tbl"), 1);
}

// The sample file built by the project is the image of SampleTableSpec(), and holds
// what a calibration run needs: "VXDB" chunks of every record kind naming the
// built-in tables and tables without built-in curves, and a "VXHT" chunk,
// plain or tagged, for every table they name.
TEST(SampleTable, BuiltFileMatchesItsDescriptionAndCoversTheLayout) {
    const Bytes b = ReadFile(VX_SAMPLE_TABLE_FILE);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b, tblwrite::BuildTable(tblwrite::SampleTableSpec()));
    const ParsedTable t = Parse(b);
    EXPECT_GT(t.ident.size(), 0u);
    EXPECT_LE(t.ident.size(), 31u);

    // The base ids a calibration reads, as "VXDB" chunk ids.
    std::set<uint16_t> readIds;
    // 19 is absent from the list, so chunk 1019 is passed over below. Its table 1299 has no "VXHT"
    // chunk, and the lookup at the end would fail if it were gathered.
    for (int base : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 24, 25, 26,
                          27, 100, 101, 102, 128}) {
        readIds.insert(static_cast<uint16_t>(base + 1000));
    }
    std::set<uint32_t> kinds;
    std::set<int32_t> named;
    for (const Entry& e : t.db) {
        // The sample uses a shared directory, so t.db lists the "VXHT" chunks as well and the slot
        // has to be checked.
        if (e.slot != 8 || !readIds.count(e.id)) continue;
        const Bytes d = ChunkData(b, t.db, 8, e.id);
        const uint32_t kind = U32(d, 0) & 0xFFFF;
        // Must stop the test here, since kind indexes the two arrays of three elements below.
        ASSERT_LT(kind, 3u);
        kinds.insert(kind);
        const size_t size[] = {164, 296, 300}, off[] = {64, 36, 22};
        for (uint32_t r = 0; r < U32(d, 4); ++r) {
            const size_t at = 12 + r * size[kind] + off[kind];
            // Kind 2 holds a signed half-word, the others a full word; reading four bytes for kind
            // 2 would mix filler into the id.
            named.insert(kind == 2 ? int32_t{static_cast<int16_t>(U16(d, at))} : static_cast<int32_t>(U32(d, at)));
        }
    }
    EXPECT_EQ(kinds, (std::set<uint32_t>{0, 1, 2}));
    for (int32_t id : {1200, 1201, 1203, 1205, 1206, 1207, 1208, 1209, 1217}) EXPECT_TRUE(named.count(id)) << id;
    EXPECT_TRUE(named.count(1202));  // tables without built-in curves
    EXPECT_TRUE(named.count(1300));

    // The first word of the data tells the layouts apart. A plain chunk can't be mistaken for a
    // tagged one here: its curves start with entry 0 = 0, so the low half of that word is 0, while
    // the signature has 0x8516 there.
    bool sawPlain = false, sawTagged = false;
    for (int32_t id : named) {
        SCOPED_TRACE(id);
        const Bytes d = ChunkData(b, t.ht, 20, static_cast<uint16_t>(id));
        // One curve takes 512 bytes, so less can't be a table in either layout.
        ASSERT_GE(d.size(), 512u);
        (U32(d, 0) == 0x50178516u ? sawTagged : sawPlain) = true;
    }
    EXPECT_TRUE(sawPlain);
    EXPECT_TRUE(sawTagged);
}

}  // namespace
