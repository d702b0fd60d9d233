/*
 * Checks that a curve install rewrites the planes whose adjustment selects a built-in curve and
 * leaves the others as they were. One fixture hands single chunks in memory, plain or tagged, to
 * InstallChunkCurves. The other writes whole table files, opens them for update and lets
 * InstallAllCurves collect the table ids and change the chunks on disk. Expected curves are looked
 * up in the built-in groups or regenerated from the sample input, with a few fixed numbers as an
 * independent check. Adjustments have to be set before the install they are meant for.
 */
#include "curve_install.h"

#include <gtest/gtest.h>

#include "byte_order.h"
#include "table_writer.h"
#include "test_support.h"

namespace calmod {
namespace {

using calmod_test::JobFixture;
using calmod_test::LiveCounts;
using calmod_test::ReadBytes;
using calmod_test::TempDir;
using calmod_test::Wide;
using calmod_test::WriteBytes;
using Bytes = std::vector<uint8_t>;

// Decodes one curve from raw bytes, two per value, without relying on the byte order of the
// machine that runs the test. The bytes 0x5B 0x00 give 91 by default and 0x5B00 with bigEndian
// set. There is no bounds check, so the chunk must hold the whole curve from offset on.
Curve CurveAt(const Bytes& chunk, size_t offset, bool bigEndian = false) {
    Curve curve{};
    for (size_t i = 0; i < curve.size(); ++i) {
        const uint8_t lo = chunk[offset + 2 * i];
        const uint8_t hi = chunk[offset + 2 * i + 1];
        curve[i] = bigEndian ? static_cast<uint16_t>(lo << 8 | hi) : static_cast<uint16_t>(hi << 8 | lo);
    }
    return curve;
}

// Plane p gets the sample made from the table id and p, so a test can rebuild a single input curve
// later from the same two arguments.
std::vector<Curve> InputCurves(int32_t tableId, int count) {
    std::vector<Curve> curves;
    for (int p = 0; p < count; ++p) curves.push_back(tblwrite::SampleCurve(tableId, p));
    return curves;
}

// Aborts the whole test run for an id without a group, so callers may pass only ids that have one.
// Expected gets here only with a nonzero adjustment.
const CurveGroup& Group(int32_t tableId) {
    for (const CurveGroup& group : BuiltinCurveGroups())
        if (group.tableId == tableId) return group;
    std::abort();
}

// What a plane with this adjustment ends with: the group's curve, or its input curve.
Curve Expected(int32_t tableId, int16_t value, size_t slot, const Curve& input) {
    if (value == 0) return input;
    // A record counts only when its value matches exactly and it holds a curve for this slot. A
    // null curve falls through to the input, which means the plane is expected to stay unchanged.
    for (const CurveRecord& record : Group(tableId).records)
        if (record.value == value && record.curves[slot] != nullptr) return *record.curves[slot];
    return input;
}

// Works on chunks in memory and needs the directory only to build the job. dir_ stands before
// fixture_ because members are initialised in declaration order and fixture_ takes its path.
class CurveInstallTest : public ::testing::Test {
protected:
    // Passes the vector's own storage, so the install edits the chunk in place. A test that wants
    // to compare with the old bytes has to copy them first.
    CalCode Install(int32_t tableId, Bytes& chunk) {
        return InstallChunkCurves(fixture_.job, tableId, chunk.data(), static_cast<int32_t>(chunk.size()));
    }
    // Fills from plane 0 upwards and leaves slots past the list at their former value, which is
    // why the tests here pass all four. The list must not be longer than the adjustments array.
    void SetAdjustments(std::initializer_list<int16_t> values) {
        size_t i = 0;
        for (int16_t v : values) fixture_.adjustments[i++] = v;
    }
    TempDir dir_;
    JobFixture fixture_{dir_.path(), dir_.path()};
};

TEST_F(CurveInstallTest, PlainAndTaggedChunksOfEveryGroupAndValue) {
    for (const CurveGroup& group : BuiltinCurveGroups()) {
        for (int16_t value : {int16_t{-3}, int16_t{3}}) {
            SCOPED_TRACE(testing::Message() << group.tableId << " value " << value);
            const std::vector<Curve> input = InputCurves(group.tableId, 4);
            Bytes chunk = tblwrite::PlainHtChunk(input);
            // Plane 1 gets 0 as a control: it must keep its input curve while its neighbours are
            // replaced in the same install.
            SetAdjustments({value, 0, value, value});
            ASSERT_EQ(Install(group.tableId, chunk), kCalOk);
            Bytes tagged = tblwrite::TaggedHtChunk(input);
            ASSERT_EQ(Install(group.tableId, tagged), kCalOk);
            // A tagged chunk starts with a 16-byte header and 8 bytes per entry. Five entries, the
            // plane count and four blocks, put the first block at 16 + 40 = 56, and each curve
            // begins 64 bytes into its block.
            const size_t blocksAt = 16 + 8 * 5;
            for (size_t p = 0; p < 4; ++p) {
                const int16_t applied = p == 1 ? int16_t{0} : value;
                const Curve expected = Expected(group.tableId, applied, p, input[p]);
                EXPECT_EQ(CurveAt(chunk, 512 * p), expected) << "plain plane " << p;
                EXPECT_EQ(CurveAt(tagged, blocksAt + tblwrite::kPlaneBlockSize * p + 64), expected)
                    << "tagged plane " << p;
            }
        }
    }
}

TEST_F(CurveInstallTest, KnownCurvesLandInTheirPlanes) {
    const std::vector<Curve> input = InputCurves(1207, 4);
    Bytes chunk = tblwrite::PlainHtChunk(input);
    const Bytes before = chunk;
    // Only plane 0 is adjusted, so everything from byte 512 on, where the curve of plane 1 begins,
    // must match the copy taken before the install.
    SetAdjustments({3, 0, 0, 0});
    ASSERT_EQ(Install(1207, chunk), kCalOk);
    const Curve plane0 = CurveAt(chunk, 0);
    // These numbers are written out rather than looked up, so a changed built-in curve shows up
    // here even though Expected would follow the change.
    EXPECT_EQ(plane0[255], 2713);
    EXPECT_EQ(plane0[16], 91);
    EXPECT_TRUE(std::equal(before.begin() + 512, before.end(), chunk.begin() + 512));

    // Table 1203 gets the identity curve; 1202 has no group and keeps its bytes.
    chunk = tblwrite::PlainHtChunk(InputCurves(1203, 4));
    // Both signs are used because this group is expected to end with the same curve for either.
    SetAdjustments({-3, 3, -3, 3});
    ASSERT_EQ(Install(1203, chunk), kCalOk);
    for (size_t p = 0; p < 4; ++p) EXPECT_EQ(CurveAt(chunk, 512 * p), tblwrite::IdentityCurve());
    chunk = tblwrite::PlainHtChunk(InputCurves(1202, 4));
    const Bytes unchanged = chunk;
    ASSERT_EQ(Install(1202, chunk), kCalOk);
    EXPECT_EQ(chunk, unchanged);
}

TEST_F(CurveInstallTest, PlainChunkShapes) {
    SetAdjustments({3, 3, 3, 3});
    Bytes shortChunk = tblwrite::PlainHtChunk(InputCurves(1207, 4));
    // One byte less is enough for a plain chunk to be refused; the last curve would otherwise be
    // read and written past the end.
    shortChunk.pop_back();
    EXPECT_EQ(Install(1207, shortChunk), kCalFail);

    // Only the accepted configuration decodes adjustments: under any other
    // (refused before installation) no curve would change.
    fixture_.key.planeConfig = 2;
    SetAdjustments({3, 3, 3, 3});
    Bytes chunk = tblwrite::PlainHtChunk(InputCurves(1205, 4));
    const Bytes unchanged = chunk;
    ASSERT_EQ(Install(1205, chunk), kCalOk);
    EXPECT_EQ(chunk, unchanged);
}

TEST_F(CurveInstallTest, TaggedChunkInstallsByPlaneBlock) {
    // Entries 0xF8 4, 0x9A, then four blocks stored for planes 2, 0, 3, 1.
    tblwrite::TaggedSpec spec;
    spec.entries = {tblwrite::PlaneCountEntry(4), tblwrite::SkipEntry()};
    // The stored order differs from the plane order, so an install that went by block position
    // would pick the wrong adjustment. With the adjustments below, block 0 belongs to plane 2 and
    // stays as it is (0), block 1 to plane 0 (-3), block 2 to plane 3 (3) and block 3 to plane 1
    // (3).
    const int planes[] = {2, 0, 3, 1};
    for (int b = 0; b < 4; ++b) {
        spec.entries.push_back(tblwrite::BlockEntry(b));
        tblwrite::PlaneBlock block;
        block.k = planes[b];
        block.curve = tblwrite::SampleCurve(1206, planes[b]);
        spec.blocks.push_back(block);
    }
    Bytes chunk = tblwrite::TaggedHtChunk(spec);
    SetAdjustments({-3, 3, 0, 3});
    ASSERT_EQ(Install(1206, chunk), kCalOk);
    // Two leading entries and four block entries make six, so the blocks start at 16 + 48 = 64.
    // Taking the count from the spec keeps this right when entries are added.
    const size_t blocksAt = 16 + 8 * spec.entries.size();
    for (size_t b = 0; b < 4; ++b) {
        // The adjustment and the curve slot are both chosen by the block's own plane number k,
        // while the position in the chunk follows b.
        const auto k = static_cast<size_t>(planes[b]);
        EXPECT_EQ(CurveAt(chunk, blocksAt + tblwrite::kPlaneBlockSize * b + 64),
                  Expected(1206, fixture_.adjustments[k], k, tblwrite::SampleCurve(1206, planes[b])))
            << "block " << b;
    }
}

TEST_F(CurveInstallTest, MalformedTaggedChunksFail) {
    using tblwrite::BlockEntry;
    using tblwrite::PlaneCountEntry;
    using tblwrite::SkipEntry;
    // Wrapping at 4 keeps each k a valid plane number however many blocks are asked for, so k is
    // not what makes a case fail unless the case sets it.
    const auto blocks = [](int n) {
        std::vector<tblwrite::PlaneBlock> out(static_cast<size_t>(n));
        for (int b = 0; b < n; ++b) out[static_cast<size_t>(b)].k = b % 4;
        return out;
    };
    struct Case {
        const char* what;
        tblwrite::TaggedSpec spec;
        bool ok;
    };
    std::vector<Case> cases = {
        {"four blocks", {{PlaneCountEntry(4), BlockEntry(0), BlockEntry(1), BlockEntry(2), BlockEntry(3)}, blocks(4)},
         true},
        {"no plane count", {{SkipEntry()}, {}}, true},
        {"zero planes", {{PlaneCountEntry(0)}, {}}, true},
        {"block before the plane count", {{BlockEntry(0), PlaneCountEntry(1)}, blocks(1)}, false},
        {"a fifth block", {{PlaneCountEntry(4), BlockEntry(0), BlockEntry(1), BlockEntry(2), BlockEntry(3),
                            BlockEntry(0)}, blocks(4)}, false},
        {"plane count 8", {{PlaneCountEntry(8)}, {}}, false},
        {"fewer blocks than planes", {{PlaneCountEntry(2), BlockEntry(0)}, blocks(1)}, false},
        {"unknown tag", {{PlaneCountEntry(1), BlockEntry(0), {0x12000000u, 0, -1}}, blocks(1)}, false},
        {"later plane count replaces the first", {{PlaneCountEntry(1), PlaneCountEntry(2), BlockEntry(0), BlockEntry(1)},
                                                  blocks(2)}, true},
    };
    // Each change is applied to a fresh one-plane spec and touches one thing, so a failure can be
    // traced to that change.
    auto bad = [&](const char* what, auto change) {
        tblwrite::TaggedSpec spec{{PlaneCountEntry(1), BlockEntry(0)}, blocks(1)};
        change(spec);
        cases.push_back({what, spec, false});
    };
    bad("block tag not 0xF8", [](tblwrite::TaggedSpec& s) { s.blocks[0].tagWord = 0xF7000000u; });
    // The low bits hold the entry count: 0x101 is 257, one more than the 256 values of a curve.
    bad("format word counts 257 entries", [](tblwrite::TaggedSpec& s) { s.blocks[0].formatWord = 0x44000101u; });
    // The count stays at 0x100, so bit 31 alone has to cause the refusal.
    bad("format word bit 31 set", [](tblwrite::TaggedSpec& s) { s.blocks[0].formatWord = 0xC4000100u; });
    // Four adjustments are decoded, so 4 is the first index past them.
    bad("k beyond the decoded entries", [](tblwrite::TaggedSpec& s) { s.blocks[0].k = 4; });
    bad("negative k", [](tblwrite::TaggedSpec& s) { s.blocks[0].k = -1; });
    // The other cases keep the curve 64 bytes into its block. Moving it by a single byte is enough
    // to run over the end of the chunk.
    bad("curve beyond the chunk", [](tblwrite::TaggedSpec& s) { s.blocks[0].curveOffset = 65; });
    // 0x7FFFFFF0 lies 15 below the largest signed 32-bit value, so adding a size of 16 or more
    // would overflow. A range check that adds first and compares afterwards could wrap and accept
    // the block.
    bad("block beyond the chunk", [](tblwrite::TaggedSpec& s) { s.entries[1] = {0xDC000000u, 0x7FFFFFF0, -1}; });

    SetAdjustments({3, 3, 3, 3});
    for (Case& c : cases) {
        Bytes chunk = tblwrite::TaggedHtChunk(c.spec);
        EXPECT_EQ(Install(1208, chunk), c.ok ? kCalOk : kCalFail) << c.what;
    }
    // An entry count that runs past the chunk.
    Bytes chunk = tblwrite::TaggedHtChunk(cases[0].spec);
    // The count sits at byte 8 of the header. At 8 bytes per entry, 0x10000000 entries take
    // 0x80000000 bytes, which no longer fits a signed 32-bit size, so the check must not wrap.
    Store32(chunk.data() + 8, 0x10000000u);
    EXPECT_EQ(Install(1208, chunk), kCalFail);
    // Four bytes are less than the 16-byte header, so the length has to be checked before the
    // header fields are read.
    Bytes tiny = {0x16, 0x85, 0x17, 0x50};
    EXPECT_EQ(Install(1208, tiny), kCalFail);
}

TEST_F(CurveInstallTest, BigEndianHostConvertsChunkWordsAndStoresCurvesLittleEndian) {
    // The host order is a field of the job, which lets the conversion run without a big-endian
    // machine.
    fixture_.job.hostOrder = kHostBigEndian;
    SetAdjustments({-3, 0, 0, 0});
    Bytes plain = tblwrite::PlainHtChunk(InputCurves(1209, 4));
    ASSERT_EQ(Install(1209, plain), kCalOk);
    // The installed curve is read back high byte first. The first record is taken directly, so
    // this relies on it being the one for -3 and on its having a curve for plane 0.
    EXPECT_EQ(CurveAt(plain, 0, true), *Group(1209).records[0].curves[0]);

    // A tagged chunk whose words are big-endian.
    Bytes tagged = tblwrite::TaggedHtChunk(InputCurves(1209, 4));
    const size_t entries = 4 + 1;
    // Counts 32-bit words: 4 for the header and 2 for each of the 5 entries make 14, or 56 bytes,
    // which ends exactly where the first block begins.
    SwapUnits32(tagged.data(), 4 + 2 * entries);
    for (size_t b = 0; b < 4; ++b) {
        uint8_t* block = tagged.data() + 16 + 8 * entries + tblwrite::kPlaneBlockSize * b;
        // Only these four words of the block are turned round. The curve values after them stay as
        // stored, since the swap is for 32-bit words and the curves are 16-bit.
        for (size_t at : {24u, 28u, 56u, 60u}) Store32(block + at, Swap32(Load32(block + at)));
    }
    ASSERT_EQ(Install(1209, tagged), kCalOk);
    EXPECT_EQ(CurveAt(tagged, 16 + 8 * entries + 64, true), *Group(1209).records[0].curves[0]);
    // Plane 1 has adjustment 0, so its curve is not rewritten and still reads low byte first,
    // unlike plane 0 above.
    EXPECT_EQ(CurveAt(tagged, 16 + 8 * entries + tblwrite::kPlaneBlockSize + 64), tblwrite::SampleCurve(1209, 1));
}

// Installation over whole table files.
class InstallAllTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The fixture goes first so that what its job still holds is given back before the live
        // counts are compared with those taken at the start.
        fixture_.reset();
        PlatformFailCall("ReadFile", -1);
        PlatformFailCall("GlobalAlloc", -1);
        EXPECT_EQ(LiveCounts{}, start_);
    }
    // Writes a fresh file each time, so no run sees the curves installed by an earlier one. The
    // chunk and the file are released whatever the result, which keeps the live counts even for
    // runs that fail. EXPECT is used because ASSERT needs a function that returns void.
    CalCode Run(const tblwrite::TableSpec& spec) {
        EXPECT_TRUE(tblwrite::WriteTableFile((dir_ / "t.tbl").string(), spec));
        CalibrationJob& job = fixture_->job;
        EXPECT_EQ(OpenFile(job.table.file, job.workDir, "t.tbl", kModeUpdate), kCalOk);
        const CalCode result = InstallAllCurves(job);
        ReleaseChunk(job.table);
        CloseFile(job.table.file);
        return result;
    }
    static tblwrite::Chunk Db(uint16_t id, uint32_t kind, std::vector<int32_t> ids) {
        return {tblwrite::kDbSlot, id, tblwrite::DbChunk(kind, ids), {}, {}};
    }
    static tblwrite::Chunk Plain(int32_t tableId) {
        return {tblwrite::kHtSlot, static_cast<uint16_t>(tableId), tblwrite::PlainHtChunk(InputCurves(tableId, 4)), {},
                {}};
    }
    std::vector<int32_t> Ids() const {
        return std::vector<int32_t>(fixture_->job.htIds, fixture_->job.htIds + fixture_->job.htIdCount);
    }

