/*
 * Frees a finished job's blocks and closes its table file, chunk first.
 */
#include "calibration_job.h"

namespace calmod {

void ReleaseJob(CalibrationJob& job) {
    ReleaseChunk(job.table);
    CloseFile(job.table.file);
    ReleaseBlock(job.listFile.data);
    ReleaseBlock(job.entries);
    ReleaseBlock(job.tempPath);
}

}  // namespace calmod
