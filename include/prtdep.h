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

enum DbResult {
    DB_OK = 0,
    DB_NOT_FOUND = 1,
    DB_BUFFER_TOO_SMALL = 2,
    DB_NO_KEY = 3,
    DB_ERROR = -1,
    DB_NO_STRING = -2,
    DB_NO_PARAM = -3,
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
