/*
 * Checks the file helpers against real files in a temporary directory: opening by directory and
 * name, creating, reading whole, writing at an offset and discarding. Platform calls are made to
 * fail by name to show which error comes back and what is left on disk. Each test must give back
 * its handles and blocks, since TearDown compares the live counts with those taken at the start.
 */
#include "file_access.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace calmod {
namespace {

using calmod_test::LiveCounts;
using calmod_test::ReadText;
using calmod_test::TempDir;
using calmod_test::Wide;
using calmod_test::WriteText;

class FileAccessTest : public ::testing::Test {
protected:
    void TearDown() override {
        PlatformFailCall("DeleteFileW", -1);
        EXPECT_EQ(LiveCounts{}, start_);
    }
    TempDir dir_;
    // Built from dir_, so it has to be declared after it.
    std::u16string wideDir_ = Wide(dir_.path());
    LiveCounts start_;
};

TEST_F(FileAccessTest, OpenFileModesAndNames) {
    WriteText(dir_ / "a.tbl", "x");
    FileRef file{};
    EXPECT_EQ(OpenFile(file, wideDir_.c_str(), "a.tbl", kModeRead), kCalOk);
    EXPECT_STREQ(file.name, "a.tbl");
    // Compares pointers, not text: the record keeps the caller's directory pointer, so that string
    // must live as long as the record is used.
    EXPECT_EQ(file.dir, wideDir_.c_str());
    CloseFile(file);
    EXPECT_EQ(file.handle, nullptr);
    // The directory stays with the record when none is given.
    EXPECT_EQ(OpenFile(file, nullptr, "a.tbl", kModeUpdate), kCalOk);
    CloseFile(file);
    // The same file has just been opened, so the mode alone causes the error.
    EXPECT_EQ(OpenFile(file, nullptr, "a.tbl", 2), kCalErrFile);
    EXPECT_EQ(OpenFile(file, nullptr, "missing.tbl", kModeRead), kCalErrFile);
    // A new record has no directory from an earlier open to fall back on.
    FileRef noDir{};
    EXPECT_EQ(OpenFile(noDir, nullptr, "a.tbl", kModeRead), kCalErrFile);
    // Separators, a drive prefix and ".." could lead out of the directory, and Windows treats NUL
    // as a device even with an extension. The last name has 32 characters and would need 33 bytes
    // with its terminator.
    for (const char* name : {"../a.tbl", "sub\\a.tbl", "C:a.tbl", "..", "NUL.tbl", "",
                             "a name of thirty-two characters."}) {
        EXPECT_EQ(OpenFile(file, nullptr, name, kModeRead), kCalErrFile) << name;
        EXPECT_EQ(file.handle, nullptr);
    }
}

TEST_F(FileAccessTest, CreateFreshFileReplacesAnExistingFile) {
    WriteText(dir_ / "list.ini", "old content");
    FileRef file{};
    ASSERT_EQ(CreateFreshFile(file, wideDir_.c_str(), "list.ini"), kCalOk);
    // The call leaves an empty file and no open handle, so there is nothing to close.
    EXPECT_EQ(file.handle, nullptr);
    EXPECT_EQ(ReadText(dir_ / "list.ini"), "");
    ASSERT_EQ(CreateFreshFile(file, wideDir_.c_str(), "new.ini"), kCalOk);
    EXPECT_TRUE(calmod_test::fs::exists(dir_ / "new.ini"));

    WriteText(dir_ / "list.ini", "kept");
    // The first delete fails, so the old file cannot be replaced; it must keep its content and the
    // call must report it.
    PlatformFailCall("DeleteFileW", 0);
    EXPECT_EQ(CreateFreshFile(file, wideDir_.c_str(), "list.ini"), kCalErrFile);
    EXPECT_EQ(ReadText(dir_ / "list.ini"), "kept");
}

TEST_F(FileAccessTest, ReadWholeFileResults) {
    FileBuffer buffer{};
    EXPECT_EQ(ReadWholeFile(buffer, wideDir_.c_str(), "missing.ini", 64), kCalErrOpen);
    WriteText(dir_ / "empty.ini", "");
    // An empty file gives a different error from a missing one, and no block is left for the
    // caller to release.
    EXPECT_EQ(ReadWholeFile(buffer, wideDir_.c_str(), "empty.ini", 64), kCalErrFile);
    EXPECT_EQ(buffer.data.data, nullptr);
    WriteText(dir_ / "full.ini", "abc\r\n");
    ASSERT_EQ(ReadWholeFile(buffer, wideDir_.c_str(), "full.ini", 64), kCalOk);
    EXPECT_EQ(buffer.length, 5);
    EXPECT_EQ(std::memcmp(buffer.data.data, "abc\r\n", 5), 0);
    ReleaseBlock(buffer.data);
    ReleaseBlock(buffer.data);  // a second release does nothing

    PlatformFailCall("GlobalAlloc", 0);
    EXPECT_EQ(ReadWholeFile(buffer, wideDir_.c_str(), "full.ini", 64), kCalErrMemory);
    // TearDown here resets only DeleteFileW, so this test has to switch off its own failure.
    PlatformFailCall("GlobalAlloc", -1);
}

TEST_F(FileAccessTest, WriteAtOffsetOverwritesOrAppends) {
    WriteText(dir_ / "f.ini", "0123456789");
    char data[] = "ab";
    FileBuffer buffer{};
    // The data is a local array and not an allocated block, so it must not be passed to
    // ReleaseBlock.
    buffer.data.data = data;
    buffer.length = 2;
    buffer.writeOffset = 3;
    ASSERT_EQ(WriteAtOffset(buffer, wideDir_.c_str(), "f.ini"), kCalOk);
    EXPECT_EQ(ReadText(dir_ / "f.ini"), "012ab56789");
    // An offset of -1 appends. The offset actually used, here the old length of 10, is written
    // back to the buffer, so a second call with it would overwrite the same place instead of
    // appending again.
    buffer.writeOffset = -1;
    ASSERT_EQ(WriteAtOffset(buffer, wideDir_.c_str(), "f.ini"), kCalOk);
    EXPECT_EQ(buffer.writeOffset, 10);
    EXPECT_EQ(ReadText(dir_ / "f.ini"), "012ab56789ab");
    // A missing file is an error; writing does not create it.
    EXPECT_EQ(WriteAtOffset(buffer, wideDir_.c_str(), "missing.ini"), kCalErrFile);
}

TEST_F(FileAccessTest, DiscardFileDeletesOrEmpties) {
    WriteText(dir_ / "copy.tbl", "half written");
    MemBlock path{};
    ASSERT_EQ(BuildPath(path, wideDir_.c_str(), "copy.tbl"), kCalOk);
    // When the delete fails the file is emptied instead, and that still counts as success because
    // no half-written content remains.
    PlatformFailCall("DeleteFileW", 0);
    EXPECT_TRUE(DiscardFile(static_cast<const char16_t*>(path.data)));
    EXPECT_EQ(ReadText(dir_ / "copy.tbl"), "");
    PlatformFailCall("DeleteFileW", -1);
    EXPECT_TRUE(DiscardFile(static_cast<const char16_t*>(path.data)));
    EXPECT_FALSE(calmod_test::fs::exists(dir_ / "copy.tbl"));
    ReleaseBlock(path);
}

}  // namespace
}  // namespace calmod
