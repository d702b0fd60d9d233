// Helpers shared by the calibration library's tests: temporary directories,
// whole-file reads and writes, and a job record set up the way VXCalibration
// sets it up.
#ifndef CALMOD_TEST_SUPPORT_H
#define CALMOD_TEST_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calibration_job.h"
#include "calmod.h"
#include "platform_control.h"

namespace calmod_test {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "calmod_test_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::u16string Wide(const fs::path& path) {
    const std::string narrow = path.string();
    return std::u16string(narrow.begin(), narrow.end());
}

inline std::string ReadText(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
    const std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// What the platform layer holds now.
struct LiveCounts {
    int32_t heap = PlatformLiveCount("heap");
    int32_t file = PlatformLiveCount("file");
    bool operator==(const LiveCounts&) const = default;
};

// A job record over borrowed arguments, as VXCalibration builds it.
struct JobFixture {
    CalibrationKey key{7, 1, 0, 1, -1};
    TableNames names{};
    int16_t adjustments[8] = {};
    std::u16string sourceDir;
    std::u16string workDir;
    calmod::CalibrationJob job{};

    JobFixture(const fs::path& source, const fs::path& work, const char* inName = "pqt_1160.tbl")
        : sourceDir(Wide(source)), workDir(Wide(work)) {
        std::strncpy(names.inName, inName, sizeof names.inName);
        std::memcpy(names.listStem, "ABCDE", 5);
        job.key = &key;
        job.names = &names;
        job.adjustments = adjustments;
        job.sourceDir = sourceDir.c_str();
        job.workDir = workDir.c_str();
        job.hostOrder = calmod::kHostLittleEndian;
    }
    JobFixture(const JobFixture&) = delete;
    JobFixture& operator=(const JobFixture&) = delete;
    ~JobFixture() { calmod::ReleaseJob(job); }
};

}  // namespace calmod_test

#endif
