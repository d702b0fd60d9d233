/*
 * Runs VXCalibration on small table files in temporary directories and judges it by its code, the
 * returned name, the list file and the bytes of the copies. The fixture installs an input table
 * before each test; Call then builds the arguments from the fixture's paths and stem, so a test
 * changes these members to redirect it. A simulated platform failure is switched off again with -1
 * before the next ordinary call. The last test fails one platform call after another, at use after
 * use, and checks that no resource stays open and no listed copy is left half made.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "calmod.h"
#include "table_writer.h"
#include "test_support.h"

namespace {

using calmod_test::fs::path;
using calmod_test::LiveCounts;
using calmod_test::ReadBytes;
using calmod_test::ReadText;
using calmod_test::TempDir;
using calmod_test::Wide;
using calmod_test::WriteBytes;
using calmod_test::WriteText;
namespace fs = calmod_test::fs;

using Bytes = std::vector<uint8_t>;
using Adjustments = std::array<int16_t, 6>;

// Mixes 3, -3 and 0, so that a copy made with it differs from its input; only the first four of
// the six values are looked at.
constexpr Adjustments kCalibrate = {3, -3, 0, 3, 0, 0};

// Names tables 1207, 1203 and 1205 in two "VXDB" chunks and gives each table its "VXHT" chunk. The
// order matters: the test of impossible counts picks chunks 0 and 2 by index.
tblwrite::TableSpec SmallTable(const std::string& ident = "VX1160 test tables") {
    const auto curves = [](int32_t id) {
        std::vector<tblwrite::Curve> out;
        for (int p = 0; p < 4; ++p) out.push_back(tblwrite::SampleCurve(id, p));
        return out;
    };
    tblwrite::TableSpec spec;
    spec.ident = ident;
    spec.chunks = {
        {tblwrite::kDbSlot, 1000, tblwrite::DbChunk(0, std::vector<int32_t>{1207, 1203}), {}, {}},
        {tblwrite::kDbSlot, 1020, tblwrite::DbChunk(2, std::vector<int32_t>{1205, 1207}), {}, {}},
        {tblwrite::kHtSlot, 1207, tblwrite::PlainHtChunk(curves(1207)), {}, {}},
        {tblwrite::kHtSlot, 1203, tblwrite::PlainHtChunk(curves(1203)), {}, {}},
        {tblwrite::kHtSlot, 1205, tblwrite::TaggedHtChunk(curves(1205)), {}, {}},
    };
    return spec;
}

// Keeps outName twice: as text up to the first zero, and as the raw 16 bytes so that tests can
// check the padding behind the text.
struct CallResult {
    int16_t code;
    std::string outName;
    std::array<char, 16> outBytes;
};

class CalibrationTest : public ::testing::Test {
protected:
    void SetUp() override { Install(SmallTable()); }
    // A fresh LiveCounts is compared with the one from construction, so a resource that a call
    // left open fails the test that made the call.
    void TearDown() override { EXPECT_EQ(LiveCounts{}, start_); }

    void Install(const tblwrite::TableSpec& spec) {
        ASSERT_TRUE(tblwrite::WriteTableFile((source_ / "pqt_1160.tbl").string(), spec));
    }
    // The defaults describe one job that succeeds on the installed table, so a test passes only
    // what it varies.
    CallResult Call(int32_t key1 = 0, const Adjustments& adjustments = kCalibrate, int16_t listNumber = 7,
                    const char* inName = "pqt_1160.tbl", int16_t planeConfig = 1) {
        CalibrationKey key{listNumber, planeConfig, key1, 1, -1};
        TableNames names{};
        // Copies at most 16 bytes into a zeroed record: a shorter name ends up terminated, while a
        // 16-character one gets no terminator from this copy.
        std::memcpy(names.inName, inName, ::strnlen(inName, 16));
        // The 0xAA filling shows up in outBytes if the call leaves part of outName unwritten.
        std::memset(names.outName, 0xAA, sizeof names.outName);
        // Takes five bytes without a terminator, so stem_ must have at least five characters.
        std::memcpy(names.listStem, stem_, 5);
        const std::u16string source = Wide(source_.path());
        const std::u16string work = Wide(workPath_);
        CallResult result{};
        result.code = VXCalibration(&key, &names, adjustments.data(), source.c_str(), work.c_str());
        std::memcpy(result.outBytes.data(), names.outName, 16);
        result.outName = std::string(names.outName, ::strnlen(names.outName, 16));
        return result;
    }
    std::vector<std::string> WorkFiles() const {
        std::vector<std::string> names;
        if (!fs::exists(workPath_)) return names;
        for (const auto& entry : fs::directory_iterator(workPath_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string List() const { return ReadText(workPath_ / "ABCDE007.ini"); }
    // The copy a successful call with kCalibrate makes of the current input.
    Bytes Calibrated() {
        // A directory of its own keeps the current copies and list untouched; being empty, it also
        // makes the copy's name pqt_1161.tbl. The bytes are read before reference goes out of
        // scope.
        TempDir reference;
        const path saved = workPath_;
        workPath_ = reference.path();
        EXPECT_EQ(Call().code, CAL_OK);
        workPath_ = saved;
        return ReadBytes(reference / "pqt_1161.tbl");
    }

    LiveCounts start_;
    TempDir source_;
    TempDir work_;
    path workPath_ = work_.path();
    const char* stem_ = "ABCDE";
};

// With CreateFileW failing, a case that opened a file would answer CAL_ERR_FILE instead of its
// expected code. Bypass means a -8 among the first four values: the call succeeds and hands back
// the input's own name, but only when the other values are valid, as the case with 7 shows.
TEST_F(CalibrationTest, ValidationAndBypassTouchNoFile) {
    struct Case {
        const char* what;
        Adjustments adjustments;
        int16_t planeConfig;
        int16_t code;
    };
    const Case cases[] = {
        {"planeConfig 0", kCalibrate, 0, CAL_ERR_PARAM},
        {"planeConfig 2", kCalibrate, 2, CAL_ERR_PARAM},
        {"planeConfig 3", kCalibrate, 3, CAL_ERR_PARAM},
        {"planeConfig 4", kCalibrate, 4, CAL_ERR_PARAM},
        {"planeConfig 6", kCalibrate, 6, CAL_ERR_PARAM},
        {"adjustment 1", {0, 1, 0, 0, 0, 0}, 1, CAL_ERR_PARAM},
        {"adjustment -4", {0, 0, 0, -4, 0, 0}, 1, CAL_ERR_PARAM},
        {"bypass with an invalid value", {-8, 7, 0, 0, 0, 0}, 1, CAL_ERR_PARAM},
        {"bypass", {0, -8, 3, 3, 0, 0}, 1, CAL_OK},
        {"values beyond the decoded four are not looked at", {0, -8, 3, 3, 99, 99}, 1, CAL_OK},
    };
    // Any file access would fail.
    PlatformFailCall("CreateFileW", 0);
    for (const Case& c : cases) {
        const CallResult r = Call(0, c.adjustments, 7, "pqt_1160.tbl", c.planeConfig);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.outName, "pqt_1160.tbl") << c.what;
        for (size_t i = r.outName.size(); i < 16; ++i) EXPECT_EQ(r.outBytes[i], 0) << c.what;
    }
    // Missing arguments are refused, and outName is still written when there is a record for it.
    const CalibrationKey key{7, 1, 0, 1, -1};
    TableNames names{};
    std::strcpy(names.inName, "pqt_1160.tbl");
    std::memcpy(names.listStem, "ABCDE", 5);
    const std::u16string dir = Wide(work_.path());
    EXPECT_EQ(VXCalibration(&key, nullptr, kCalibrate.data(), dir.c_str(), dir.c_str()), CAL_ERR_PARAM);
    // The call before had no record to write to, so the name checked next can only come from this
    // one.
    EXPECT_EQ(VXCalibration(nullptr, &names, kCalibrate.data(), dir.c_str(), dir.c_str()), CAL_ERR_PARAM);
    EXPECT_STREQ(names.outName, "pqt_1160.tbl");
    EXPECT_EQ(VXCalibration(&key, &names, nullptr, dir.c_str(), dir.c_str()), CAL_ERR_PARAM);
    EXPECT_EQ(VXCalibration(&key, &names, kCalibrate.data(), nullptr, dir.c_str()), CAL_ERR_PARAM);
    EXPECT_EQ(VXCalibration(&key, &names, kCalibrate.data(), dir.c_str(), nullptr), CAL_ERR_PARAM);
    PlatformFailCall("CreateFileW", -1);
    EXPECT_TRUE(WorkFiles().empty());
}

// The steps depend on each other: each starts from the list and copy the step before left, and
// copy keeps the first result for comparison.
TEST_F(CalibrationTest, FirstCallFoundAndRebuild) {
    const Bytes input = ReadBytes(source_ / "pqt_1160.tbl");
    CallResult r = Call();
    ASSERT_EQ(r.code, CAL_OK);
    EXPECT_EQ(r.outName, "pqt_1161.tbl");
    for (size_t i = r.outName.size(); i < 16; ++i) EXPECT_EQ(r.outBytes[i], 0);
    EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"ABCDE007.ini", "pqt_1161.tbl"}));
    // The key's -1 is written as an unsigned 32-bit number, 4294967295.
    EXPECT_EQ(List(), "7,0,1,4294967295,pqt_1161.tbl\r\n");
    const Bytes copy = ReadBytes(work_ / "pqt_1161.tbl");
    ASSERT_EQ(copy.size(), input.size());
    EXPECT_NE(copy, input);

    // Found: the copy is used as it is and nothing is written or deleted.
    PlatformFailCall("WriteFile", 0);
    PlatformFailCall("DeleteFileW", 0);
    // With writes and deletions failing, only a call that reuses the copy can succeed.
    r = Call();
    PlatformFailCall("WriteFile", -1);
    PlatformFailCall("DeleteFileW", -1);
    EXPECT_EQ(r.code, CAL_OK);
    EXPECT_EQ(r.outName, "pqt_1161.tbl");

    // The copy deleted: made again under its name; the list stays as it was.
    fs::remove(work_ / "pqt_1161.tbl");
    // Blanks, a bare newline and "-" for the last key value still match the key. The text is
    // compared after the call, so a list rewritten in its usual form would be noticed.
    WriteText(work_ / "ABCDE007.ini", " 7 , 0 , 1 , - , pqt_1161.tbl \n");
    r = Call();
    EXPECT_EQ(r.code, CAL_OK);
    EXPECT_EQ(r.outName, "pqt_1161.tbl");
    EXPECT_EQ(ReadBytes(work_ / "pqt_1161.tbl"), copy);
    EXPECT_EQ(List(), " 7 , 0 , 1 , - , pqt_1161.tbl \n");

    // The input replaced by one with another identification: the copy is rebuilt from it.
    Install(SmallTable("VX1160 test tables 2"));
    // Made elsewhere, so the work directory still holds the old copy and the next call has to
    // notice the new identification itself.
    const Bytes newCopy = Calibrated();
    ASSERT_NE(newCopy, copy);
    r = Call();
    EXPECT_EQ(r.code, CAL_OK);
    EXPECT_EQ(r.outName, "pqt_1161.tbl");
    EXPECT_EQ(ReadBytes(work_ / "pqt_1161.tbl"), newCopy);
}

TEST_F(CalibrationTest, TheProjectsSampleTableFile) {
    fs::copy_file(VX_SAMPLE_TABLE_FILE, source_ / "pqt_1160.tbl", fs::copy_options::overwrite_existing);
    const Bytes input = ReadBytes(source_ / "pqt_1160.tbl");
    const CallResult r = Call();
    ASSERT_EQ(r.code, CAL_OK);
    EXPECT_EQ(r.outName, "pqt_1161.tbl");
    const Bytes copy = ReadBytes(work_ / "pqt_1161.tbl");
    ASSERT_EQ(copy.size(), input.size());
    EXPECT_NE(copy, input);
    EXPECT_EQ(Call().code, CAL_OK);
}

// Six zeros change nothing, yet unlike the bypass value -8 they still yield a listed copy, byte
// for byte the input.
TEST_F(CalibrationTest, NeutralAdjustmentsStillMakeAListedCopy) {
    ASSERT_EQ(Call(0, {0, 0, 0, 0, 0, 0}).code, CAL_OK);
    EXPECT_EQ(ReadBytes(work_ / "pqt_1161.tbl"), ReadBytes(source_ / "pqt_1160.tbl"));
    EXPECT_EQ(List(), "7,0,1,4294967295,pqt_1161.tbl\r\n");
}

TEST_F(CalibrationTest, NewEntriesAndRecyclingAfterAllNamesAreTaken) {
    // These are the 35 characters that can replace the last one of the input's stem; 0 is left out
    // because pqt_1160.tbl is the input itself.
    const std::string alphabet = "123456789abcdefghijklmnopqrstuvwxyz";
    std::string expectedList;
    for (int32_t key = 0; key < 35; ++key) {
        const CallResult r = Call(key);
        ASSERT_EQ(r.code, CAL_OK);
        const std::string name = std::string("pqt_116") + alphabet[static_cast<size_t>(key)] + ".tbl";
        ASSERT_EQ(r.outName, name);
        expectedList += "7," + std::to_string(key) + ",1,4294967295," + name + "\r\n";
    }
    EXPECT_EQ(List(), expectedList);
    const Bytes copy = ReadBytes(work_ / "pqt_1161.tbl");

    // The 36th key takes the name of the oldest entry, whose line is dropped.
    CallResult r = Call(100);
    ASSERT_EQ(r.code, CAL_OK);
    EXPECT_EQ(r.outName, "pqt_1161.tbl");
    // Cuts the first line, that of key 0, and appends the new one, so the order of the list is the
    // order of age.
    expectedList = expectedList.substr(expectedList.find('\n') + 1) + "7,100,1,4294967295,pqt_1161.tbl\r\n";
    EXPECT_EQ(List(), expectedList);
    // The copy's bytes depend on the input and the adjustments, not on the key.
    EXPECT_EQ(ReadBytes(work_ / "pqt_1161.tbl"), copy);

    // The dropped key comes back as a new entry and recycles the next oldest.
    r = Call(0);
    ASSERT_EQ(r.code, CAL_OK);
    EXPECT_EQ(r.outName, "pqt_1162.tbl");
    // 35 copies and the list file: recycling reuses names and adds no files.
    EXPECT_EQ(WorkFiles().size(), 36u);
}

TEST_F(CalibrationTest, InvalidOrUnlistedListIsReplaced) {
    // The 1a in the second line is no number, which makes the whole list invalid, the good first
    // line included; its name is therefore free again.
    WriteText(work_ / "ABCDE007.ini", "7,5,1,4294967295,pqt_1161.tbl\r\n7,6,1,1a,pqt_1162.tbl\r\n");
    CallResult r = Call();
    ASSERT_EQ(r.code, CAL_OK);
    EXPECT_EQ(r.outName, "pqt_1161.tbl");
    EXPECT_EQ(List(), "7,0,1,4294967295,pqt_1161.tbl\r\n");

    // A list without a single complete line is valid and empty: the line is appended.
    WriteText(work_ / "ABCDE007.ini", "\r\n\r\n");
    // pqt_1161.tbl still lies in the directory from the call before, but a name counts as taken by
    // the list, not by the files present.
    r = Call(1);
    ASSERT_EQ(r.code, CAL_OK);
    EXPECT_EQ(r.outName, "pqt_1161.tbl");
    EXPECT_EQ(List(), "\r\n\r\n7,1,1,4294967295,pqt_1161.tbl\r\n");

    // Other list numbers have their own list file.
    r = Call(1, kCalibrate, 1234);
    ASSERT_EQ(r.code, CAL_OK);
    EXPECT_EQ(ReadText(work_ / "ABCDE1234.ini"), "1234,1,1,4294967295,pqt_1161.tbl\r\n");
    r = Call(1, kCalibrate, -2);
    ASSERT_EQ(r.code, CAL_OK);
    EXPECT_EQ(ReadText(work_ / "ABCDE4294967294.ini"), "4294967294,1,1,4294967295,pqt_1161.tbl\r\n");
}

// Each listed line carries the very key asked for, so a name accepted from it would at once become
// the path of the copy.
TEST_F(CalibrationTest, HostileNamesStayInsideTheirDirectories) {
    TempDir sibling;
    WriteText(sibling / "victim.tbl", "precious");
    WriteText(sibling / "pqt_1160.tbl", "not a table");
    const std::string up = "../" + sibling.path().filename().string() + "/";
    const std::string lines[] = {
        "7,0,1,4294967295," + up + "victim.tbl\r\n",
        "7,0,1,4294967295,..\\" + sibling.path().filename().string() + "\\victim.tbl\r\n",
        "7,0,1,4294967295,..\r\n",
        "7,0,1,4294967295,C:victim.tbl\r\n",
        // Whole, a plain name; cut to the 15 characters a copy takes, a device name.
        "7,0,1,4294967295,CON            x.tbl\r\n",
    };
    for (const std::string& line : lines) {
        WriteText(work_ / "ABCDE007.ini", line);
        const CallResult r = Call();
        ASSERT_EQ(r.code, CAL_OK) << line;
        EXPECT_EQ(r.outName, "pqt_1161.tbl") << line;  // the list counted as absent
        EXPECT_EQ(List(), "7,0,1,4294967295,pqt_1161.tbl\r\n");
    }
    EXPECT_EQ(ReadText(sibling / "victim.tbl"), "precious");
    EXPECT_EQ(ReadText(sibling / "pqt_1160.tbl"), "not a table");
    EXPECT_EQ(std::distance(fs::directory_iterator(sibling.path()), fs::directory_iterator()), 2);

    // Input names that are not plain names of at most 15 characters with an extension.
    for (const std::string& name : {up + "pqt.tbl", std::string("a/b.tbl"), std::string("a\\b.tbl"),
                                    std::string(".tbl"), std::string("pqt_1160"), std::string("..")}) {
        const CallResult r = Call(0, kCalibrate, 7, name.c_str());
        EXPECT_EQ(r.code, CAL_ERR_PARAM) << name;
        EXPECT_EQ(r.outName, name.substr(0, 15)) << name;
    }
    // 16 characters, one more than a name may have: it is refused, and outName is cut to 15 so
    // that the last byte can hold the terminator.
    const CallResult longName = Call(0, kCalibrate, 7, "pqt_1160.tbl.tbl");
    EXPECT_EQ(longName.code, CAL_ERR_PARAM);
    EXPECT_EQ(longName.outName, "pqt_1160.tbl.tb");
    EXPECT_EQ(longName.outBytes[15], 0);

    stem_ = "../AB";
    EXPECT_EQ(Call().code, CAL_ERR_PARAM);
    EXPECT_EQ(ReadText(sibling / "victim.tbl"), "precious");
}

TEST_F(CalibrationTest, InputTableFileIsNeverOverwritten) {
    // One directory for the table file and the copies, and a list that files
    // the input itself as the copy of this key; in the second round the
    // input's identification cannot be read, so that copy would be rebuilt.
    workPath_ = source_.path();
    tblwrite::TableSpec unreadable = SmallTable();
    // No such length fits the file, so reading the identification fails; the job itself must still
    // succeed.
    unreadable.identLength = 0x7FFFFFFF;
    for (const tblwrite::TableSpec& spec : {SmallTable(), unreadable}) {
        Install(spec);
        const Bytes input = ReadBytes(source_ / "pqt_1160.tbl");
        WriteText(source_ / "ABCDE007.ini", "7,0,1,4294967295,pqt_1160.tbl\r\n");
        const CallResult r = Call();
        ASSERT_EQ(r.code, CAL_OK);
        // The line naming the input is not accepted, so a free name is taken and the list is
        // replaced.
        EXPECT_EQ(r.outName, "pqt_1161.tbl");
        EXPECT_EQ(ReadBytes(source_ / "pqt_1160.tbl"), input);
        EXPECT_EQ(ReadText(source_ / "ABCDE007.ini"), "7,0,1,4294967295,pqt_1161.tbl\r\n");
    }
}

TEST_F(CalibrationTest, ACopyNeverTakesTheListFilesName) {
    // An input named like the list files: its first copy would be named like
    // the list file of list number 1, letter case aside, and the list line
    // written after the copy would replace it.
    fs::copy_file(source_ / "pqt_1160.tbl", source_ / "abcde000.ini");
    // Both spellings must avoid abcde001.ini, so the names have to be compared without regard to
    // case even where the file system keeps the two apart.
    for (const char* stem : {"abcde", "ABCDE"}) {
        SCOPED_TRACE(stem);
        stem_ = stem;
        const std::string listName = std::string(stem) + "001.ini";
        CallResult r = Call(0, kCalibrate, 1, "abcde000.ini");
        ASSERT_EQ(r.code, CAL_OK);
        EXPECT_EQ(r.outName, "abcde002.ini");
        EXPECT_EQ(ReadText(work_ / listName), "1,0,1,4294967295,abcde002.ini\r\n");
        // Calibrated works from pqt_1160.tbl, which has the same bytes as the input used here.
        EXPECT_EQ(ReadBytes(work_ / "abcde002.ini"), Calibrated());
        r = Call(0, kCalibrate, 1, "abcde000.ini");
        EXPECT_EQ(r.code, CAL_OK);
        EXPECT_EQ(r.outName, "abcde002.ini");
        for (const auto& entry : fs::directory_iterator(work_.path())) fs::remove(entry.path());
    }
}

TEST_F(CalibrationTest, LongNamesAndTextsDoNotOverrun) {
    // A listed name of 16 or more characters is cut to 15 for the copy.
    WriteText(work_ / "ABCDE007.ini", "7,0,1,4294967295,pqt_1161.tbl.backup\r\n");
    CallResult r = Call();
    ASSERT_EQ(r.code, CAL_OK);
    EXPECT_EQ(r.outName, "pqt_1161.tbl.ba");
    EXPECT_TRUE(fs::exists(work_ / "pqt_1161.tbl.ba"));

    // Identification texts longer than 31 bytes compare by their first 31.
    Install(SmallTable(std::string(40, 'x')));
    r = Call(1);
    ASSERT_EQ(r.code, CAL_OK);
    // The 40 characters are cut to the same 31 for input and copy, so the two match and the call
    // succeeds without needing WriteFile.
    PlatformFailCall("WriteFile", 0);
    EXPECT_EQ(Call(1).code, CAL_OK);
    PlatformFailCall("WriteFile", -1);
}

// Each case damages one number of an otherwise good file; the call must then name the input and
// leave neither copy nor list.
TEST_F(CalibrationTest, TableFilesWithImpossibleCountsFailAndLeaveNoCopy) {
    const tblwrite::TableSpec spec = SmallTable();
    tblwrite::TableMap map;
    const Bytes image = tblwrite::BuildTable(spec, &map);
    // Takes the image by value, so each case starts from the undamaged one, and writes the number
    // little-endian.
    const auto put = [](Bytes bytes, size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    const size_t size = image.size();
    // In the last case, dbDirectory + 12 skips the count word and 8 bytes of the first entry and
    // so hits its position Q; set to the file size, it leaves no room for the chunk's size word.
    const Bytes hostile[] = {
        put(image, map.htDirectory, 0x7FFFFFFFu),                      // N
        put(image, map.chunks[2].position, 0x7FFFFFF0u),                // S of a "VXHT" chunk
        put(image, map.chunks[0].dataOffset + 4, 0x00FFFFFFu),          // R of a "VXDB" chunk
        put(image, map.dbDirectory + 12, static_cast<uint32_t>(size)),  // a chunk position
    };
    for (const Bytes& bad : hostile) {
        WriteBytes(source_ / "pqt_1160.tbl", bad);
        const CallResult r = Call();
        EXPECT_EQ(r.code, CAL_ERR_FILE);
        EXPECT_EQ(r.outName, "pqt_1160.tbl");
        EXPECT_TRUE(WorkFiles().empty());
    }
}

// Every platform call a job makes, failed in turn at each of its uses.
struct FaultScenario {
    const char* name;
    std::function<void(CalibrationTest&)> prepare;
    int32_t key1;
};

class FaultInjectionTest : public CalibrationTest {
protected:
    // Every copy the list names is absent, empty (when it could not be deleted;
    // it never verifies, so it is rebuilt) or completely calibrated.
    void ExpectListedCopiesComplete(const Bytes& calibrated, const std::string& context) {
        std::string list = List();
        size_t start = 0;
        while (start < list.size()) {
            // Stopping at either character splits "\r\n" into the line and an empty one, which is
            // skipped below; without a line end, npos makes substr take the rest.
            const size_t end = list.find_first_of("\r\n", start);
            const std::string line = list.substr(start, end - start);
            start = end == std::string::npos ? list.size() : end + 1;
            if (line.empty()) continue;
            const std::string name = line.substr(line.rfind(',') + 1);
            if (fs::exists(work_ / name) && fs::file_size(work_ / name) > 0) {
                EXPECT_EQ(ReadBytes(work_ / name), calibrated) << context << " " << name;
            }
        }
    }
    // Brings the work directory to the scenario's starting state, and runs before each faulty call
    // because the calls of the round before may have changed it. "first call" matches no branch
    // and starts with an empty directory.
    void Prepare(const char* scenario) {
        for (const auto& entry : fs::directory_iterator(work_.path())) fs::remove(entry.path());
        const std::string which = scenario;
        if (which == "found" || which == "rebuild" || which == "new entry") {
            // The faulty call uses key 1: found and rebuild list it, new entry does not.
            ASSERT_EQ(Call(which == "new entry" ? 0 : 1).code, CAL_OK);
            if (which == "rebuild") fs::remove(work_ / "pqt_1161.tbl");
        } else if (which == "recycle") {
            // Keys 10 to 44 take all 35 names, so key 1 is not listed and has to recycle the
            // oldest entry, pqt_1161.tbl. The files get finished content so that the completeness
            // check also holds for the names the call does not touch.
            const std::string alphabet = "123456789abcdefghijklmnopqrstuvwxyz";
            std::string list;
            for (size_t i = 0; i < alphabet.size(); ++i) {
                const std::string name = std::string("pqt_116") + alphabet[i] + ".tbl";
                list += "7," + std::to_string(10 + i) + ",1,4294967295," + name + "\r\n";
                WriteBytes(work_ / name, calibrated_);
            }
            WriteText(work_ / "ABCDE007.ini", list);
        }
    }
    Bytes calibrated_;
};

// For each scenario and platform call, after is the number of uses let through before one fails.
// The innermost loop ends at the first success, as when the job makes no more uses of the call
// than that.
TEST_F(FaultInjectionTest, EveryFailingCallLeavesNothingBehind) {
    calibrated_ = Calibrated();
    const char* scenarios[] = {"first call", "found", "rebuild", "new entry", "recycle"};
    const char* calls[] = {"GlobalAlloc", "CreateFileW", "ReadFile", "WriteFile", "SetFilePointer", "GetFileSize",
                           "DeleteFileW"};
    int failures = 0;
    for (const char* scenario : scenarios) {
        for (const char* call : calls) {
            for (int32_t after = 0; after < 5000; ++after) {
                const std::string context = std::string(scenario) + " / " + call + " #" + std::to_string(after);
                Prepare(scenario);
                // Taken after Prepare, so the comparison covers the faulty call alone.
                const LiveCounts before;
                PlatformFailCall(call, after);
                const CallResult r = Call(1);
                // Must come before the checks and above all before the clean call, which would
                // otherwise run into the failure.
                PlatformFailCall(call, -1);
                ASSERT_EQ(LiveCounts{}, before) << context;
                if (r.code == CAL_OK) break;
                ++failures;
                ASSERT_EQ(r.code, std::string(call) == "GlobalAlloc" ? CAL_ERR_MEMORY : CAL_ERR_FILE) << context;
                ASSERT_EQ(r.outName, "pqt_1160.tbl") << context;
                ExpectListedCopiesComplete(calibrated_, context);
                // A clean call afterwards succeeds and leaves a complete copy.
                const CallResult clean = Call(1);
                ASSERT_EQ(clean.code, CAL_OK) << context;
                ASSERT_EQ(ReadBytes(work_ / clean.outName), calibrated_) << context;
                ExpectListedCopiesComplete(calibrated_, context + " then clean");
            }
        }
    }
    // Guards against an empty pass: if no failure took effect, each innermost loop would end in
    // its first round and the count would stay 0.
    EXPECT_GT(failures, 500);
}

}  // namespace
