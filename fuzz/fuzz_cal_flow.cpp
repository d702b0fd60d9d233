// The calibration list file parser, and whole VXCalibration jobs over a
// fuzzed list file and a fuzzed table file in a temporary work directory.
//
// Input: a 16-byte head (key, planeConfig, four adjustment values, what the
// work directory holds besides the list), a 16-bit list length and the list
// text, then the table file. Checks: every parsed line formats back into a
// line that parses to the same entry; every job answers one of the four codes
// with a terminated output name, the input name on failure and a file that
// exists on success; the input table file is never changed; every block and
// file handle is given back.
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "calmod.h"
#include "fuzz_input.h"
#include "list_file.h"
#include "platform_control.h"

namespace {

namespace fs = std::filesystem;
using vxfuzz::Input;
using vxfuzz::RequireAt;

struct Dirs {
    fs::path source, work;
    std::u16string sourceWide, workWide;
};

std::u16string Wide(const fs::path& p) {
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
}

const Dirs& TheDirs() {
    static const Dirs dirs = [] {
        std::string pattern = (fs::temp_directory_path() / "vx_fuzz_cal_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        Dirs d;
        d.source = fs::path(pattern) / "tables";
        d.work = fs::path(pattern) / "work";
        fs::create_directories(d.source);
        fs::create_directories(d.work);
        d.sourceWide = Wide(d.source);
        d.workWide = Wide(d.work);
        // Removed at exit through a copy that outlives the static objects.
        static const std::string* root = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(*root, ignored);
        });
        return d;
    }();
    return dirs;
}

void Write(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The on-disk name of a file name in the system code page (Latin-1): the
// platform keeps paths as UTF-8.
std::string Utf8OfLatin1(const std::string& name) {
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Each line of the text (split at CR and LF) that parses must survive a
// round trip through the writer's format.
void CheckLineRoundTrips(std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        calmod::ListEntry entry{};
        if (calmod::ParseListLine(text.substr(start, end - start), entry)) {
            char name[17] = {};
            std::memcpy(name, entry.name, 16);
            char line[calmod::kListLineBytes];
            const size_t length = calmod::FormatListLine(line, sizeof line, entry.listNumber, entry.key1, entry.key2,
                                                         entry.key3, name);
            if (length > 0 && std::strlen(name) < 16) {
                std::string_view formatted(line, length);
                while (!formatted.empty() && (formatted.back() == '\n' || formatted.back() == '\r'))
                    formatted.remove_suffix(1);
                calmod::ListEntry again{};
                Require(calmod::ParseListLine(formatted, again));
                Require(again.listNumber == entry.listNumber && again.key1 == entry.key1 &&
                        again.key2 == entry.key2 && again.key3 == entry.key3 &&
                        std::memcmp(again.name, entry.name, 16) == 0);
            }
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Dirs& dirs = TheDirs();
    Input in(data, size);
    CalibrationKey key{};
    key.listNumber = static_cast<int16_t>(in.U8() % 4 + 6);  // 6..9, so lists meet other jobs' names
    key.planeConfig = static_cast<int16_t>(in.U8() % 3);
    key.key1 = static_cast<int8_t>(in.U8());
    key.key2 = static_cast<int8_t>(in.U8());
    key.key3 = in.I32();
    int16_t adjustments[8] = {};
    for (int i = 0; i < 4; ++i) {
        const uint8_t a = in.U8();
        adjustments[i] = static_cast<int16_t>(a % 16 == 15 ? static_cast<int8_t>(a) : static_cast<int>(a % 7) - 3);
    }
    const uint8_t extras = in.U8();
    in.U8();  // reserved
    const auto list = in.Bytes(in.U16());
    const auto table = in.Rest();

    CheckLineRoundTrips(std::string_view(reinterpret_cast<const char*>(list.data()), list.size()));

    std::error_code ignored;
    for (const auto& dir : {dirs.source, dirs.work})
        for (const auto& entry : fs::directory_iterator(dir, ignored)) fs::remove(entry.path(), ignored);
    Write(dirs.source / "pqt_1160.tbl", table);
    char listName[32] = {};
    calmod::BuildListName(listName, "ABCDE", key.listNumber);
    Write(dirs.work / listName, list);
    // Copies the list may name: one the same as the input, one truncated.
    if (extras & 1) Write(dirs.work / "pqt_1161.tbl", table);
    if (extras & 2) Write(dirs.work / "pqt_1162.tbl", table.first(table.size() / 2));
    const std::string input = Read(dirs.source / "pqt_1160.tbl");

    const int32_t heap = PlatformLiveCount("heap");
    const int32_t files = PlatformLiveCount("file");
    for (int call = 0; call < 1 + (extras >> 6); ++call) {
        TableNames names{};
        std::memcpy(names.inName, "pqt_1160.tbl", 12);
        std::memset(names.outName, 'X', sizeof names.outName);
        std::memcpy(names.listStem, "ABCDE", 5);
        const int16_t code = VXCalibration(&key, &names, adjustments, dirs.sourceWide.c_str(), dirs.workWide.c_str());
        Require(code == CAL_OK || code == CAL_ERR_PARAM || code == CAL_ERR_MEMORY || code == CAL_ERR_FILE);
        Require(::strnlen(names.outName, sizeof names.outName) < sizeof names.outName);
        const std::string out(names.outName);
        if (code != CAL_OK) Require(out == "pqt_1160.tbl");
        if (out != "pqt_1160.tbl") {
            // A calibrated copy: a plain name of a file in the work directory.
            Require(out.find_first_of("/\\") == std::string::npos);
            // Never the list file: a copy written there would lose the list.
            Require(strcasecmp(out.c_str(), listName) != 0);
            Require(fs::is_regular_file(dirs.work / Utf8OfLatin1(out), ignored));
        }
        Require(PlatformLiveCount("heap") == heap);
        Require(PlatformLiveCount("file") == files);
    }
    Require(Read(dirs.source / "pqt_1160.tbl") == input);
    return 0;
}
