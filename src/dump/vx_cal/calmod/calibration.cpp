// VXCalibration: validates the call, decides the job state from the list
// file, reuses or makes the calibrated copy, records it, and answers the name
// of the table file the host is to use.
#include <bit>
#include <cstring>
#include <new>

#include "adjustments.h"
#include "cal_codes.h"
#include "calibration_job.h"
#include "calmod.h"
#include "curve_install.h"
#include "file_access.h"
#include "file_name.h"
#include "list_file.h"
#include "table_file.h"

namespace calmod {
namespace {

// inName must hold a terminated plain file name with a '.' at index 1 or later.
bool IsValidInName(const char* inName) {
    const size_t length = ::strnlen(inName, kNameBytes);
    if (length >= kNameBytes) return false;
    const std::string_view name(inName, length);
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot >= 1 && IsPlainFileName(name);
}

// Zero-fills outName and copies at most 15 characters and a terminator.
void WriteOutName(TableNames& names, const char* from) {
    char copy[kNameBytes] = {};
    std::memcpy(copy, from, ::strnlen(from, kNameBytes - 1));
    std::memcpy(names.outName, copy, kNameBytes);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when a listed name (its first 15 characters, as a copy would use them)
// is `name` (terminated within `nameBytes`), letter case aside.
bool NamesFile(const char* listed, const char* name, size_t nameBytes) {
    for (size_t i = 0; i < kNameBytes - 1 && i < nameBytes; ++i) {
        if (Lower(listed[i]) != Lower(name[i])) return false;
        if (name[i] == '\0') return true;
    }
    return kNameBytes - 1 < nameBytes && name[kNameBytes - 1] == '\0';
}

// A listed copy that is the input table file or the list file itself: the
// copy would be written over it.
bool NamesInputOrList(const CalibrationJob& job, const char* listed) {
    return NamesFile(listed, job.names->inName, kNameBytes) || NamesFile(listed, job.listName, kListNameBytes);
}

CalCode AsJobFailure(CalCode result) { return result == kCalErrMemory ? kCalErrMemory : kCalErrFile; }

void DecideState(CalibrationJob& job, CalCode& result) {
    result = kCalOk;
    const CalCode loaded = LoadList(job);
    if (loaded == kCalErrMemory) {
        result = kCalErrMemory;
    } else if (loaded != kCalOk) {
        job.state = kStateNoList;
    } else {
        const CalCode parsed = ParseList(job);
        if (parsed == kCalErrMemory) {
            result = kCalErrMemory;
        } else if (parsed != kCalOk) {
            job.entryCount = 0;
            job.state = kStateNoList;
        } else {
            const int16_t found = FindEntry(job);
            if (found >= 0 && NamesInputOrList(job, Entries(job)[found].name)) {
                // A list that files the input table file or itself as a copy is
                // not trusted: rebuilding that copy would overwrite it.
                job.entryCount = 0;
                job.state = kStateNoList;
            } else if (found >= 0) {
                job.state = kStateFound;
                std::memset(job.newName, 0, sizeof job.newName);
                std::memcpy(job.newName, Entries(job)[found].name, ::strnlen(Entries(job)[found].name, kNameBytes - 1));
            } else {
                job.state = kStateNewEntry;
            }
        }
    }
    if (result == kCalOk && (job.state == kStateNoList || job.state == kStateNewEntry) &&
        MakeNewName(job, job.state) != kCalOk)
        result = kCalErrFile;
    ReleaseBlock(job.listFile.data);
    job.listFile.length = 0;
}

// A listed copy is reused when it opens and carries the input's identification.
CalCode VerifyCopy(CalibrationJob& job, bool& verified) {
    verified = false;
    FileRef copy{};
    const CalCode opened = OpenFile(copy, job.workDir, job.newName, kModeRead);
    CloseFile(copy);
    if (opened != kCalOk) return opened == kCalErrMemory ? kCalErrMemory : kCalOk;
    char source[kIdentBytes] = {};
    char copied[kIdentBytes] = {};
    CalCode result = ReadTableIdent(job.names->inName, job.sourceDir, source, job.hostOrder);
    if (result == kCalOk) result = ReadTableIdent(job.newName, job.workDir, copied, job.hostOrder);
    if (result == kCalErrMemory) return result;
    verified = result == kCalOk && std::memcmp(source, copied, kIdentBytes) == 0;
    return kCalOk;
}

// Copies the input table file to newName in workDir, installs the curves and
// records the copy in the list file.
CalCode MakeCalibratedCopy(CalibrationJob& job, bool& copyTouched) {
    FileBuffer content{};
    CalCode result = ReadWholeFile(content, job.sourceDir, job.names->inName);
    // The copy's path is built before the copy exists, so that a failed job can still remove it.
    if (result == kCalOk) result = BuildPath(job.copyPath, job.workDir, job.newName);
    // A copy that could not be deleted is still whole; once the fresh file exists it is ours to remove.
    if (result == kCalOk) result = CreateFreshFile(job.table.file, job.workDir, job.newName);
    if (result == kCalOk) copyTouched = true;
    if (result == kCalOk) {
        FileBuffer out{};
        out.data.data = content.data.data;  // borrowed
        out.length = content.length;
        out.writeOffset = 0;
        result = WriteAtOffset(out, job.workDir, job.newName);
    }
    ReleaseBlock(content.data);
    if (result != kCalOk) return AsJobFailure(result);

    result = OpenFile(job.table.file, job.workDir, job.newName, kModeUpdate);
    if (result != kCalOk) return AsJobFailure(result);
    result = InstallAllCurves(job);
    ReleaseChunk(job.table);
    CloseFile(job.table.file);
    if (result != kCalOk) return AsJobFailure(result);

    if (job.state == kStateNoList || job.state == kStateNewEntry) {
        result = WriteList(job);
        if (result != kCalOk) return AsJobFailure(result);
    }
    return kCalOk;
}

CalCode RunJob(CalibrationJob& job) {
    CalCode result = kCalOk;
    DecideState(job, result);
    if (result != kCalOk) return result;
    if (job.state == kStateFound) {
        bool verified = false;
        result = VerifyCopy(job, verified);
        if (result != kCalOk) return result;
        if (verified) return kCalOk;
        job.state = kStateRebuild;
    }
    bool copyTouched = false;
    result = MakeCalibratedCopy(job, copyTouched);
    // No listed name may point at a half-calibrated copy: a failed job removes
    // the copy it wrote, and the next call makes it again.
    if (result != kCalOk && copyTouched) DiscardFile(static_cast<const char16_t*>(job.copyPath.data));
    return result;
}

void ReleaseJob(CalibrationJob& job) {
    ReleaseChunk(job.table);
    CloseFile(job.table.file);
    ReleaseBlock(job.listFile.data);
    ReleaseBlock(job.entries);
    ReleaseBlock(job.copyPath);
}

CalCode Calibrate(const CalibrationKey* hostKey, TableNames& names, const int16_t* adjustments,
                  const char16_t* sourceDir, const char16_t* workDir, bool& calibrated, char* newName) {
    calibrated = false;
    if (hostKey == nullptr || adjustments == nullptr || !IsValidInName(names.inName)) return kCalErrParam;
    // The host's record may lie at any address: work on an aligned copy.
    CalibrationKey keyCopy;
    std::memcpy(&keyCopy, hostKey, sizeof keyCopy);
    const CalibrationKey* key = &keyCopy;
    if (!IsAcceptedPlaneConfig(key->planeConfig)) return kCalErrParam;
    const DecodedAdjustments decoded = DecodeAdjustments(key->planeConfig, adjustments);
    bool bypass = false;
    for (int16_t i = 0; i < decoded.count; ++i) {
        const int16_t value = decoded.values[static_cast<size_t>(i)];
        if (!IsAllowedAdjustment(value)) return kCalErrParam;
        bypass = bypass || (AdjustmentTable.bypassEnabled && value == AdjustmentTable.bypassValue);
    }
    if (bypass) return kCalOk;
    char listName[kListNameBytes];
    if (sourceDir == nullptr || workDir == nullptr || !BuildListName(listName, names.listStem, key->listNumber))
        return kCalErrParam;

    MemBlock jobBlock{};
    if (!AllocBlock(jobBlock, sizeof(CalibrationJob))) return kCalErrMemory;
    auto* job = new (jobBlock.data) CalibrationJob{};
    job->key = key;
    job->names = &names;
    job->adjustments = adjustments;
    job->sourceDir = sourceDir;
    job->workDir = workDir;
    job->hostOrder = std::endian::native == std::endian::little ? kHostLittleEndian : kHostBigEndian;
    const CalCode result = RunJob(*job);
    if (result == kCalOk) {
        calibrated = true;
        std::memcpy(newName, job->newName, kNameBytes);
    }
    ReleaseJob(*job);
    ReleaseBlock(jobBlock);
    return result;
}

}  // namespace
}  // namespace calmod

extern "C" int16_t VXCalibration(const void* key, void* names, const int16_t* adjustments,
                                 const char16_t* sourceDir, const char16_t* workDir) {
    using namespace calmod;
    if (names == nullptr) return kCalErrParam;
    auto& tableNames = *static_cast<TableNames*>(names);
    bool calibrated = false;
    char newName[kNameBytes] = {};
    const CalCode result = Calibrate(static_cast<const CalibrationKey*>(key), tableNames, adjustments, sourceDir,
                                     workDir, calibrated, newName);
    WriteOutName(tableNames, calibrated ? newName : tableNames.inName);
    return result;
}
