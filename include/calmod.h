/* calmod: the calibration library.
 *
 * One call of VXCalibration does the whole job: it answers in names->outName
 * the name of the table file the host is to use, a calibrated copy in workDir
 * or the input table file itself.
 *
 * - Calls that share a work directory must not overlap (the host serialises
 *   them); calls on different work directories may run at once.
 * - A call ended at any point (a failure, a kill, a crash, a power loss)
 *   leaves no copy that a later call trusts but did not finish: copies and
 *   rewritten list files are written under a temporary name in workDir
 *   ("calmod,copy.partial", "calmod,list.partial") and moved into place
 *   when complete.
 * - Only regular files are read or written; a FIFO, device or symbolic link
 *   in workDir is never opened (a call replaces it, or fails with
 *   CAL_ERR_FILE), and nothing outside workDir is written. Only the first
 *   64 KiB of a list file are read; a table file over 16 MiB is refused. */
#ifndef CALMOD_H
#define CALMOD_H

#include <stddef.h>
#include <stdint.h>
#include "vx_export.h"

VX_EXTERN_C_BEGIN

/* First argument, read only, little-endian. */
typedef struct CalibrationKey {
    int16_t listNumber;   /* number part of the list file name */
    int16_t planeConfig;  /* which adjustment values apply and to which curve slots */
    int32_t key1;         /* key values, stored in and compared with list entries */
    int32_t key2;
    int32_t key3;
} CalibrationKey;
VX_STATIC_ASSERT(sizeof(CalibrationKey) == 16, "CalibrationKey is 16 bytes");
VX_STATIC_ASSERT(offsetof(CalibrationKey, key1) == 4, "key1 at 4");

/* Second argument: inName and listStem are read, outName is written. */
typedef struct TableNames {
    char inName[16];   /* input table file in sourceDir, NUL-terminated */
    char outName[16];  /* receives the name of the table file to use */
    char listStem[5];  /* first five bytes of the list file name */
} TableNames;
VX_STATIC_ASSERT(sizeof(TableNames) == 37, "TableNames is 37 bytes");
VX_STATIC_ASSERT(offsetof(TableNames, outName) == 16, "outName at 16");
VX_STATIC_ASSERT(offsetof(TableNames, listStem) == 32, "listStem at 32");

/* Result codes (signed 16-bit). Whatever the result, outName has been
 * written: the copy to use on CAL_OK, otherwise inName. */
enum CalResult {
    /* Done: outName names the table file to use (a calibrated copy, or inName
     * when an adjustment asks for no calibration). */
    CAL_OK = 0,
    /* Refused before anything was touched: planeConfig is not accepted, an
     * adjustment value is not allowed, a name or record is unusable. */
    CAL_ERR_PARAM = -128,
    /* A global-heap allocation failed. */
    CAL_ERR_MEMORY = -108,
    /* Opening, creating, deleting, sizing, reading, writing, flushing or
     * moving a file failed; the table file is missing, too large or
     * malformed; or curve installation failed. */
    CAL_ERR_FILE = -138
};

VX_API int16_t VXCalibration(const void* key, void* names, const int16_t* adjustments,
                             const char16_t* sourceDir, const char16_t* workDir);

VX_EXTERN_C_END

#endif
