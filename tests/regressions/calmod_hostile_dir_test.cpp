// Work directories holding what calmod never writes: FIFOs, symbolic links
// (to files outside, to the input table file, to devices), a huge sparse
// list file and an oversized table file. Every call finishes, writes nothing
// outside the work directory, and never answers a file it did not make.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "calmod.h"
#include "calmod_test_support.h"

namespace {

namespace fs = calmod_test::fs;
using calmod_test::ReadText;
using calmod_test::WriteText;

const std::string kListed = "7,0,1,4294967295,pqt_1161.tbl\r\n";

void MakeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

void MakeSparse(const fs::path& path, const std::string& head, off_t size) {
    WriteText(path, head);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(CalmodHostileWorkDir, EveryCallFinishesAndAnswersOnlyItsOwnCopies) {
    ::alarm(120);  // a call that waits on a FIFO fails the test instead of stalling the suite
    const calmod_test::CalibrationDirs dirs;
    const fs::path& work = dirs.work;
    const fs::path outside = dirs.root / "outside.txt";
    const fs::path input = dirs.source / calmod_test::kInName;
    const std::string inputBytes = ReadText(input);
    std::string reference;
    {
        calmod_test::TempDir clean;
        ASSERT_EQ(calmod_test::Calibrate(dirs.source, clean.path()).code, CAL_OK);
        reference = ReadText(clean / "pqt_1161.tbl");
        ASSERT_NE(reference, inputBytes);
    }

    struct Case {
        const char* what;
        std::function<void()> prepare;
        int16_t code;  // CAL_OK: the answer must be a calibrated copy made by the call
    };
    const Case cases[] = {
        {"FIFO as the list file", [&] { MakeFifo(work / calmod_test::kListName); }, CAL_OK},
        {"FIFO as the listed copy",
         [&] {
             WriteText(work / calmod_test::kListName, kListed);
             MakeFifo(work / "pqt_1161.tbl");
         },
         CAL_OK},
        {"list file linked outside",
         [&] {
             WriteText(outside, kListed);
             fs::create_symlink(outside, work / calmod_test::kListName);
         },
         CAL_OK},
        {"listed copy linked to the input table file",
         [&] {
             WriteText(work / calmod_test::kListName, kListed);
             fs::create_symlink(input, work / "pqt_1161.tbl");
         },
         CAL_OK},
        {"list file linked to a device", [&] { fs::create_symlink("/dev/zero", work / calmod_test::kListName); },
         CAL_OK},
        {"listed copy linked to a device",
         [&] {
             WriteText(work / calmod_test::kListName, kListed);
             fs::create_symlink("/dev/zero", work / "pqt_1161.tbl");
         },
         CAL_OK},
        // Leftovers under the temporaries' names are removed, never written through.
        {"temporaries linked outside",
         [&] {
             WriteText(outside, kListed);
             fs::create_symlink(outside, work / "calmod,copy.partial");
             fs::create_symlink(outside, work / "calmod,list.partial");
         },
         CAL_OK},
        {"FIFO as a temporary", [&] { MakeFifo(work / "calmod,copy.partial"); }, CAL_OK},
        {"listed copy is a directory",
         [&] {
             WriteText(work / calmod_test::kListName, kListed);
             fs::create_directory(work / "pqt_1161.tbl");
         },
         CAL_ERR_FILE},
        // Never read whole: 4 GiB of nothing is no list, and is replaced.
        {"4 GiB sparse list file", [&] { MakeSparse(work / calmod_test::kListName, "", off_t{4} << 30); }, CAL_OK},
        // Only the first 64 KiB are read: the line there lists a good copy.
        {"1 GiB list file with a listed copy",
         [&] {
             MakeSparse(work / calmod_test::kListName, kListed, off_t{1} << 30);
             WriteText(work / "pqt_1161.tbl", reference);
         },
         CAL_OK},
        {"table file over the size limit", [&] { MakeSparse(input, inputBytes, off_t{64} << 20); }, CAL_ERR_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work);
        fs::create_directories(work);
        fs::remove(outside);
        WriteText(input, inputBytes);
        c.prepare();
        if (::testing::Test::HasFatalFailure()) return;
        const calmod_test::LiveCounts before;

        const calmod_test::CallResult result = dirs.Call();
        EXPECT_EQ(result.code, c.code);
        EXPECT_TRUE(calmod_test::LiveCounts{} == before);
        if (c.code == CAL_OK) {
            ASSERT_EQ(result.outName, "pqt_1161.tbl");
            EXPECT_FALSE(fs::is_symlink(work / result.outName));
            EXPECT_EQ(ReadText(work / result.outName), reference);
            EXPECT_LT(fs::file_size(work / calmod_test::kListName), uintmax_t{2} << 30);
        } else {
            EXPECT_EQ(result.outName, calmod_test::kInName);
        }
        // Nothing outside the work directory changed; no temporary is left.
        EXPECT_EQ(ReadText(input).substr(0, inputBytes.size()), inputBytes);
        if (fs::exists(outside)) {
            EXPECT_EQ(ReadText(outside), kListed);
        }
        for (const auto& entry : fs::directory_iterator(work))
            EXPECT_EQ(entry.path().filename().string().find(','), std::string::npos) << entry.path();
    }
    WriteText(input, inputBytes);
    ::alarm(0);
}

}  // namespace
