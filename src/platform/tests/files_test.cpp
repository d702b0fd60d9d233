#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/platform-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        start_ = PlatformLiveCount("file");
    }
    void TearDown() override {
        EXPECT_EQ(PlatformLiveCount("file"), start_);
        fs::remove_all(dir_);
    }
    // A path in the test directory written with the backslash separator.
    std::u16string Path(const std::string& name) const { return Wide(dir_ + "\\" + name); }
    std::string dir_;
    int32_t start_ = 0;
};

TEST_F(Files, CreateWriteSeekReadSizeAndDelete) {
    Handle file = CreateFileW(Path("a.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PlatformLiveCount("file"), start_ + 1);
    uint32_t done = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    EXPECT_EQ(GetFileSize(file, nullptr), 11u);
    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    char text[8] = {};
    ASSERT_TRUE(ReadFile(file, text, 8, &done, nullptr));
    EXPECT_EQ(done, 5u);  // short read at the end of the file
    EXPECT_EQ(std::string(text, 5), "world");
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_TRUE(fs::exists(dir_ + "/a.bin"));
    EXPECT_TRUE(DeleteFileW(Path("a.bin").c_str()));
    EXPECT_FALSE(fs::exists(dir_ + "/a.bin"));
    EXPECT_FALSE(DeleteFileW(Path("a.bin").c_str()));
}

TEST_F(Files, DispositionsFollowTheirRules) {
    const auto path = Path("d.bin");
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    Handle file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteFile(file, "abc", 3, nullptr, nullptr));
    CloseHandle(file);
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 3u);
    EXPECT_FALSE(WriteFile(file, "x", 1, nullptr, nullptr));  // opened for reading only
    CloseHandle(file);
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);
    CloseHandle(file);
    // A directory is not a file.
    EXPECT_EQ(CreateFileW(Wide(dir_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(Wide(dir_).c_str()));
}

TEST_F(Files, InjectedFailuresOfEveryFileCallClearAgain) {
    const auto path = Path("f.bin");
    PlatformFailCall("CreateFileW", 0);
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    PlatformFailCall("CreateFileW", -1);
    Handle file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char byte = 'x';
    for (const char* call : {"ReadFile", "WriteFile", "SetFilePointer", "GetFileSize"}) {
        PlatformFailCall(call, 0);
    }
    EXPECT_FALSE(WriteFile(file, &byte, 1, nullptr, nullptr));
    EXPECT_FALSE(ReadFile(file, &byte, 1, nullptr, nullptr));
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);
    for (const char* call : {"ReadFile", "WriteFile", "SetFilePointer", "GetFileSize"}) {
        PlatformFailCall(call, -1);
    }
    EXPECT_TRUE(WriteFile(file, &byte, 1, nullptr, nullptr));
    EXPECT_EQ(GetFileSize(file, nullptr), 1u);
    CloseHandle(file);
    PlatformFailCall("DeleteFileW", 0);
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    PlatformFailCall("DeleteFileW", -1);
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

TEST(MultiByte, ConvertsBytesOneUnitEachAndReportsTheLength) {
    char16_t out[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xE9", 3, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xE9", 3, out, 8), 3);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[2], u'\u00E9');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 8), 4);
    EXPECT_EQ(out[3], u'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, out, 2), 0);  // too small
}

}  // namespace
