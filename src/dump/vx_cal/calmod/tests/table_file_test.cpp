/*
 * Tests table file reading and writing against images that tblwrite builds in memory. Where a test
 * needs damaged or swapped fields, it patches the image, mostly at offsets taken from TableMap.
 * Open then writes the image to a temporary directory and opens it in access_, and the load and
 * store calls are judged by their codes, the chunk bytes and the file's content. TearDown gives
 * back what access_ still holds before it compares the platform's live counts.
 */
#include "table_file.h"

#include <gtest/gtest.h>

#include "byte_order.h"
#include "table_writer.h"
#include "test_support.h"

namespace calmod {
namespace {

using calmod_test::LiveCounts;
using calmod_test::ReadBytes;
using calmod_test::TempDir;
using calmod_test::Wide;
using calmod_test::WriteBytes;

// Stores the low byte first on any host: 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
// Stores the high byte first: the shift runs from 24 down to 0, so 7 becomes 00 00 00 07.
void PutBE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
void PutBE16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

tblwrite::Chunk Chunk(uint32_t slot, uint16_t id, std::vector<uint8_t> data) {
    tblwrite::Chunk chunk;
    chunk.slot = slot;
    chunk.id = id;
    chunk.data = std::move(data);
    return chunk;
}

class TableFileTest : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT, so chunk and file are released here whatever state the test
    // left. The counts must be compared last, because a chunk or file still held would show up as
    // a difference from start_.
    void TearDown() override {
        ReleaseChunk(access_);
        CloseFile(access_.file);
        EXPECT_EQ(LiveCounts{}, start_);
    }
    // Writes the image as t.tbl and opens it for update in access_.
    void Open(const std::vector<uint8_t>& image) {
        // Lets a test call Open repeatedly: the handle of the previous image is closed before the
        // file is rewritten and access_.file is used again.
        CloseFile(access_.file);
        WriteBytes(dir_ / "t.tbl", image);
        // A failed ASSERT only leaves this helper; the calling test runs on.
        ASSERT_EQ(OpenFile(access_.file, wideDir_.c_str(), "t.tbl", kModeUpdate), kCalOk);
    }
    // Reads the identification through a buffer larger than kIdentBytes and prefilled with 0x55,
    // so a write past the limit changes a marker byte. After an expected failure the buffer is not
    // read as a string, since it may hold no terminator, and the result is empty.
    std::string Ident(const std::vector<uint8_t>& image, uint8_t hostOrder, CalCode expected = kCalOk) {
        WriteBytes(dir_ / "i.tbl", image);
        char text[40];
        std::memset(text, 0x55, sizeof text);
        EXPECT_EQ(ReadTableIdent("i.tbl", wideDir_.c_str(), text, hostOrder), expected);
        for (size_t i = kIdentBytes; i < sizeof text; ++i) EXPECT_EQ(text[i], 0x55) << "overrun at " << i;
        return expected == kCalOk ? std::string(text) : std::string();
    }

