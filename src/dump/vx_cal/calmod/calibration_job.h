// CalibrationJob: everything one VXCalibration call works on.
#ifndef CALMOD_CALIBRATION_JOB_H
#define CALMOD_CALIBRATION_JOB_H

#include <cstdint>

#include "calmod.h"
#include "file_access.h"
#include "list_entry.h"
#include "mem_block.h"
#include "table_file.h"

namespace calmod {

constexpr size_t kNameBytes = 16;      // inName, outName, newName, ListEntry::name
constexpr size_t kListNameBytes = 32;  // room for a ten-digit list number
constexpr size_t kMaxHtIds = 256;

struct CalibrationJob {
    // The five arguments, borrowed.
    const CalibrationKey* key;
    TableNames* names;
    const int16_t* adjustments;
    const char16_t* sourceDir;
    const char16_t* workDir;

    uint8_t hostOrder;  // 1 little-endian, 2 big-endian
    int16_t state;
    char listName[kListNameBytes];
    FileBuffer listFile;
    int16_t entryCount;
    MemBlock entries;  // entryCount ListEntry records
    char newName[kNameBytes];
    ChunkAccess table;
    int16_t htIdCount;
    int32_t htIds[kMaxHtIds];
    MemBlock tempPath;  // the temporary copy's path, built before the copy is written
};

// Releases everything the job holds: the loaded chunk, the open copy, the
// list file's content, the entries and the temporary's path.
void ReleaseJob(CalibrationJob& job);

inline ListEntry* Entries(CalibrationJob& job) { return static_cast<ListEntry*>(job.entries.data); }

}  // namespace calmod

#endif
