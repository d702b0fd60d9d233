/*
 * Runs a print job's calibration and collects the resulting table. CalibrationRequestFor turns job
 * settings into a request; Calibrate derives a key from it, takes the work directory's lock,
 * predicts the job state, calls VXCalibration and reads the table it names. ReadAnswerCurves then
 * works from those bytes. The prediction has to come before the call, which may change the list,
 * and the lock has to span everything from the prediction to the read.
 */
#include "calibration.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"
#include "calmod.h"
#include "print_settings.h"
#include "table_curves.h"

namespace vxhost {

namespace {

// Paths are later joined with "/" and a name, so "/var/cache//" becomes "/var/cache"; a lone "/"
// is kept.
std::string StripSlashes(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// Key values under which the list file records the copy: media, quality and
// colour mode, and the four adjustment values (a nibble each, offset by 8).
CalibrationKey MakeKey(const CalibrationRequest& r) {
    CalibrationKey key{};
    key.listNumber = kListNumber;
    key.planeConfig = kPlaneConfig;
    key.key1 = r.media;
    // Monochrome sets bit 8, above qualities up to 255: quality 2 gives 2 in colour and 258 in
    // monochrome.
    key.key2 = r.quality | (r.monochrome ? 0x100 : 0);
    int32_t packed = 0;
    // The first adjustment takes the lowest nibble. Adjustments {0, 3, -3, 0} become 8, 11, 5, 8
    // and pack to 0x85B8; all neutral gives 0x8888. Only values from -8 to 7 keep distinct
    // nibbles.
    for (size_t i = 0; i < r.adjust.size(); ++i) packed |= ((r.adjust[i] + 8) & 15) << (4 * i);
    key.key3 = packed;
    return key;
}

// The largest list file the host reads: the format holds at most 128 lines,
// which in the form calmod writes them take well under 8 KiB.
constexpr uint64_t kMaxListBytes = 64 * 1024;
// The largest table file the host reads (the model's is about 37 KB).
constexpr uint64_t kMaxTableBytes = 16 * 1024 * 1024;

// Reads the identification text of a table file. Bytes 4 to 7 hold a little-endian offset; the
// text's length lies 4 bytes after that offset and the text 8 bytes after it, so offset 40 means
// length at 44 and text at 48. Returns an empty string if the file cannot be read or a range
// leaves it. Texts are cut to 31 characters, so later differences go unnoticed.
std::string ReadIdent(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error, kMaxTableBytes) || bytes.size() < 8) return {};
    const uint32_t p = static_cast<uint32_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16) | static_cast<uint32_t>(bytes[7]) << 24;
    // 8ull makes the sum 64 bits wide, so an offset near the 32-bit limit cannot wrap round and
    // pass the check.
    if (p + 8ull > bytes.size()) return {};
    const uint32_t len = static_cast<uint32_t>(bytes[p + 4] | bytes[p + 5] << 8 | bytes[p + 6] << 16) |
                         static_cast<uint32_t>(bytes[p + 7]) << 24;
    if (p + 8ull + len > bytes.size()) return {};
    return std::string(bytes.begin() + p + 8, bytes.begin() + p + 8 + len).substr(0, 31);
}

// What the job will find in the work directory: the list, its entry for the key, the copy.
std::string PredictState(const CalibrationRequest& r, const CalibrationKey& key) {
    char listName[32];
    // List number 1 gives "VXCAL001.ini".
    std::snprintf(listName, sizeof listName, "%s%03u.ini", kListStem, static_cast<unsigned>(key.listNumber));
    std::vector<uint8_t> bytes;
    std::string error;
    // Only the part of the list that can hold its 128 lines is read.
    if (!ReadFilePrefix(r.workDir + "/" + listName, kMaxListBytes, bytes, error) || bytes.empty())
        return "CAL_STATE_NO_LIST";
    const std::string text(bytes.begin(), bytes.end());
    // A list line is the four key numbers and the copy's file name, separated by commas. Media 5,
    // quality 2, monochrome and neutral adjustments look for "1,5,258,34952,". The closing comma
    // keeps a last number from matching a longer one.
    std::string wanted = std::to_string(static_cast<uint32_t>(int32_t{key.listNumber})) + "," +
                         std::to_string(static_cast<uint32_t>(key.key1)) + "," +
                         std::to_string(static_cast<uint32_t>(key.key2)) + "," +
                         std::to_string(static_cast<uint32_t>(key.key3)) + ",";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line with this key decides; lines after it are not looked at.
        if (line.rfind(wanted, 0) == 0) {
            const std::string copy = line.substr(wanted.size());
            const std::string copyIdent = ReadIdent(r.workDir + "/" + copy);
            // An unreadable copy yields an empty text and counts as a rebuild, as does a copy
            // whose text differs from that of the model's table.
            if (copyIdent.empty() || copyIdent != ReadIdent(r.tableDir + "/" + r.tableName)) return "CAL_STATE_REBUILD";
            return "CAL_STATE_FOUND";
        }
        start = end + 1;
    }
    return "CAL_STATE_NEW_ENTRY";
}

}  // namespace

std::string DefaultWorkDir() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // Only absolute paths are accepted, since a relative one would depend on the current
    // directory.
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/vxhost";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/vxhost";
    return "/tmp/vxhost-" + std::to_string(getuid());
}