    TempDir dir_;
    std::u16string wideDir_ = Wide(dir_.path());
    LiveCounts start_;
    ChunkAccess access_{};
};

TEST_F(TableFileTest, IdentificationText) {
    tblwrite::TableSpec spec;
    spec.ident = "VX1160 halftone tables 1.00";
    EXPECT_EQ(Ident(tblwrite::BuildTable(spec), kHostLittleEndian), spec.ident);
    spec.ident = "";
    EXPECT_EQ(Ident(tblwrite::BuildTable(spec), kHostLittleEndian), "");
    // The stored length is forced to -5 while the text stays empty; a negative length must read as
    // empty text, not as an error.
    spec.identLength = -5;
    EXPECT_EQ(Ident(tblwrite::BuildTable(spec), kHostLittleEndian), "");
    // Longer texts are cut to 31 bytes and the buffer is not overrun.
    spec.identLength.reset();
    spec.ident = std::string(40, 'x');
    EXPECT_EQ(Ident(tblwrite::BuildTable(spec), kHostLittleEndian), std::string(31, 'x'));

    // P and L are converted for a big-endian host.
    spec.ident = "swapped";
    tblwrite::TableMap map;
    std::vector<uint8_t> image = tblwrite::BuildTable(spec, &map);
    // Only the position at byte 4 and the length word are rewritten high byte first; the text is
    // single bytes and stays as it is. The 7 is the length of "swapped".
    PutBE32(image, 4, map.identPosition);
    PutBE32(image, map.identPosition + 4, 7);
    EXPECT_EQ(Ident(image, kHostBigEndian), "swapped");
}

TEST_F(TableFileTest, IdentificationOutsideTheFileFails) {
    tblwrite::TableSpec spec;
    spec.ident = "abc";
    tblwrite::TableMap map;
    std::vector<uint8_t> image = tblwrite::BuildTable(spec, &map);
    std::vector<uint8_t> bad = image;
    // This length is positive as a signed number but runs far past the end, so it must fail,
    // unlike an overlong text that lies wholly in the file, which is cut.
    Put32(bad, map.identPosition + 4, 0x7FFFFFF0u);
    Ident(bad, kHostLittleEndian, kCalErrFile);
    bad = image;
    // A position equal to the file size is the first offset past the last byte, the smallest one
    // that must be refused.
    Put32(bad, 4, static_cast<uint32_t>(image.size()));
    Ident(bad, kHostLittleEndian, kCalErrFile);
    char text[kIdentBytes];
    EXPECT_EQ(ReadTableIdent("none.tbl", wideDir_.c_str(), text, kHostLittleEndian), kCalErrFile);
}

TEST_F(TableFileTest, LocateChunkBySlotAndIdInDirectoryOrder) {
    tblwrite::TableSpec spec;
    spec.sharedDirectory = true;
    // Both slots share one directory here. Id 1200 appears twice with 3 and 2 bytes, so a loaded
    // size of 3 shows that the first entry wins.
    spec.chunks = {Chunk(kDbSlot, 1201, {9, 9}), Chunk(kHtSlot, 1200, {1, 2, 3}), Chunk(kHtSlot, 1200, {4, 5}),
                   Chunk(kDbSlot, 1000, {7})};
    Open(tblwrite::BuildTable(spec));

    ASSERT_EQ(LoadChunk(access_, "VXHT", 1200, kHtSlot), kCalOk);
    EXPECT_EQ(access_.chunkSize, 3);
    EXPECT_EQ(access_.request.size, 3);
    EXPECT_STREQ(access_.request.tag, "VXHT");
    EXPECT_EQ(std::vector<uint8_t>(access_.chunkData, access_.chunkData + 3), (std::vector<uint8_t>{1, 2, 3}));
    ReleaseChunk(access_);
    EXPECT_EQ(access_.chunkData, nullptr);
    // A second release of the same access must do no harm; TearDown depends on this after tests
    // that have already released their chunk.
    ReleaseChunk(access_);

    // Id 1201 exists, but only under the other slot; a slot-8 lookup reads the same directory.
    EXPECT_EQ(LoadChunk(access_, "VXHT", 1201, kHtSlot), kCalErrNoChunk);
    ASSERT_EQ(LoadChunk(access_, "VXDB", 1000, kDbSlot), kCalOk);
    EXPECT_EQ(access_.chunkData[0], 7);
    ReleaseChunk(access_);

    // A table without chunks is still well formed, so the lookup reports a missing chunk and not a
    // file error.
    tblwrite::TableSpec empty;
    Open(tblwrite::BuildTable(empty));
    EXPECT_EQ(LoadChunk(access_, "VXHT", 1200, kHtSlot), kCalErrNoChunk);
    EXPECT_EQ(access_.chunkData, nullptr);
}

TEST_F(TableFileTest, CountsAndPositionsThatDoNotFitTheFileFail) {
    tblwrite::TableSpec spec;
    spec.chunks = {Chunk(kHtSlot, 1200, std::vector<uint8_t>(16, 1))};
    tblwrite::TableMap map;
    const std::vector<uint8_t> image = tblwrite::BuildTable(spec, &map);
    const uint32_t dir = map.htDirectory;
    const uint32_t q = map.chunks[0].position;
    const auto size = static_cast<uint32_t>(image.size());
    struct Patch {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Each patch replaces one word. A slot number is itself the file offset where its directory's
    // position is stored, hence kHtSlot as an offset. At q stands the chunk's 4-byte size,
    // followed by its data, so size - q - 4 bytes fit at most: with q = 100 and size = 120, 16 fit
    // and the patched 17 must be refused.
    const Patch patches[] = {
        {"directory beyond the end", kHtSlot, size},
        {"entry count beyond the file", dir, 0x10000000u},
        {"negative entry count", dir, 0xFFFFFFFFu},
        {"chunk position beyond the end", dir + 12, size + 100},
        {"chunk size beyond the file", q, 0x7FFFFFFFu},
        {"chunk size one byte too large", q, size - q - 3},
        {"negative chunk size", q, 0x80000000u},
    };
    for (const Patch& patch : patches) {
        // Patching a fresh copy keeps one fault per run, so a failure points to the named field.
        std::vector<uint8_t> bad = image;
        Put32(bad, patch.at, patch.value);
        Open(bad);
        EXPECT_EQ(LoadChunk(access_, "VXHT", 1200, kHtSlot), kCalErrFile) << patch.what;
        EXPECT_EQ(access_.chunkData, nullptr) << patch.what;
    }
}

TEST_F(TableFileTest, StoreChunkWritesBackInPlace) {
    tblwrite::TableSpec spec;
    spec.chunks = {Chunk(kHtSlot, 1200, {1, 2, 3, 4}), Chunk(kHtSlot, 1201, {5, 6})};
    tblwrite::TableMap map;
    const std::vector<uint8_t> image = tblwrite::BuildTable(spec, &map);
    Open(image);
    ASSERT_EQ(LoadChunk(access_, "VXHT", 1200, kHtSlot), kCalOk);
    access_.chunkData[1] = 0xEE;
    ASSERT_EQ(StoreChunk(access_, "VXHT", 1200, kHtSlot), kCalOk);
    // Closing before the file is read back makes sure that buffered writes have reached it.
    CloseFile(access_.file);
    std::vector<uint8_t> expected = image;
    // The whole file is compared with an image that differs in this one byte, so a write at a
    // wrong place fails the test too.
    expected[map.chunks[0].dataOffset + 1] = 0xEE;
    EXPECT_EQ(ReadBytes(dir_ / "t.tbl"), expected);

    // The chunk's size in the file no longer matches the loaded one: nothing is written.
    Open(image);
    ASSERT_EQ(LoadChunk(access_, "VXHT", 1200, kHtSlot), kCalOk);
    access_.chunkSize = 3;
    EXPECT_EQ(StoreChunk(access_, "VXHT", 1200, kHtSlot), kCalErrFile);
    // The size is put back so that the id is now what does not match. StoreChunk answers an absent
    // id with kCalErrFile, where LoadChunk returns kCalErrNoChunk.
    access_.chunkSize = 4;
    EXPECT_EQ(StoreChunk(access_, "VXHT", 1202, kHtSlot), kCalErrFile);
    ReleaseChunk(access_);
    // After the release there is no chunk data to write, and the store must refuse although the id
    // exists.
    EXPECT_EQ(StoreChunk(access_, "VXHT", 1200, kHtSlot), kCalErrFile);
    CloseFile(access_.file);
    EXPECT_EQ(ReadBytes(dir_ / "t.tbl"), image);
}

// Unit groups of each record kind: offset, width in bytes, count.
struct UnitGroup {
    uint32_t offset;
    uint32_t width;
    uint32_t count;
};
// Indexed by record kind, with offsets from the record's start. For kind 0, 26 words cover bytes 0
// to 103 and two more cover 152 to 159; bytes outside the groups must come through the conversion
// unchanged.
const std::vector<UnitGroup> kKindUnits[3] = {
    {{0, 4, 26}, {152, 4, 2}},
    {{0, 4, 27}, {156, 4, 2}},
    {{0, 4, 1}, {4, 2, 10}, {24, 4, 17}, {140, 4, 2}, {280, 2, 10}},
};

TEST_F(TableFileTest, DbChunkRecordsAreConvertedForABigEndianHost) {
    for (uint16_t kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        const uint32_t recordBytes = kDbRecordBytes[kind];
        // A chunk of two records written big-endian; every byte outside the units is 0xB0 + offset.
        std::vector<uint8_t> data(12 + 2 * size_t{recordBytes});
        // The 12-byte header is three words: the kind, the record count and a third one whose four
        // bytes all differ, so a missed swap shows.
        PutBE32(data, 0, kind);
        PutBE32(data, 4, 2);
        PutBE32(data, 8, 0x01020304u);
        std::vector<bool> isUnit(recordBytes, false);
        for (const UnitGroup& g : kKindUnits[kind])
            for (uint32_t b = 0; b < g.width * g.count; ++b) isUnit[g.offset + b] = true;
        for (uint32_t r = 0; r < 2; ++r) {
            const uint32_t base = 12 + r * recordBytes;
            // The filler wraps at 256, so offset 80 gives 0x00.
            for (uint32_t b = 0; b < recordBytes; ++b)
                if (!isUnit[b]) data[base + b] = static_cast<uint8_t>(0xB0 + b);
            for (const UnitGroup& g : kKindUnits[kind])
                for (uint32_t u = 0; u < g.count; ++u) {
                    const uint32_t at = base + g.offset + g.width * u;
                    if (g.width == 4) {
                        // The value carries its own position, so a unit swapped with the wrong
                        // width or taken from another place cannot match. The first unit of the
                        // first record lies at 12 and holds 0x1100000C, stored as 11 00 00 0C.
                        PutBE32(data, at, 0x11000000u + at);
                    } else {
                        PutBE16(data, at, static_cast<uint16_t>(0x1100u + at));
                    }
                }
        }
        tblwrite::TableSpec spec;
        // Only the chunk's content is big-endian; the directory around it stays as BuildTable
        // writes it.
        spec.chunks = {Chunk(kDbSlot, 1000, data)};
        Open(tblwrite::BuildTable(spec));
        DbChunk db{};
        ASSERT_EQ(LoadDbChunk(access_, kHostBigEndian, 1000, db), kCalOk);
        EXPECT_EQ(db.kind, kind);
        EXPECT_EQ(db.recordCount, 2);
        EXPECT_EQ(db.header[2], 0x01020304u);
        // The records are a view into the loaded chunk just past its header, not a copy, so they
        // must be read before ReleaseChunk.
        EXPECT_EQ(db.records, access_.chunkData + 12);
        for (uint32_t r = 0; r < 2; ++r) {
            const uint32_t base = 12 + r * recordBytes;
            for (uint32_t b = 0; b < recordBytes; ++b) {
                if (!isUnit[b]) {
                    ASSERT_EQ(access_.chunkData[base + b], static_cast<uint8_t>(0xB0 + b)) << b;
                }
            }
            for (const UnitGroup& g : kKindUnits[kind])
                for (uint32_t u = 0; u < g.count; ++u) {
                    const uint32_t at = base + g.offset + g.width * u;
                    if (g.width == 4) {
                        ASSERT_EQ(Load32(access_.chunkData + at), 0x11000000u + at) << at;
                    } else {
                        ASSERT_EQ(Load16(access_.chunkData + at), 0x1100u + at) << at;
                    }
                }
        }
        ReleaseChunk(access_);
    }
}

TEST_F(TableFileTest, DbChunkShapes) {
    const int32_t ids[] = {1200, 1201};
    std::vector<uint8_t> kind7 = tblwrite::DbChunk(7, ids);
    Put32(kind7, 4, 0x7FFFFFFFu);  // records of unknown kinds are not counted against the size
    // The chunk is built with two records, so a count of 3 asks for more bytes than it has.
    std::vector<uint8_t> tooMany = tblwrite::DbChunk(0, ids);
    Put32(tooMany, 4, 3);
    std::vector<uint8_t> negative = tblwrite::DbChunk(1, ids);
    Put32(negative, 4, 0xFFFFFFFFu);
    tblwrite::TableSpec spec;
    // The word 0x00050002 has a nonzero upper half, which must not affect the kind. Chunk 1004 has
    // 8 bytes, too few for the 12-byte header.
    spec.chunks = {Chunk(kDbSlot, 1000, tblwrite::DbChunk(0x00050002u, ids)), Chunk(kDbSlot, 1001, kind7),
                   Chunk(kDbSlot, 1002, tooMany), Chunk(kDbSlot, 1003, negative),
                   Chunk(kDbSlot, 1004, {1, 2, 3, 4, 5, 6, 7, 8})};
    Open(tblwrite::BuildTable(spec));
    DbChunk db{};
    ASSERT_EQ(LoadDbChunk(access_, kHostLittleEndian, 1000, db), kCalOk);
    EXPECT_EQ(db.kind, 2);  // the kind is the low 16 bits of the word
    EXPECT_EQ(db.recordCount, 2);
    ReleaseChunk(access_);
    ASSERT_EQ(LoadDbChunk(access_, kHostLittleEndian, 1001, db), kCalOk);
    EXPECT_EQ(db.kind, 7);
    ReleaseChunk(access_);
    // No ReleaseChunk follows these refused loads: a load that fails after reading the chunk must
    // free it itself, which the null check below and the live counts in TearDown confirm.
    EXPECT_EQ(LoadDbChunk(access_, kHostLittleEndian, 1002, db), kCalErrFile);
    EXPECT_EQ(LoadDbChunk(access_, kHostLittleEndian, 1003, db), kCalErrFile);
    EXPECT_EQ(LoadDbChunk(access_, kHostLittleEndian, 1004, db), kCalErrFile);
    EXPECT_EQ(LoadDbChunk(access_, kHostLittleEndian, 1005, db), kCalErrNoChunk);
    EXPECT_EQ(access_.chunkData, nullptr);
}

}  // namespace
}  // namespace calmod
