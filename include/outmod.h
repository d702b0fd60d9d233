/* outmod: the raster output library.
 *
 * Calling protocol: OutputOpen; OutputInit (or OutputInitTwo) once per job;
 * for every page OutputInitPart, then OutputProduce + OutputComplete for each
 * raster line, and OutputFlush (normal mode) or OutputFormFeed (continuous
 * mode) + OutputComplete at the end of the page; in continuous mode
 * OutputFlush + OutputComplete end the job; OutputClose. Every output call is
 * followed by exactly one OutputComplete before the next output call.
 *
 * What this library guarantees besides that calling order:
 * - Line extents never reach outside the line's own bytes: the candidate
 *   bytes that left and right give are clipped to 0 .. (width * depth + 7) / 8
 *   - 1; a width of 0 or less is a blank line.
 * - Lines within the model's page width (8 inches at 600 dpi) always fit the
 *   band buffers as allocated. Wider lines grow the band block that takes
 *   them, before anything of the call is listed, as long as the band's coded
 *   data stays within 65530 bytes (a piece's length is 16 bits); a line that
 *   would pass that is refused with OUTPUT_BAND_TOO_LONG and not stored, and
 *   the band keeps its earlier lines (its remaining lines go out blank).
 * - A refused line (OUTPUT_BAD_LINE, OUTPUT_BAND_TOO_LONG, or
 *   OUTPUT_NO_MEMORY when a block could not grow) leaves the session as it
 *   was, except that converted planes of that line may already have been
 *   rewritten in place. No list is returned and no OutputComplete is due.
 * - An output call that runs out of memory after it began to send a band
 *   returns OUTPUT_NO_MEMORY without a list; the session then refuses output
 *   calls with OUTPUT_NOT_READY until OutputInit, and OutputClose releases
 *   everything.
 * - A call never lists more than 88 pieces: a raster skip longer than 32767
 *   bands is sent as several commands, one piece each while the list has
 *   room, otherwise several commands to a piece (the bytes are the same).
 * - OutputComplete never allocates; without an output pending it does
 *   nothing. OutputInit, OutputInitTwo and a full OutputInitPart refuse with
 *   OUTPUT_BUSY while output is pending, so no listed piece is freed under
 *   the host.
 * - OutputClose sets the session variable to null.
 * - Continuous mode: a page whose first line lies below band 0 while colour
 *   from the previous page still waits is scheduled as a new band after an
 *   empty band 0, so the carried colour goes out first; the closing
 *   OutputFlush also drops blank positions the last form feed left pending.
 *   A closing OutputFlush that follows a page's lines without the page's
 *   OutputFormFeed sends that page's remaining bands as a normal-mode flush
 *   does (with the colour delay: after the job header, then the form feed
 *   byte), instead of overwriting them. */
#ifndef OUTMOD_H
#define OUTMOD_H

#include <stddef.h>
#include <stdint.h>
#include "vx_export.h"

VX_EXTERN_C_BEGIN

/* The host's initialisation record, 192 bytes, little-endian. The library
 * reads the named fields and carries the host's bytes unchanged. */
typedef struct OutputInitRecord {
    int16_t interfaceVersion;  /* 0: 116 or 117 */
    uint16_t mediaCode;        /* 2: mode-table column */
    uint8_t host4[10];         /* 4..13 */
    uint16_t modeFlagA;        /* 14: mode-table exception rule */
    int16_t modeFlagB;         /* 16: 0 colour, 1 monochrome */
    uint16_t resolution;       /* 18: 300 or 600 selects 16 lines per band */
    uint8_t host20[6];         /* 20..25 */
    int16_t continuousMode;    /* 26: 1 continuous page mode */
    uint8_t host28[66];        /* 28..93 */
    uint16_t qualityCode;      /* 94: mode-table row */
    uint8_t host96[52];        /* 96..147 */
    uint32_t moduleInstance;   /* 148: module holding the VXTABLE resource */
    uint8_t host152[40];       /* 152..191 */
} OutputInitRecord;
VX_STATIC_ASSERT(sizeof(OutputInitRecord) == 192, "OutputInitRecord is 192 bytes");
VX_STATIC_ASSERT(offsetof(OutputInitRecord, mediaCode) == 2, "mediaCode at 2");
VX_STATIC_ASSERT(offsetof(OutputInitRecord, modeFlagA) == 14, "modeFlagA at 14");
VX_STATIC_ASSERT(offsetof(OutputInitRecord, modeFlagB) == 16, "modeFlagB at 16");
VX_STATIC_ASSERT(offsetof(OutputInitRecord, resolution) == 18, "resolution at 18");
VX_STATIC_ASSERT(offsetof(OutputInitRecord, continuousMode) == 26, "continuousMode at 26");
VX_STATIC_ASSERT(offsetof(OutputInitRecord, qualityCode) == 94, "qualityCode at 94");
VX_STATIC_ASSERT(offsetof(OutputInitRecord, moduleInstance) == 148, "moduleInstance at 148");

