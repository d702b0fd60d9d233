// Result codes and job states used inside the calibration library.
#ifndef CALMOD_CAL_CODES_H
#define CALMOD_CAL_CODES_H

#include <cstdint>

#include "calmod.h"

namespace calmod {

using CalCode = int16_t;

// Codes the export answers (CAL_OK, CAL_ERR_PARAM, CAL_ERR_MEMORY,
// CAL_ERR_FILE) come from calmod.h. These stay inside the library.
constexpr CalCode kCalOk = CAL_OK;
constexpr CalCode kCalErrParam = CAL_ERR_PARAM;
constexpr CalCode kCalErrMemory = CAL_ERR_MEMORY;
constexpr CalCode kCalErrFile = CAL_ERR_FILE;
constexpr CalCode kCalErrOpen = -2;     // opening the list file failed
constexpr CalCode kCalFail = -1;        // a parse, lookup or installation step failed
constexpr CalCode kCalErrNoChunk = -3;  // the directory lists no such chunk

// What a job step answers to the job: kCalOk and kCalErrMemory as they are,
// kCalErrFile for every other failure.
constexpr CalCode AsJobResult(CalCode result) {
    return result == kCalOk || result == kCalErrMemory ? result : kCalErrFile;
}

// Job states.
constexpr int16_t kStateFound = 1;     // an entry matches; its copy is reused
constexpr int16_t kStateNoList = 2;    // no usable list file
constexpr int16_t kStateNewEntry = 3;  // valid list, no entry matches
constexpr int16_t kStateRebuild = 4;   // an entry matches but its copy is gone or stale

// Byte orders of the host (CalibrationJob::hostOrder).
constexpr uint8_t kHostLittleEndian = 1;
constexpr uint8_t kHostBigEndian = 2;

}  // namespace calmod

#endif
