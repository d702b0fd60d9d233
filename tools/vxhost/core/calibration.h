// The host's side of calmod: the key a print calibrates under, the call of
// VXCalibration, and what the work directory says about the job it ran.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "work_dir_lock.h"

namespace vxhost {

struct JobSettings;
struct TableCurves;

struct CalibrationRequest {
    std::string tableDir;   // holds the model's table file
    std::string workDir;    // holds the list file and the calibrated copies
    std::string tableName;  // the table file's name, from the database
    int32_t media = 0;
    int32_t quality = 0;
    bool monochrome = false;
    std::array<int, 4> adjust{};  // C, M, Y, K: 0 neutral, -3 or +3, -8 no calibration at all
    // How long to wait for another job calibrating in the same work directory.
    std::chrono::milliseconds lockTimeout = kDefaultWorkDirLockTimeout;
};

struct CalibrationAnswer {
    int16_t result = 0;
    std::string outName;   // the table file to use
    std::string outPath;   // where it lies
    std::string state;     // the job state, as the work directory shows it before the call
    // The table file's bytes, read before the work directory's lock was
    // released (a later job may replace a copy); empty when it could not be read.
    std::vector<uint8_t> tableFile;
};

inline constexpr char kListStem[] = "VXCAL";
inline constexpr int16_t kListNumber = 1;
inline constexpr int16_t kPlaneConfig = 1;

// The per-user default work directory: $XDG_CACHE_HOME/vxhost, else ~/.cache/vxhost.
std::string DefaultWorkDir();
// Creates a directory and its parents (mode 0700 for the ones it makes).
bool MakeDirectories(const std::string& path, std::string& error);
std::u16string WidePath(const std::string& utf8);
const char* CalResultName(int16_t code);

// The request a print of `job` calibrates with: its table file, media, quality,
// colour mode and adjustments.
CalibrationRequest CalibrationRequestFor(const JobSettings& job, const std::string& tableDir,
                                         const std::string& workDir);

// Calls VXCalibration while holding the work directory's lock (WorkDirLock),
// so that jobs of any host, in other processes or on other threads, never
// calibrate in one work directory at once. False (with a message) when the
// host cannot make the call: a bad table name, a work directory it cannot
// create, or a lock it could not get within `request.lockTimeout`. The
// library's own result is in `answer.result`.
bool Calibrate(const CalibrationRequest& request, CalibrationAnswer& answer, std::string& error);

// The tone curves of the table file the answer names, from the bytes read
// under the lock (from the file itself when those could not be read, for its message).
bool ReadAnswerCurves(const CalibrationAnswer& answer, TableCurves& curves, std::string& error);

}  // namespace vxhost
