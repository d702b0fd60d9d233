/* Compiled as C: the public headers must be valid C11 with the same layouts. */
#include <stddef.h>
#include <stdio.h>

#include "calmod.h"
#include "outmod.h"
#include "platform_control.h"
#include "prtdep.h"

/* These are checked while compiling, so a layout change stops the build before anything runs. */
_Static_assert(sizeof(ListItem) == 20, "ListItem");
_Static_assert(sizeof(OutputInitRecord) == 192, "OutputInitRecord");
_Static_assert(offsetof(OutputInitRecord, moduleInstance) == 148, "moduleInstance");
_Static_assert(sizeof(CalibrationKey) == 16, "CalibrationKey");
_Static_assert(sizeof(TableNames) == 37, "TableNames");
/* Counted in pointer widths, so it holds on 32-bit and 64-bit builds: 24 or 48 bytes. */
_Static_assert(offsetof(AccessContext, printerName) == 6 * sizeof(void*), "AccessContext is seven words");
_Static_assert(offsetof(OutputItemList, items) == 2 * sizeof(void*), "items follow first");

int main(void) {
    /* These sizes depend on the pointer width, so they are printed, not asserted. */
    printf("AccessContext %zu, OutputItemList %zu, RasterLineDescriptor %zu\n", sizeof(AccessContext),
           sizeof(OutputItemList), sizeof(RasterLineDescriptor));
    return 0;
}
