/* Control calls of the platform layer: how hosts and tests set printers,
 * printer data, the clock and the locale, register module resources, inject
 * failures and count what is held. Thread-safe. */
#ifndef PLATFORM_CONTROL_H
#define PLATFORM_CONTROL_H

#include <stdint.h>
#include "vx_export.h"

VX_EXTERN_C_BEGIN

/* Registers a printer by name (no effect when it exists already). */
VX_API void PlatformAddPrinter(const char16_t* name);
/* Stores a named value of a printer's data (the printer is added if needed). */
VX_API void PlatformSetPrinterData(const char16_t* printer, const char16_t* valueName,
                                   uint32_t type, const void* data, uint32_t size);
/* Removes every printer and its data. */
VX_API void PlatformResetPrinters(void);

/* Fixes the local clock at the given time until PlatformUseSystemClock. */
VX_API void PlatformSetLocalTime(int year, int month, int day, int hour, int minute, int second);
VX_API void PlatformUseSystemClock(void);

/* The user's country text (e.g. "1", "49"); NULL makes the locale read fail. */
VX_API void PlatformSetUserCountry(const char* text);

/* The instance handle of a registered module; 0 when unknown. */
VX_API uint32_t PlatformModuleInstance(const char* module);
/* Registers a module (or answers the handle it already has). */
VX_API uint32_t PlatformRegisterModule(const char* module);
/* Adds (or replaces) a resource by type name and integer id; 0 on success,
 * -1 for an unknown instance or bad arguments. The bytes are copied. */
VX_API int32_t PlatformAddResource(uint32_t instance, const char16_t* type, uint32_t id,
                                   const void* data, uint32_t size);

/* After `after` more successes the named call fails, until cleared with -1.
 * Names: GlobalAlloc, OpenPrinterW, GetPrinterDataW, GetLocaleInfoA,
 * FindResourceW, CreateFileW, ReadFile, WriteFile, SetFilePointer,
 * GetFileSize, DeleteFileW, FlushFileBuffers, MoveFileExW. */
VX_API void PlatformFailCall(const char* function, int32_t after);

/* Ends the process at once, with _exit(exitCode), right after its `changes`-th
 * further change of the file system: a CreateFileW that may create or
 * truncate, a WriteFile, a DeleteFileW or a MoveFileExW that succeeded. What
 * was written stays written; nothing else runs, as after a kill. A count of 0
 * or less clears it. For crash tests, in a child process. */
VX_API void PlatformExitAfterChanges(int32_t changes, int32_t exitCode);

/* How many "heap" blocks, "printer" handles or "file" handles are held now;
 * -1 for an unknown kind. (FlushFileBuffers and MoveFileExW hold nothing.) */
VX_API int32_t PlatformLiveCount(const char* kind);

VX_EXTERN_C_END

#endif
