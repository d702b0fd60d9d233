// Curve installation: the halftone tables that the copy's "VXDB" records
// name get the built-in curves chosen by the adjustment values.
#ifndef CALMOD_CURVE_INSTALL_H
#define CALMOD_CURVE_INSTALL_H

#include <array>
#include <cstdint>

#include "builtin_curves.h"
#include "cal_codes.h"
#include "calibration_job.h"
#include "vx_table_format.h"

namespace calmod {

using vxtable::kCurveBytes;
using vxtable::kCurveFormatWord;
using vxtable::CAL_DB_BASE_IDS;
using vxtable::kDbChunkIdBase;
using vxtable::kTaggedSignature;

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
