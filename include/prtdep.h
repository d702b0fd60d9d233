/* prtdep: the printer model database.
 *
 * Six entry points share one signature; each accepts one range of request
 * keys (the low 16 bits of requestId). A value is fetched in two calls: the
 * first with a null buffer answers DB_BUFFER_TOO_SMALL and the size in
 * *sizeOut, the second with a buffer of at least that size answers DB_OK.
 * A call without sizeOut answers DB_ERROR and writes nothing. */
#ifndef PRTDEP_H
#define PRTDEP_H

#include <stddef.h>
#include <stdint.h>
#include "vx_export.h"

VX_EXTERN_C_BEGIN

/* The host's request record; the library reads it and never writes it. */
typedef struct AccessContext {
    void* printer;               /* open printer handle, may be null */
    uintptr_t reserved;          /* never interpreted, carried into derived contexts */
    uint32_t stringCount;        /* entries in strings */
    const char* const* strings;  /* caller strings (status fields), may be null */
    uint32_t paramCount;         /* entries in params */
    const int32_t* params;       /* the host's settings by parameter number, may be null */
    const char16_t* printerName; /* opens a temporary handle when printer is null */
} AccessContext;

/* One entry of a list answer: five 32-bit words in native order. */
typedef struct ListItem {
    uint32_t optionValue;
    uint32_t attr1;
    uint32_t attr2;
    uint32_t attr3;
    uint32_t defaultFlag;
} ListItem;
VX_STATIC_ASSERT(sizeof(ListItem) == 20, "ListItem is 20 bytes");

/* Result codes, shared by every request. *sizeOut receives the size needed
 * with DB_BUFFER_TOO_SMALL and the bytes written with DB_OK (a list of
 * ListItem entries leaves it as it was); after any other code it holds
 * nothing to rely on. A list request that fails after its values are
 * stored may leave the buffer partly written. */
enum DbResult {
    /* The value is in buffer. */
    DB_OK = 0,
    /* The key is outside the entry point's range, or nothing answers it
     * under these settings: no leaf of its tree is selected, a computed
     * record or list has nothing to report, a list value has no identifier,
     * or no row of the initialisation record table matches. */
    DB_NOT_FOUND = 1,
    /* buffer is null or bufferSize is below the value's size; *sizeOut holds
     * the size needed and nothing was written to buffer. */
    DB_BUFFER_TOO_SMALL = 2,
    /* The key is inside the entry point's range but the database holds no
     * such key. */
    DB_NO_KEY = 3,
    /* The database is inconsistent (an index, node type or range out of
     * bounds, a value of the wrong size), a working allocation failed, a
     * printer-data read failed where no default case applies, or sizeOut
     * is null. */
    DB_ERROR = -1,
    /* A string switch needs a caller string that the context lacks (no
     * string array, or the number is not below stringCount). */
    DB_NO_STRING = -2,
    /* The request needs a parameter that the context lacks (no parameter
     * array, or the number is not below paramCount). */
    DB_NO_PARAM = -3,
    /* context is null (tested before anything else), or the request reads
     * printer data and no printer handle is open. */
    DB_NO_CONTEXT = -4
};

VX_API int32_t HWR_AccessRootDataBase(uint32_t requestId, const AccessContext* context,
                                      uint32_t bufferSize, void* buffer, uint32_t* sizeOut);
VX_API int32_t HWR_AccessDrvDataBase(uint32_t requestId, const AccessContext* context,
                                     uint32_t bufferSize, void* buffer, uint32_t* sizeOut);
VX_API int32_t HWR_AccessLMDataBase(uint32_t requestId, const AccessContext* context,
                                    uint32_t bufferSize, void* buffer, uint32_t* sizeOut);
VX_API int32_t HWR_AccessMntDataBase(uint32_t requestId, const AccessContext* context,
                                     uint32_t bufferSize, void* buffer, uint32_t* sizeOut);
VX_API int32_t HWR_AccessPADataBase(uint32_t requestId, const AccessContext* context,
                                    uint32_t bufferSize, void* buffer, uint32_t* sizeOut);
VX_API int32_t HWR_AccessSMDataBase(uint32_t requestId, const AccessContext* context,
                                    uint32_t bufferSize, void* buffer, uint32_t* sizeOut);

VX_EXTERN_C_END

#endif
