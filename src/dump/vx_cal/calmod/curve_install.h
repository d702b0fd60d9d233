// Curve installation: the halftone tables that the copy's "VXDB" records
// name get the built-in curves chosen by the adjustment values.
#ifndef CALMOD_CURVE_INSTALL_H
#define CALMOD_CURVE_INSTALL_H

#include <array>
#include <cstdint>

#include "builtin_curves.h"
#include "cal_codes.h"
#include "calibration_job.h"

namespace calmod {

// The base ids of the "VXDB" chunks read, in order; the chunk id is base + 1000.
inline constexpr std::array<uint16_t, 30> CAL_DB_BASE_IDS = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 24, 25, 26, 27, 100, 101, 102, 128,
};
constexpr uint16_t kDbChunkIdBase = 1000;
constexpr uint32_t CAL_TAGGED_SIGNATURE = 0x50178516u;
constexpr uint32_t kCurveFormatWord = 0x44000100u;
constexpr uint32_t kCurveBytes = 512;

// Fills job.htIds with the distinct halftone table ids of the "VXDB" records.
// kCalFail when 256 ids fill the list; a chunk the directory does not list is
// passed over, any other failure to load one (kCalErrFile, kCalErrMemory) ends
// the collection.
CalCode CollectHalftoneIds(CalibrationJob& job);

// Installs the curves into every collected "VXHT" chunk of the copy open in
// job.table. kCalOk, kCalErrMemory when an allocation failed, kCalFail otherwise.
CalCode InstallAllCurves(CalibrationJob& job);

// Installs the curves of every built-in group of table `tableId` into one
// loaded chunk of `size` bytes. kCalFail for a malformed chunk.
CalCode InstallChunkCurves(const CalibrationJob& job, int32_t tableId, uint8_t* chunk, int32_t size);

// Copies the group's curve for (value, slot) over the 256 little-endian
// entries at `destination`; the neutral value and an empty slot change nothing.
void InstallCurve(const CalibrationJob& job, const CurveGroup& group, uint8_t* destination, int16_t value,
                  int16_t slot);

}  // namespace calmod

#endif
