/*
 * Checks the list file that records which table copies exist: parsing and formatting its lines,
 * finding an entry by number and keys, choosing the name of a new copy and writing the list back.
 * Parsed entries live in the job, so a test usually parses some text, then lets a lookup,
 * MakeNewName or WriteList work on the result. MakeNewName may mark an entry as dropped, and
 * WriteList leaves such an entry out, so naming comes before writing. File names are compared
 * without regard to case.
 */
#include "list_file.h"

#include <gtest/gtest.h>

#include <string>

#include "file_name.h"
#include "test_support.h"

namespace calmod {
namespace {

using calmod_test::JobFixture;
using calmod_test::LiveCounts;
using calmod_test::ReadText;
using calmod_test::TempDir;
using calmod_test::WriteText;

// The fields after valid matter only for accepted lines, so refused ones can leave them at their
// defaults.
struct LineCase {
    const char* line;
    bool valid;
    int16_t listNumber = 0;
    int32_t key1 = 0, key2 = 0, key3 = 0;
    const char* name = "";
};

TEST(ListLineTest, ParsesByTheFormatRules) {
    // Numbers keep only their low bits: 4294967295 becomes -1 in 32 bits, 4294967296 becomes 0,
    // and 70000 becomes 70000 - 65536 = 4464 in the 16-bit list number. An empty field is 0. A
    // dash that comes first or after digits makes the field -1 and what follows it is ignored, as
    // in 5-x, whereas a-1 is refused for the letter before the dash. Spaces around a field are
    // dropped, but those inside a number are an error.
    const LineCase cases[] = {
        {"7,0,1,4294967295,pqt_1161.tbl", true, 7, 0, 1, -1, "pqt_1161.tbl"},
        {"  7 , 0 ,1 ,  4294967295 ,  pqt_1161.tbl  ", true, 7, 0, 1, -1, "pqt_1161.tbl"},
        {"-,5-,-5,5-x,a", true, -1, -1, -1, -1, "a"},
        {",,,,a b.tbl", true, 0, 0, 0, 0, "a b.tbl"},
        {"70000,4294967296,0012,9,x", true, 4464, 0, 12, 9, "x"},
        {"1 2,0,0,0,x", false},
        {"12a,0,0,0,x", false},
        {"0,a-1,0,0,x", false},
        {"0,0,0,+1,x", false},
        {"0,0,0,0,x,y", false},
        {"0,0,0,x", false},
        {"0,0,0,0,", false},
        // The name becomes a file in workDir: only plain file names are taken.
        {"0,0,0,0,../pqt_1161.tbl", false},
        {"0,0,0,0,sub/pqt.tbl", false},
        {"0,0,0,0,sub\\pqt.tbl", false},
        {"0,0,0,0,C:pqt.tbl", false},
        {"0,0,0,0,..", false},
        {"0,0,0,0,.", false},
        {"0,0,0,0,con", false},
        {"0,0,0,0,LPT1.tbl", false},
        {"0,0,0,0,a\tb", false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        ListEntry entry{};
        ASSERT_EQ(ParseListLine(c.line, entry), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(entry.listNumber, c.listNumber);
        EXPECT_EQ(entry.key1, c.key1);
        EXPECT_EQ(entry.key2, c.key2);
        EXPECT_EQ(entry.key3, c.key3);
        EXPECT_STREQ(entry.name, c.name);
    }
    // A name of 16 or more characters keeps its first 16 bytes, unterminated.
    ListEntry entry{};
    ASSERT_TRUE(ParseListLine("1,2,3,4,abcdefghijklmnopqrst", entry));
    // The length is given explicitly because there is no terminator to stop at.
    EXPECT_EQ(std::string(entry.name, 16), "abcdefghijklmnop");
}

TEST(ListLineTest, FormatsLinesAndNames) {
    char line[kListLineBytes];
    // The filler shows that the rest of the buffer is cleared too and does not keep old bytes.
    std::memset(line, 'z', sizeof line);
    // Negative keys are written as unsigned 32-bit numbers, so -1 becomes 4294967295, which the
    // parser turns back into -1.
    const size_t length = FormatListLine(line, sizeof line, 7, 0, 1, -1, "pqt_1161.tbl");
    EXPECT_EQ(std::string(line, length), "7,0,1,4294967295,pqt_1161.tbl\r\n");
    for (size_t i = length; i < sizeof line; ++i) ASSERT_EQ(line[i], '\0');
    // The 16 characters fill the array without a terminator, as in a parsed entry, so formatting
    // must stop at 16 by itself.
    const char longName[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
    EXPECT_EQ(std::string(line, FormatListLine(line, sizeof line, -1, INT32_MIN, 10, 1000000000, longName)),
              "4294967295,2147483648,10,1000000000,abcdefghijklmnop\r\n");
    // This line would take only 11 characters, yet a buffer of 20 is refused, so the size test
    // does not go by the length of the finished text.
    EXPECT_EQ(FormatListLine(line, 20, 0, 0, 0, 0, "x"), 0u);

    char name[kListNameBytes];
    // Numbers are padded to three digits and may grow longer. Negative ones are widened to 32 bits
    // and written unsigned: -32768 gives 4294967296 - 32768 = 4294934528. The longest name has 19
    // characters, so the buffer needs at least 20 bytes.
    const std::pair<int16_t, const char*> names[] = {
        {7, "ABCDE007.ini"}, {1234, "ABCDE1234.ini"}, {0, "ABCDE000.ini"}, {-1, "ABCDE4294967295.ini"},
        {-32768, "ABCDE4294934528.ini"}};
    for (const auto& [number, expected] : names) {
        ASSERT_TRUE(BuildListName(name, "ABCDE", number));
        EXPECT_STREQ(name, expected);
    }
    for (const char* stem : {"AB/CD", "..\\AB", "AB:CD", "CON..", "A\tBCD"})
        EXPECT_FALSE(BuildListName(name, stem, 7)) << stem;
    // A NUL inside the five characters would cut the name off after AB, so it is refused like the
    // other stems.
    const char stemWithNul[5] = {'A', 'B', '\0', 'C', 'D'};
    EXPECT_FALSE(BuildListName(name, stemWithNul, 7));
}

class ListFileTest : public ::testing::Test {
protected:
    void TearDown() override {
        fixture_.reset();
        EXPECT_EQ(LiveCounts{}, start_);
    }
    // Parses `content` as if it had been read from the list file.
    CalCode Parse(const std::string& content) {
        CalibrationJob& job = fixture_->job;
        ReleaseBlock(job.listFile.data);
        // The block gets exactly the bytes of the content and no terminator, so the parser has to
        // stop by the length. Releasing the former block first lets one test parse several texts
        // without leaking.
        EXPECT_TRUE(AllocBlock(job.listFile.data, content.size()));
        std::memcpy(job.listFile.data.data, content.data(), content.size());
        job.listFile.length = static_cast<int32_t>(content.size());
        return ParseList(job);
    }
    std::vector<std::string> Names() {
        // The lookup is limited to 16 bytes because a long name fills its field without a
        // terminator.
        std::vector<std::string> out;
        for (int16_t i = 0; i < fixture_->job.entryCount; ++i)
            out.emplace_back(Entries(fixture_->job)[i].name, ::strnlen(Entries(fixture_->job)[i].name, 16));
        return out;
    }
    // Line i reads like "1,0,0,0,n1.tbl" with its own number in front and in the name, so a test
    // can tell which lines were taken.
    static std::string Lines(int first, int count, const char* end = "\r\n") {
        std::string text;
        for (int i = first; i < first + count; ++i)
            text += std::to_string(i) + ",0,0,0,n" + std::to_string(i) + ".tbl" + end;
        return text;
    }

    LiveCounts start_;
    TempDir dir_;
    std::unique_ptr<JobFixture> fixture_ = std::make_unique<JobFixture>(dir_.path(), dir_.path());
};

TEST_F(ListFileTest, SplitsLinesAtCrLfAndNul) {
    // A lone CR ends a line as well, so c.tbl is taken. The line for d.tbl has no line end and is
    // left out.
    ASSERT_EQ(Parse("1,0,0,0,a.tbl\r\n\r\n2,0,0,0,b.tbl\n\n3,0,0,0,c.tbl\r4,0,0,0,d.tbl"), kCalOk);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.tbl", "b.tbl", "c.tbl"}));
    EXPECT_EQ(Entries(fixture_->job)[2].index, 3);  // blank lines do not count

    // The explicit length of 29 keeps the NUL in the string: 14 characters, the NUL, then 14 more.
    // The octal escape takes three digits, so the 2 after it begins the next line. Nothing behind
    // the NUL is read.
    ASSERT_EQ(Parse(std::string("1,0,0,0,a.tbl\n\0002,0,0,0,b.tbl\n", 29)), kCalOk);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.tbl"}));
    // Here the NUL directly follows the name and serves as its line end, so a.tbl still counts.
    ASSERT_EQ(Parse(std::string("1,0,0,0,a.tbl\0junk", 18)), kCalOk);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.tbl"}));

    ASSERT_EQ(Parse(Lines(1, 130)), kCalOk);
    EXPECT_EQ(fixture_->job.entryCount, 128);
    EXPECT_EQ(Names().back(), "n128.tbl");
    ASSERT_EQ(Parse(Lines(1, 128) + "not a valid line\r\n"), kCalOk);  // never read
    EXPECT_EQ(fixture_->job.entryCount, 128);

    for (const char* empty : {"\r\n\r\n\n", "1,0,0,0,a.tbl"}) {
        ASSERT_EQ(Parse(empty), kCalOk);
        EXPECT_EQ(fixture_->job.entryCount, 0);
    }
    // One malformed line spoils the whole list: the three good entries before it are dropped as
    // well, and the count goes back to 0.
    ASSERT_EQ(Parse(Lines(1, 3) + "1,0,0,0\r\n" + Lines(4, 1)), kCalFail);
    EXPECT_EQ(fixture_->job.entryCount, 0);
}

// A list file longer than the read limit gives its first kListReadBytes only,
// parsed as they stand: a line cut at the limit has no line end and is not
// taken, and what follows is never read.
TEST_F(ListFileTest, LoadListReadsAtMostTheLimit) {
    CalibrationJob& job = fixture_->job;
    // Hand-edited lines of 600 bytes (trailing spaces): fewer than 128 fit the limit.
    const auto padded = [](std::string line) { return line + std::string(598 - line.size(), ' ') + "\r\n"; };
    std::string text;
    while (text.size() + 600 <= kListReadBytes) text += padded("7,0,1,4294967295,pqt_1161.tbl");
    const size_t whole = text.size() / 600;
    // With fewer lines than the entry limit, it is the read limit that ends the list and not the
    // count.
    ASSERT_LT(whole, kMaxListLines);
    // The loop stopped because another 600 bytes would not fit, so this line cannot be complete
    // within the limit. Its key 9 would show in the last entry if it were taken.
    text += padded("7,0,9,9,cut.tbl");
    text += std::string(kListReadBytes, 'x') + "\r\n";  // an invalid line that is never reached
    WriteText(dir_ / "ABCDE007.ini", text);
    ASSERT_EQ(LoadList(job), kCalOk);
    EXPECT_EQ(job.listFile.length, static_cast<int32_t>(kListReadBytes));
    ASSERT_EQ(ParseList(job), kCalOk);
    ASSERT_EQ(job.entryCount, static_cast<int16_t>(whole));
    EXPECT_EQ(Entries(job)[whole - 1].key2, 1);
}

TEST_F(ListFileTest, FindEntryMatchesNumberAndKeys) {
    // The first entry differs in the last key and the second in the list number. The third and
    // fourth both match, because a dash reads as -1, and the earlier one wins.
    ASSERT_EQ(Parse("7,0,1,5,a.tbl\r\n8,0,1,4294967295,b.tbl\r\n7,0,1,4294967295,c.tbl\r\n"
                    "7,0,1,-,d.tbl\r\n"),
              kCalOk);
    EXPECT_EQ(FindEntry(fixture_->job), 2);  // key 7, 0, 1, -1: the first match
    fixture_->key.key3 = 6;
    // Positions and the failure code share one return value, so a caller must test for kCalFail
    // before using the result as an index.
    EXPECT_EQ(FindEntry(fixture_->job), kCalFail);
}

TEST_F(ListFileTest, NewNamesAvoidListedCopiesOfTheSameTable) {
    CalibrationJob& job = fixture_->job;
    // The new name is the input's in lower case, with the last character before the extension
    // replaced by the first free one of the alphabet after its first.
    std::strcpy(fixture_->names.inName, "PQT_1160.TBL");
    ASSERT_EQ(MakeNewName(job, kStateNoList), kCalOk);
    EXPECT_STREQ(job.newName, "pqt_1161.tbl");

    struct NameCase {
        const char* list;
        const char* expected;
    };
    // An entry blocks a character only if it matches the input's name everywhere else, ignoring
    // case. abc_1161 and pqt_11x1 belong to other names and block nothing, while pqt_116A blocks
    // only A, so 1 and 2 are still judged by themselves.
    const NameCase cases[] = {
        {"", "pqt_1161.tbl"},
        {"0,0,0,0,abc_1161.tbl\r\n", "pqt_1161.tbl"},
        {"0,0,0,0,PQT_1161.TBL\r\n0,0,0,0,pqt_1162.tbl\r\n", "pqt_1163.tbl"},
        {"0,0,0,0,pqt_1161.tbl.bak\r\n", "pqt_1162.tbl"},    // longer names still count
        {"0,0,0,0,pqt_116\r\n0,0,0,0,pqt_1161.tb\r\n", "pqt_1161.tbl"},  // shorter ones do not
        {"0,0,0,0,pqt_116A.tbl\r\n0,0,0,0,pqt_1161.tbl\r\n", "pqt_1162.tbl"},
        {"0,0,0,0,pqt_11x1.tbl\r\n", "pqt_1161.tbl"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.list);
        ASSERT_EQ(Parse(c.list), kCalOk);
        ASSERT_EQ(MakeNewName(job, kStateNewEntry), kCalOk);
        EXPECT_STREQ(job.newName, c.expected);
    }
}

TEST_F(ListFileTest, NewNamesNeverTakeTheInputsName) {
    CalibrationJob& job = fixture_->job;
    // The input already has the first candidate as its name, so 1 is skipped even without a list;
    // a copy of that name could overwrite its own source.
    std::strcpy(fixture_->names.inName, "pqt_1161.tbl");
    ASSERT_EQ(MakeNewName(job, kStateNoList), kCalOk);
    EXPECT_STREQ(job.newName, "pqt_1162.tbl");
    ASSERT_EQ(Parse("0,0,0,0,pqt_1162.tbl\r\n"), kCalOk);
    ASSERT_EQ(MakeNewName(job, kStateNewEntry), kCalOk);
    EXPECT_STREQ(job.newName, "pqt_1163.tbl");

    // All characters taken, the oldest entry named like the input: the next oldest is recycled.
    std::string list;
    // Lists the names in alphabet order, so entry 0 is pqt_1161.tbl, the input itself, and entry 1
    // is pqt_1162.tbl.
    for (char c : std::string(kNameAlphabet.substr(1))) list += std::string("0,0,0,0,pqt_116") + c + ".tbl\r\n";
    ASSERT_EQ(Parse(list), kCalOk);
    ASSERT_EQ(MakeNewName(job, kStateNewEntry), kCalOk);
    EXPECT_STREQ(job.newName, "pqt_1162.tbl");
    // The passed-over entry keeps its index; only the one whose name is reused is marked as
    // dropped.
    EXPECT_EQ(Entries(job)[0].index, 1);
    EXPECT_EQ(Entries(job)[1].index, kDroppedEntry);
}

TEST_F(ListFileTest, NewNamesNeverTakeTheListFilesName) {
    CalibrationJob& job = fixture_->job;
    std::strcpy(fixture_->names.inName, "abcde000.ini");
    // The first candidate, abcde001.ini, equals this name apart from case. Windows would treat
    // both as one file, so the copy would replace the list.
    ASSERT_TRUE(BuildListName(job.listName, "ABCDE", 1));
    ASSERT_EQ(MakeNewName(job, kStateNoList), kCalOk);
    EXPECT_STREQ(job.newName, "abcde002.ini");

    // All characters taken, the oldest entry named like the list file: the next oldest is recycled.
    std::string list;
    for (char c : std::string(kNameAlphabet.substr(1))) list += std::string("0,0,0,0,abcde00") + c + ".ini\r\n";
    ASSERT_EQ(Parse(list), kCalOk);
    ASSERT_EQ(MakeNewName(job, kStateNewEntry), kCalOk);
    EXPECT_STREQ(job.newName, "abcde002.ini");
    EXPECT_EQ(Entries(job)[0].index, 1);
    EXPECT_EQ(Entries(job)[1].index, kDroppedEntry);
}

TEST_F(ListFileTest, AllCharactersTakenRecyclesTheOldest) {
    CalibrationJob& job = fixture_->job;
    const std::string alphabet(kNameAlphabet.substr(1));
    std::string list = "1,0,0,0,other.tbl\r\n";
    // The copies were made in an order other than the alphabet's.
    for (size_t i = 0; i < alphabet.size(); ++i)
        list += "1," + std::to_string(i) + ",0,0,pqt_116" + alphabet[(i + 5) % alphabet.size()] + ".tbl\r\n";
    ASSERT_EQ(Parse(list), kCalOk);
    ASSERT_EQ(MakeNewName(job, kStateNewEntry), kCalOk);
    EXPECT_STREQ(job.newName, "pqt_1166.tbl");
    EXPECT_EQ(Entries(job)[1].index, kDroppedEntry);
    // The index of an entry is its position plus one. Entry 0 is another table and entry 1 is the
    // recycled one, so the check starts at 2.
    for (int16_t i = 2; i < job.entryCount; ++i) EXPECT_EQ(Entries(job)[i].index, i + 1);
}

TEST_F(ListFileTest, WriteListCreatesAppendsOrRewrites) {
    CalibrationJob& job = fixture_->job;
    const calmod_test::fs::path listPath = dir_ / "ABCDE007.ini";
    ASSERT_TRUE(BuildListName(job.listName, "ABCDE", 7));
    std::strcpy(job.newName, "pqt_1161.tbl");

    // With kStateNoList the existing content is replaced and not parsed or appended to, so even an
    // unreadable file does no harm.
    WriteText(listPath, "garbage that was not a list");
    job.state = kStateNoList;
    ASSERT_EQ(WriteList(job), kCalOk);
    EXPECT_EQ(ReadText(listPath), "7,0,1,4294967295,pqt_1161.tbl\r\n");

    // No entry is marked as dropped here, so the new line is simply added behind the old one.
    job.state = kStateNewEntry;
    std::strcpy(job.newName, "pqt_1162.tbl");
    ASSERT_EQ(WriteList(job), kCalOk);
    EXPECT_EQ(ReadText(listPath), "7,0,1,4294967295,pqt_1161.tbl\r\n7,0,1,4294967295,pqt_1162.tbl\r\n");

    // A rewrite keeps the parsed entries in the written format and drops the recycled one.
    ASSERT_EQ(Parse(" 7 , 0 , 2 , - , pqt_1161.tbl\n007,0,3,0,pqt_1162.tbl\r\n"), kCalOk);
    // A dropped entry turns the write into a rewrite although the state is still kStateNewEntry.
    // The old line for pqt_1161.tbl goes, 007 becomes 7, and the new line comes last, so the
    // reused name appears once.
    Entries(job)[0].index = kDroppedEntry;
    std::strcpy(job.newName, "pqt_1161.tbl");
    ASSERT_EQ(WriteList(job), kCalOk);
    EXPECT_EQ(ReadText(listPath), "7,0,3,0,pqt_1162.tbl\r\n7,0,1,4294967295,pqt_1161.tbl\r\n");

    // A rewrite that fails part way leaves the old list whole and no temporary.
    for (const char* call : {"WriteFile", "FlushFileBuffers", "MoveFileExW"}) {
        // For WriteFile the second call fails, after a first write has gone through; for the other
        // two it is the first call. In each case the list must not have been touched yet, as the
        // new text goes to a temporary file that is moved over it at the end.
        PlatformFailCall(call, call[0] == 'W' ? 1 : 0);
        EXPECT_EQ(WriteList(job), kCalErrFile) << call;
        PlatformFailCall(call, -1);
        EXPECT_EQ(ReadText(listPath), "7,0,3,0,pqt_1162.tbl\r\n7,0,1,4294967295,pqt_1161.tbl\r\n") << call;
        EXPECT_FALSE(calmod_test::fs::exists(dir_ / kListTempName)) << call;
    }
}

}  // namespace
}  // namespace calmod