    // Declared first so that the counts are taken before the directory and the job exist.
    LiveCounts start_;
    TempDir dir_;
    std::unique_ptr<JobFixture> fixture_ = std::make_unique<JobFixture>(dir_.path(), dir_.path());
};

TEST_F(InstallAllTest, SampleTableCollectsIdsInOrderAndNeutralKeepsEveryByte) {
    const tblwrite::TableSpec spec = tblwrite::SampleTableSpec();
    ASSERT_EQ(Run(spec), kCalOk);
    // The ids are not sorted: 1203 comes before 1202 and 1204 after 1207, so the order in which
    // the records name them is kept. This first run happens before the adjustments are set, and
    // the file must equal the built table byte for byte.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1200, 1201, 1203, 1202, 1205, 1206, 1207, 1204, 1208, 1209, 1217, 1300,
                                           1400}));
    EXPECT_EQ(ReadBytes(dir_ / "t.tbl"), tblwrite::BuildTable(spec));

    for (int16_t& v : fixture_->adjustments) v = 3;
    ASSERT_EQ(Run(spec), kCalOk);
    const Bytes after = ReadBytes(dir_ / "t.tbl");
    tblwrite::TableMap map;
    const Bytes before = tblwrite::BuildTable(spec, &map);
    for (size_t i = 0; i < spec.chunks.size(); ++i) {
        const tblwrite::ChunkPlace& place = map.chunks[i];
        // Id 1202 has no curve group, and 1210 is absent from the ids collected above, so the
        // install has no reason to touch it.
        const bool changes = place.slot == tblwrite::kHtSlot && place.id != 1202 && place.id != 1204 &&
                             place.id != 1210 && place.id < 1300;
        const bool same = std::equal(before.begin() + place.dataOffset, before.begin() + place.dataOffset + place.size,
                                     after.begin() + place.dataOffset);
        // Exactly one of the two must be true: a chunk meant to change has to differ, and one
        // meant to stay has to be identical.
        EXPECT_NE(same, changes) << place.id;
    }
}

