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

// Makes the calibrated copy under the temporary name: the input table
// file's content with the curves installed, flushed to the storage device.
CalCode BuildTemporaryCopy(CalibrationJob& job, bool& tempMade) {
    FileBuffer content{};
    CalCode result = ReadWholeFile(content, job.sourceDir, job.names->inName, kMaxTableFileBytes);
    // The path is built before the temporary exists, so that a failed job can still remove it.
    if (result == kCalOk) result = BuildPath(job.tempPath, job.workDir, kCopyTempName);
    if (result == kCalOk) result = CreateFreshFile(job.table.file, job.workDir, kCopyTempName);
    if (result == kCalOk) tempMade = true;
    if (result == kCalOk) {
        FileBuffer out{};
        out.data.data = content.data.data;  // borrowed
        out.length = content.length;
        out.writeOffset = 0;
        result = WriteAtOffset(out, job.workDir, kCopyTempName);
    }
    ReleaseBlock(content.data);
    if (result != kCalOk) return AsJobResult(result);

    result = OpenFile(job.table.file, job.workDir, kCopyTempName, kModeUpdate);
    if (result != kCalOk) return AsJobResult(result);
    result = InstallAllCurves(job);
    if (result == kCalOk) result = FlushFile(job.table.file);
    ReleaseChunk(job.table);
    CloseFile(job.table.file);
    return AsJobResult(result);
}

// Makes the copy and records it. Only a whole, calibrated copy ever carries
// newName: it is built under the temporary name and moved into place in one
// step, so a job ended at any point (a failure, a kill, a power loss) leaves
// under newName the old file or the new copy, never a part of one. An entry
// that gives up its name is taken out of the list before its copy is
// replaced, and the job's own entry is added only after its copy is in place.
CalCode MakeCalibratedCopy(CalibrationJob& job) {
    bool tempMade = false;
    CalCode result = BuildTemporaryCopy(job, tempMade);
    if (result == kCalOk) result = ForgetDroppedEntries(job);
    if (result == kCalOk) result = AsJobResult(MoveIntoPlace(job.workDir, kCopyTempName, job.newName));
    if (result == kCalOk) tempMade = false;
    if (tempMade) DiscardFile(static_cast<const char16_t*>(job.tempPath.data));
    if (result != kCalOk) return result;
    if (job.state == kStateNoList || job.state == kStateNewEntry) return AsJobResult(WriteList(job));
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
    return MakeCalibratedCopy(job);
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
