/*
 * Gives the tests scratch directories, whole-file byte access and one ready call of VXCalibration.
 * CalibrationDirs writes the table from SmallTableSpec under kInName, the name Calibrate then
 * passes, so the two must stay in step. A temporary directory or sample table that cannot be made
 * aborts the process, while a missing file reads as empty.
 */
#include "calmod_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace calmod_test {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "calmod_test_XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern is the directory's real name only after
    // this call.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload of remove_all reports file system errors without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::u16string Wide(const fs::path& path) {
    const std::string narrow = path.string();
    // Each byte becomes one UTF-16 unit with no decoding, so paths must be plain ASCII.
    return std::u16string(narrow.begin(), narrow.end());
}

std::string ReadText(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::string();
    const auto size = fs::file_size(path, error);
    if (error) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    const std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> DirectoryFiles(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename().string()] = ReadText(entry.path());
    return files;
}

tblwrite::TableSpec SmallTableSpec() {
    tblwrite::TableSpec spec;
    spec.ident = "PQT1160 V1.00";
    const int32_t ids[] = {1207, 1203};
    spec.chunks.push_back({tblwrite::kDbSlot, 1000, tblwrite::DbChunk(0, ids), {}, {}});
    for (const int32_t id : ids) {
        std::vector<tblwrite::Curve> curves;
        for (int p = 0; p < 4; ++p) curves.push_back(tblwrite::SampleCurve(id, p));
        spec.chunks.push_back({tblwrite::kHtSlot, static_cast<uint16_t>(id),
                               id == 1207 ? tblwrite::PlainHtChunk(curves) : tblwrite::TaggedHtChunk(curves), {}, {}});
    }
    return spec;
}

CallResult Calibrate(const fs::path& sourceDir, const fs::path& workDir, int32_t key1,
                     const std::array<int16_t, 8>& adjustments) {
    const CalibrationKey key{7, 1, key1, 1, -1};
    // Zeroing matters: the copy of kInName leaves out its terminator, and the zero byte after it
    // ends the name.
    TableNames names{};
    std::memcpy(names.inName, kInName, std::strlen(kInName));
    std::memcpy(names.listStem, "ABCDE", 5);
    const std::u16string source = Wide(sourceDir), work = Wide(workDir);
    CallResult result;
    result.code = VXCalibration(&key, &names, adjustments.data(), source.c_str(), work.c_str());
    // strnlen stops at the field's end, so a name that fills it without a terminator is still read
    // within bounds.
    result.outName = std::string(names.outName, ::strnlen(names.outName, sizeof names.outName));
    return result;
}

CalibrationDirs::CalibrationDirs() {
    // Members are initialised in declaration order, so root exists before source and work are
    // built from it, and all three before this body runs.
    fs::create_directories(source);
    fs::create_directories(work);
    if (!tblwrite::WriteTableFile((source / kInName).string(), SmallTableSpec())) std::abort();
}

}  // namespace calmod_test
