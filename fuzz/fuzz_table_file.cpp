// The table file container and curve installation over fuzzed containers:
// the identification text, the "VXDB" chunks and their records, the
// collection of halftone table ids and the installation of the built-in
// curves into every "VXHT" chunk, on a file written from the input.
//
// Input: one byte of options (host byte order, which chunk to load
// directly), four adjustment values, then the file. Checks: the text is
// terminated inside its buffer; the file keeps its size, and with every
// adjustment neutral its bytes; every block and handle is given back.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "calibration_job.h"
#include "curve_install.h"
#include "file_access.h"
#include "fuzz_input.h"
#include "platform_control.h"
#include "table_file.h"

namespace {

namespace fs = std::filesystem;
using vxfuzz::Input;
using vxfuzz::RequireAt;

struct Dir {
    fs::path path;
    std::u16string wide;
};

const Dir& TheDir() {
    static const Dir dir = [] {
        std::string pattern = (fs::temp_directory_path() / "vx_fuzz_table_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        // Removed at exit through a copy that outlives the static objects.
        static const std::string* root = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(*root, ignored);
        });
        return Dir{pattern, std::u16string(pattern.begin(), pattern.end())};
    }();
    return dir;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Dir& dir = TheDir();
    Input in(data, size);
    const uint8_t options = in.U8();
    const uint8_t hostOrder = (options & 1) ? calmod::kHostBigEndian : calmod::kHostLittleEndian;
    int16_t adjustments[8] = {};
    bool neutral = true;
    for (int i = 0; i < 4; ++i) {
        const uint8_t a = in.U8();
        adjustments[i] = static_cast<int16_t>(a % 3 == 0 ? 0 : a % 3 == 1 ? -3 : 3);
        neutral = neutral && adjustments[i] == 0;
    }
    const auto file = in.Rest();
    {
        std::ofstream out(dir.path / "t.tbl", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const std::string before = Read(dir.path / "t.tbl");
    const int32_t heap = PlatformLiveCount("heap");
    const int32_t files = PlatformLiveCount("file");

    char text[calmod::kIdentBytes + 8];
    std::memset(text, 0x7E, sizeof text);
    if (calmod::ReadTableIdent("t.tbl", dir.wide.c_str(), text, hostOrder) == calmod::kCalOk) {
        Require(::strnlen(text, calmod::kIdentBytes) < calmod::kIdentBytes);
        for (size_t i = calmod::kIdentBytes; i < sizeof text; ++i) Require(text[i] == 0x7E);
    }

    CalibrationKey key{7, 1, 0, 1, -1};
    TableNames names{};
    std::memcpy(names.inName, "t.tbl", 5);
    calmod::CalibrationJob job{};
    job.key = &key;
    job.names = &names;
    job.adjustments = adjustments;
    job.sourceDir = dir.wide.c_str();
    job.workDir = dir.wide.c_str();
    job.hostOrder = hostOrder;
    if (calmod::OpenFile(job.table.file, dir.wide.c_str(), "t.tbl", calmod::kModeUpdate) == calmod::kCalOk) {
        // One chunk loaded directly, by an id from the options.
        calmod::DbChunk chunk{};
        const uint16_t id = static_cast<uint16_t>(calmod::kDbChunkIdBase + calmod::CAL_DB_BASE_IDS[(options >> 1) % 30]);
        if (calmod::LoadDbChunk(job.table, hostOrder, id, chunk) == calmod::kCalOk) {
            Require(job.table.chunkData != nullptr && job.table.chunkSize >= 12);
            Require(chunk.records == job.table.chunkData + 12);
        }
        calmod::ReleaseChunk(job.table);
        Require(job.table.chunkData == nullptr);

        const calmod::CalCode collected = calmod::CollectHalftoneIds(job);
        Require(job.htIdCount >= 0 && static_cast<size_t>(job.htIdCount) <= calmod::kMaxHtIds);
        if (collected == calmod::kCalOk) {
            const calmod::CalCode installed = calmod::InstallAllCurves(job);
            Require(installed == calmod::kCalOk || installed == calmod::kCalFail || installed == calmod::kCalErrMemory);
        }
        calmod::ReleaseChunk(job.table);
        calmod::CloseFile(job.table.file);
    }
    Require(PlatformLiveCount("heap") == heap);
    Require(PlatformLiveCount("file") == files);
    const std::string after = Read(dir.path / "t.tbl");
    Require(after.size() == before.size());
    if (neutral) Require(after == before);
    return 0;
}
