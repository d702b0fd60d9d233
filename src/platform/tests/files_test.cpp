/*
 * Runs the platform layer's file calls against a real temporary directory, a fresh one for each
 * fixture test. The calls make, move and delete files, and std::filesystem or plain streams then
 * look at the directory, so many answers are confirmed independently. The fixture compares the
 * live "file" count before and after, so a handle left open fails the test that left it. Failures
 * are armed by call name with PlatformFailCall and have to be cleared with -1 before that call can
 * succeed again. The final test needs no directory and covers byte to UTF-16 conversion.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Each char becomes one UTF-16 unit, which is correct for ASCII only, so test names have to stay
// ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the finished name over the X's, so this has to be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/platform-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The count is taken as a baseline, so handles already live before the test do not disturb
        // the comparison in TearDown.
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
    // Offset 6 skips "hello ", leaving 11 - 6 = 5 bytes for the read below, which asks for 8.
    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    char text[8] = {};
    ASSERT_TRUE(ReadFile(file, text, 8, &done, nullptr));
    EXPECT_EQ(done, 5u);  // short read at the end of the file
    EXPECT_EQ(std::string(text, 5), "world");
    EXPECT_TRUE(CloseHandle(file));
    // The handle is dead after the first close, and a second close has to be refused without
    // lowering the live count again.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_TRUE(fs::exists(dir_ + "/a.bin"));
    EXPECT_TRUE(DeleteFileW(Path("a.bin").c_str()));
    EXPECT_FALSE(fs::exists(dir_ + "/a.bin"));
    EXPECT_FALSE(DeleteFileW(Path("a.bin").c_str()));
}

// Takes one path through its states in order: missing, created with three bytes, reopened
// unchanged, then emptied. Each step relies on what the previous one left on disk.
TEST_F(Files, DispositionsFollowTheirRules) {
    const auto path = Path("d.bin");
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    Handle file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteFile(file, "abc", 3, nullptr, nullptr));
    CloseHandle(file);
    // CREATE_NEW refuses an existing file and must leave it untouched; the size of 3 read after
    // the next open confirms that.
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 3u);
    EXPECT_FALSE(WriteFile(file, "x", 1, nullptr, nullptr));  // opened for reading only
    CloseHandle(file);
    // CREATE_ALWAYS accepts the existing file but drops its contents, so the size goes from 3 to
    // 0.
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
    // The forced failure must not leave a file behind, or the second CREATE_NEW on the same path
    // would be refused.
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    PlatformFailCall("CreateFileW", -1);
    Handle file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char byte = 'x';
    // These are armed only now because the calls need an open handle, and all four stay armed
    // together until the second loop clears them.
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
    // A size of 1 also shows that the forced WriteFile failure stored nothing; otherwise the later
    // write would have been the second byte.
    EXPECT_EQ(GetFileSize(file, nullptr), 1u);
    CloseHandle(file);
    PlatformFailCall("DeleteFileW", 0);
    // The forced failure has to leave the file in place, since the real delete below still needs
    // it.
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    PlatformFailCall("DeleteFileW", -1);
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

// What is not a regular file never opens, whatever the disposition, and no
// open waits for a FIFO's other end.
TEST_F(Files, OnlyRegularFilesOpenAndLinksAreNeverFollowed) {
    const std::string outside = dir_ + "/outside.bin";
    { std::ofstream(outside) << "keep"; }
    // With no process at the other end, an ordinary blocking open of the FIFO would hang the test.
    // Mode 0600 keeps permissions from being the cause of the refusal.
    ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    fs::create_symlink(outside, dir_ + "/link");
    fs::create_symlink("/dev/null", dir_ + "/null");
    // The link's target does not exist, so a create that followed the link would make missing.bin,
    // which the last check looks for.
    fs::create_symlink(dir_ + "/missing.bin", dir_ + "/dangling");
    struct Case {
        const char* name;
        uint32_t access;
        uint32_t disposition;
    };
    const Case cases[] = {
        {"fifo", GENERIC_READ, OPEN_EXISTING},
        {"fifo", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
        {"fifo", GENERIC_WRITE, CREATE_ALWAYS},
        {"link", GENERIC_READ, OPEN_EXISTING},
        {"link", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
        {"link", GENERIC_WRITE, CREATE_ALWAYS},
        {"link", GENERIC_WRITE, OPEN_ALWAYS},
        {"link", GENERIC_WRITE, TRUNCATE_EXISTING},
        {"link", GENERIC_WRITE, CREATE_NEW},
        {"null", GENERIC_READ, OPEN_EXISTING},
        {"dangling", GENERIC_WRITE, CREATE_ALWAYS},
        {"dangling", GENERIC_WRITE, OPEN_ALWAYS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.disposition));
        EXPECT_EQ(CreateFileW(Path(c.name).c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr),
                  INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(CreateFileW(u"/dev/null", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    std::ifstream in(outside);
    std::string text;
    in >> text;
    // CREATE_ALWAYS and TRUNCATE_EXISTING would have emptied this file had they gone through the
    // link.
    EXPECT_EQ(text, "keep");
    EXPECT_FALSE(fs::exists(dir_ + "/missing.bin"));
}

TEST_F(Files, MoveReplacesInOneStepAndNeverThroughALink) {
    const auto write = [&](const std::string& name, const std::string& text) {
        // The temporary stream is destroyed at the end of the statement, so the data is flushed
        // and the file closed before a move touches it.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    };
    const auto read = [&](const std::string& name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::string text;
        // Only the first line is read, and a missing file gives an empty string, so the texts
        // compared are single, non-empty lines.
        std::getline(in, text);
        return text;
    };
    constexpr uint32_t kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    write("new.tmp", "new");
    write("old.bin", "old");
    // Without the replace flag an existing target blocks the move, and both files stay as they
    // were for the next attempt.
    EXPECT_FALSE(MoveFileExW(Path("new.tmp").c_str(), Path("old.bin").c_str(), MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(read("old.bin"), "old");
    EXPECT_TRUE(MoveFileExW(Path("new.tmp").c_str(), Path("old.bin").c_str(), kReplace));
    EXPECT_EQ(read("old.bin"), "new");
    EXPECT_FALSE(fs::exists(dir_ + "/new.tmp"));
    EXPECT_TRUE(MoveFileExW(Path("old.bin").c_str(), Path("fresh.bin").c_str(), 0));
    EXPECT_EQ(read("fresh.bin"), "new");
    EXPECT_FALSE(fs::exists(dir_ + "/old.bin"));

    // A link as the target is replaced itself; what it pointed at stays.
    write("outside.bin", "outside");
    fs::create_symlink(dir_ + "/outside.bin", dir_ + "/link");
    write("a.tmp", "a");
    EXPECT_TRUE(MoveFileExW(Path("a.tmp").c_str(), Path("link").c_str(), kReplace));
    EXPECT_FALSE(fs::is_symlink(dir_ + "/link"));
    EXPECT_EQ(read("link"), "a");
    EXPECT_EQ(read("outside.bin"), "outside");

    // Neither a directory target nor a source that is not a regular file.
    fs::create_directory(dir_ + "/sub");
    write("b.tmp", "b");
    EXPECT_FALSE(MoveFileExW(Path("b.tmp").c_str(), Path("sub").c_str(), kReplace));
    // The link leads to a regular file, so the refusal below comes from the source being a link,
    // not from what it points to.
    fs::create_symlink(dir_ + "/b.tmp", dir_ + "/blink");
    EXPECT_FALSE(MoveFileExW(Path("blink").c_str(), Path("c.bin").c_str(), kReplace));
    EXPECT_FALSE(MoveFileExW(Path("missing").c_str(), Path("c.bin").c_str(), kReplace));
    EXPECT_FALSE(MoveFileExW(Path("b.tmp").c_str(), Path("c.bin").c_str(), 0x2));  // unknown flag
    PlatformFailCall("MoveFileExW", 0);
    EXPECT_FALSE(MoveFileExW(Path("b.tmp").c_str(), Path("c.bin").c_str(), kReplace));
    PlatformFailCall("MoveFileExW", -1);
    // After all the refused moves the source still has its name and its contents.
    EXPECT_EQ(read("b.tmp"), "b");

    Handle file = CreateFileW(Path("b.tmp").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FlushFileBuffers(file));
    PlatformFailCall("FlushFileBuffers", 0);
    EXPECT_FALSE(FlushFileBuffers(file));
    PlatformFailCall("FlushFileBuffers", -1);
    CloseHandle(file);
    EXPECT_FALSE(FlushFileBuffers(file));
}

// The process ends right after the chosen change; what it wrote stays.
TEST_F(Files, ExitAfterChangesEndsTheProcessAtThatChange) {
    // The child makes three changes: the create and two writes. Limits 1 to 3 each stop it at one
    // of them, while 4 is never reached and lets it run to its own exit.
    for (int32_t changes = 1; changes <= 4; ++changes) {
        SCOPED_TRACE(changes);
        // The child opens with CREATE_NEW, which would fail on the file left by the previous
        // round.
        fs::remove(dir_ + "/e.bin");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Armed after the fork, so the limit exists only in the child and the test process
            // carries on.
            PlatformExitAfterChanges(changes, 42);
            Handle file = CreateFileW(Path("e.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            SetFilePointer(file, 0, nullptr, FILE_BEGIN);  // no change
            WriteFile(file, "ab", 2, nullptr, nullptr);
            WriteFile(file, "cd", 2, nullptr, nullptr);
            CloseHandle(file);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), changes <= 3 ? 42 : 0);
        // 99 stands for a missing file and matches none of the expected sizes, so a lost file
        // fails the check.
        const auto size = fs::exists(dir_ + "/e.bin") ? fs::file_size(dir_ + "/e.bin") : 99;
        // Stopped after the create the file has 0 bytes, after the first write 2, and after the
        // second write 4, the same as in the full run.
        EXPECT_EQ(size, changes == 1 ? 0u : changes == 2 ? 2u : 4u);
    }
}

TEST(MultiByte, ConvertsBytesOneUnitEachAndReportsTheLength) {
    char16_t out[8] = {};
    // A destination length of 0 only asks for the number of units needed, so a null buffer is
    // fine.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xE9", 3, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xE9", 3, out, 8), 3);
    EXPECT_EQ(out[0], u'a');
    // The byte has to be widened as unsigned; sign extension would give 0xFFE9 instead of 0x00E9.
    EXPECT_EQ(out[2], u'\u00E9');
    // A length of -1 means the source ends at its NUL, which is converted and counted too: 3 + 1 =
    // 4.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 8), 4);
    EXPECT_EQ(out[3], u'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, out, 2), 0);  // too small
}

}  // namespace