bool MakeDirectories(const std::string& path, std::string& error) {
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        // Creates each prefix in turn: "/a/b" makes "/a", then "/a/b". The test on `i` skips the
        // empty prefix before a leading slash.
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            part = path.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                error = part + ": cannot create the directory: " + std::strerror(errno);
                return false;
            }
        }
    }
    struct stat st{};
    // EEXIST is also what mkdir reports for an ordinary file of that name, so the final path is
    // checked to be a directory.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + ": not a directory";
        return false;
    }
    return true;
}

// Converts UTF-8 to the UTF-16 that VXCalibration takes for its paths. The lead byte selects the
// sequence length; ASCII passes through unchanged.
std::u16string WidePath(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t n = 1;
        // The low six bits of the k-th continuation byte.
        auto low6 = [&s, i](size_t k) -> uint32_t { return static_cast<unsigned char>(s[i + k]) & 63u; };
        if (c >= 0xF0 && i + 3 < s.size()) cp = (c & 7u) << 18 | low6(1) << 12 | low6(2) << 6 | low6(3), n = 4;
        else if (c >= 0xE0 && i + 2 < s.size()) cp = (c & 15u) << 12 | low6(1) << 6 | low6(2), n = 3;
        else if (c >= 0xC0 && i + 1 < s.size()) cp = (c & 31u) << 6 | low6(1), n = 2;
        if (cp >= 0x10000) {
            // Code points above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, which gives
            // 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

const char* CalResultName(int16_t code) {
    switch (code) {
        case CAL_OK: return "CAL_OK";
        case CAL_ERR_PARAM: return "CAL_ERR_PARAM";
        case CAL_ERR_MEMORY: return "CAL_ERR_MEMORY";
        case CAL_ERR_FILE: return "CAL_ERR_FILE";
        default: return "unknown code";
    }
}

CalibrationRequest CalibrationRequestFor(const JobSettings& job, const std::string& tableDir,
                                         const std::string& workDir) {
    // `lockTimeout` keeps its default; a caller wanting another wait sets it on the returned
    // request.
    CalibrationRequest request;
    request.tableDir = tableDir;
    request.workDir = workDir;
    request.tableName = job.tableFileName;
    request.media = job.mediaCode;
    request.quality = job.quality;
    request.monochrome = job.monochrome;
    request.adjust = job.adjust;
    return request;
}

bool Calibrate(const CalibrationRequest& request, CalibrationAnswer& answer, std::string& error) {
    CalibrationRequest r = request;
    r.tableDir = StripSlashes(r.tableDir);
    r.workDir = StripSlashes(r.workDir);
    // The name must fit before the memcpy below copies it with its terminating zero.
    if (r.tableName.empty() || r.tableName.size() > 15) {
        error = "table file name '" + r.tableName + "' does not fit 15 characters";
        return false;
    }
    if (!MakeDirectories(r.workDir, error)) return false;
    const CalibrationKey key = MakeKey(r);
    bool bypass = false;
    // A single -8 among the four adjustments bypasses calibration for the whole job.
    for (int a : r.adjust) bypass = bypass || a == -8;
    // A bypass touches no file in the work directory; every other call waits
    // for the jobs ahead of it there.
    WorkDirLock lock;
    if (!bypass && !lock.Acquire(r.workDir, r.lockTimeout, error)) return false;
    answer.state = bypass ? "none (calibration bypassed)" : PredictState(r, key);

    TableNames names{};
    std::memcpy(names.inName, r.tableName.c_str(), r.tableName.size() + 1);
    std::memcpy(names.listStem, kListStem, sizeof names.listStem);
    // Only the first four of the eight entries are filled; the others stay 0.
    std::array<int16_t, 8> adjustments{};
    for (size_t i = 0; i < r.adjust.size(); ++i) adjustments[i] = static_cast<int16_t>(r.adjust[i]);
    const std::u16string source = WidePath(r.tableDir), work = WidePath(r.workDir);
    // The library's result is stored but not judged here: Calibrate returns true even for an error
    // code, so callers must check `answer.result` as well.
    answer.result = VXCalibration(&key, &names, adjustments.data(), source.c_str(), work.c_str());
    answer.outName.assign(names.outName, strnlen(names.outName, sizeof names.outName));
    // An unchanged name means the model's own table is used, which lies in the table directory;
    // any other name is a copy in the work directory.
    const bool isCopy = answer.outName != r.tableName;
    answer.outPath = (isCopy ? r.workDir : r.tableDir) + "/" + answer.outName;
    std::string readError;
    // A failed read does not fail the call. The bytes stay empty, and ReadAnswerCurves later tries
    // the path again to obtain the message.
    if (!ReadWholeFile(answer.outPath, answer.tableFile, readError, kMaxTableBytes)) answer.tableFile.clear();
    return true;
}

bool ReadAnswerCurves(const CalibrationAnswer& answer, TableCurves& curves, std::string& error) {
    if (answer.tableFile.empty()) return ReadTableCurvesFile(answer.outPath, curves, error);
    if (!ReadTableCurves(answer.tableFile, curves, error)) {
        // Errors from parsing bytes in memory get the path put in front here.
        error = answer.outPath + ": " + error;
        return false;
    }
    return true;
}

}  // namespace vxhost