TEST_F(InstallAllTest, FailuresAndMissingChunks) {
    for (int16_t& v : fixture_->adjustments) v = 3;
    // Missing "VXDB" chunks are passed over; ids are collected across record kinds.
    tblwrite::TableSpec spec;
    // Chunk 1128 stands first in the file, yet 1003 is collected first and gives 1208 and 1207.
    // Then 1128 adds 1209, and its 1207 is skipped as a duplicate.
    spec.chunks = {Db(1128, 2, {1209, 1207}), Db(1003, 1, {1208, 1207}), Plain(1207), Plain(1208), Plain(1209)};
    ASSERT_EQ(Run(spec), kCalOk);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1208, 1207, 1209}));

    // A record that names a table without a "VXHT" chunk fails the installation.
    spec.chunks = {Db(1000, 0, {1207, 1209}), Plain(1207)};
    EXPECT_EQ(Run(spec), kCalFail);

    // 256 distinct ids fail before any curve is written.
    std::vector<int32_t> many;
    // The ids are 1207 and 5001 to 5255. 1207 comes first and does have a chunk, so an install
    // that began before counting would alter the file and fail the byte comparison below.
    for (int32_t id = 0; id < 256; ++id) many.push_back(id == 0 ? 1207 : 5000 + id);
    spec.chunks = {Db(1000, 0, many), Plain(1207)};
    EXPECT_EQ(Run(spec), kCalFail);
    EXPECT_EQ(ReadBytes(dir_ / "t.tbl"), tblwrite::BuildTable(spec));
    many.pop_back();
    // 255 ids are left. The second chunk repeats 1207, which adds nothing, and then brings 9999 as
    // the 256th distinct id, so the count runs on across chunks.
    spec.chunks = {Db(1000, 0, many), Db(1001, 0, {1207, 9999}), Plain(1207)};
    EXPECT_EQ(Run(spec), kCalFail);

    // A listed "VXDB" chunk that cannot be loaded ends the job: its tables would stay uncalibrated.
    std::vector<uint8_t> broken = tblwrite::DbChunk(0, std::vector<int32_t>{1207});
    Store32(broken.data() + 4, 2);
    // Both named tables have their chunks here, so only the broken 1001 can make the run fail.
    spec.chunks = {Db(1000, 0, {1208}), {tblwrite::kDbSlot, 1001, broken, {}, {}}, Plain(1207), Plain(1208)};
    EXPECT_EQ(Run(spec), kCalFail);
}