typedef struct OutputContext OutputContext; /* opaque to the host */

/* One plane of one raster line: packed pixels, 8, 4 or 2 per byte. */
typedef struct PlaneLine {
    uint8_t* data;  /* null: the plane is blank on this line */
    int16_t width;  /* pixels in the line */
    int16_t left;   /* leading pixels known to be blank */
    int16_t right;  /* trailing pixels known to be blank */
    int16_t unused;
} PlaneLine;

typedef struct RasterLineDescriptor {
    int32_t line;         /* raster line number on the page, from 0 */
    PlaneLine planes[4];  /* K, Y, M, C */
} RasterLineDescriptor;

typedef struct OutputItem {
    const uint8_t* data;
    uint16_t length;
    uint16_t unused;
} OutputItem;

#define OUTPUT_MAX_ITEMS 88
typedef struct OutputItemList {
    uint16_t count;
    uint16_t unused;
    OutputItem* first;
    OutputItem items[OUTPUT_MAX_ITEMS];
} OutputItemList;

/* Result codes: the low 16 bits of the result carry the code. */
#define OUTPUT_OK          0x0000u
#define OPEN_OK            0x0103u
#define OPEN_FAILED        0x8103u
#define OUTPUT_BUSY        0xFF00u
#define OUTPUT_NO_MEMORY   0xFF80u
#define OUTPUT_UNSUPPORTED 0xFF94u
/* Refusals of lines and calls the codes above do not cover; each leaves the
 * session usable:
 * OUTPUT_BAND_TOO_LONG: the line would make a band's coded data longer than
 *   a piece can carry (65530 bytes, the piece length being 16 bits); the
 *   line is not stored.
 * OUTPUT_BAD_LINE: no descriptor, a negative line number, or a line that is
 *   not after the last line stored; from OutputFormFeed, a page length that
 *   does not reach past the whole band holding the page's last line stored
 *   (the page is sent in whole bands); nothing is changed.
 * OUTPUT_NOT_READY: no session, no address for the list, or no page
 *   initialised (before OutputInit, after a failed initialisation, after the
 *   OutputComplete that follows a normal-mode OutputFlush, or after an output
 *   call failed half-way for want of memory); OutputInitPart answers it
 *   before any OutputInit found the mode table. OutputInit starts afresh.
 * A null record makes the initialisations answer OUTPUT_UNSUPPORTED. */
#define OUTPUT_BAND_TOO_LONG 0xFF90u
#define OUTPUT_BAD_LINE      0xFF91u
#define OUTPUT_NOT_READY     0xFF92u

VX_API uint32_t OutputOpen(OutputContext** session);
VX_API uint32_t OutputInit(OutputContext** session, const void* initRecord);
VX_API uint32_t OutputInitTwo(OutputContext** session, const void* initRecord, int16_t interfaceVersion);
VX_API uint32_t OutputInitPart(OutputContext** session, const void* initRecord);
VX_API uint32_t OutputProduce(OutputContext** session, RasterLineDescriptor* line, OutputItemList** listOut);
VX_API uint32_t OutputFlush(OutputContext** session, OutputItemList** listOut);
VX_API uint32_t OutputFormFeed(OutputContext** session, OutputItemList** listOut, int32_t pageLines);
VX_API uint32_t OutputComplete(OutputContext** session, uint32_t unused);
VX_API void     OutputClose(OutputContext** session);

VX_EXTERN_C_END

#endif
