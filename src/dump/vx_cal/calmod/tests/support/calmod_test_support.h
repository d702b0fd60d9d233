// Set-up shared by the calibration library's tests: temporary directories,
// whole-file reads and writes, the small sample table file, and a call of
// VXCalibration with the usual key and names.
#ifndef CALMOD_TEST_SUPPORT_SHARED_H
#define CALMOD_TEST_SUPPORT_SHARED_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "calmod.h"
#include "platform_control.h"
#include "table_writer.h"

namespace calmod_test {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

std::u16string Wide(const fs::path& path);
// The file's bytes; empty when it cannot be read.
std::string ReadText(const fs::path& path);
std::vector<uint8_t> ReadBytes(const fs::path& path);
void WriteText(const fs::path& path, const std::string& text);
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes);
// Every file of a directory by name, with its bytes.
std::map<std::string, std::string> DirectoryFiles(const fs::path& dir);

// What the platform layer holds now.
struct LiveCounts {
    int32_t heap = PlatformLiveCount("heap");
    int32_t file = PlatformLiveCount("file");
    bool operator==(const LiveCounts&) const = default;
};

// A small table file: "VXDB" chunk 1000 naming tables 1207 (plain layout)
// and 1203 (tagged layout), each with four sample curves.
tblwrite::TableSpec SmallTableSpec();

inline constexpr const char* kInName = "pqt_1160.tbl";
inline constexpr const char* kListName = "ABCDE007.ini";
inline constexpr std::array<int16_t, 8> kAdjustments = {3, -3, 0, 3, 0, 0, 0, 0};

struct CallResult {
    int16_t code = 0;
    std::string outName;
};
// VXCalibration with key {7, 1, key1, 1, -1}, inName pqt_1160.tbl and list stem ABCDE.
CallResult Calibrate(const fs::path& sourceDir, const fs::path& workDir, int32_t key1 = 0,
                     const std::array<int16_t, 8>& adjustments = kAdjustments);

// A table directory holding the small table file as pqt_1160.tbl, and a work directory.
struct CalibrationDirs {
    CalibrationDirs();
    TempDir root;
    fs::path source = root / "tables";
    fs::path work = root / "work";
    CallResult Call(int32_t key1 = 0) const { return Calibrate(source, work, key1); }
};

}  // namespace calmod_test

#endif