TEST_F(InstallAllTest, LoadFailuresOfListedDbChunksAreReported) {
    tblwrite::TableSpec spec;
    spec.chunks = {Db(1000, 0, {1207}), Db(1001, 0, {1208}), Plain(1207), Plain(1208)};
    ASSERT_TRUE(tblwrite::WriteTableFile((dir_ / "t.tbl").string(), spec));
    CalibrationJob& job = fixture_->job;
    ASSERT_EQ(OpenFile(job.table.file, job.workDir, "t.tbl", kModeUpdate), kCalOk);
    // A read that fails anywhere in the collection is reported, never passed over as a missing chunk.
    int reads = 0;
    // Makes the first read fail, then the second, and so on until a pass succeeds because it needs
    // fewer reads than that. The counter then equals the number of reads in a full collection. The
    // cap of 100 ends the loop if no pass ever succeeds.
    for (; reads < 100; ++reads) {
        PlatformFailCall("ReadFile", reads);
        const CalCode result = CollectHalftoneIds(job);
        PlatformFailCall("ReadFile", -1);
        // The same open file serves every pass, so the chunk left by one collection is released
        // before the next.
        ReleaseChunk(job.table);
        if (result == kCalOk) break;
        EXPECT_EQ(result, kCalErrFile) << reads;
    }
    EXPECT_GT(reads, 4);
    // Failing the second allocation lets the first succeed, and the result must be the memory
    // error, not the file error of the loop above.
    PlatformFailCall("GlobalAlloc", 1);
    EXPECT_EQ(CollectHalftoneIds(job), kCalErrMemory);
    PlatformFailCall("GlobalAlloc", -1);
    ReleaseChunk(job.table);
    CloseFile(job.table.file);
}

}  // namespace
}  // namespace calmod
