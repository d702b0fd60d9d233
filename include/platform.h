// The operating-system services the libraries call: print spooler, global
// heap, locale and clock, module resources and files. Each call keeps the
// shape the libraries expect of it; files are POSIX files, and '\' and '/'
// are both path separators. Every call is thread-safe.
#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstddef>
#include <cstdint>

#include "platform_control.h"

namespace platform {

using Bool = int32_t;        // nonzero success, 0 failure
using Handle = void*;        // printer and file handles
using HGlobal = void*;       // a global-heap block (its address)
using HResource = void*;     // a found resource
using HModule = uint32_t;    // a module instance handle (32-bit, see OutputInitRecord)

// Global heap.
constexpr uint32_t GMEM_FIXED = 0x0000;
constexpr uint32_t GMEM_ZEROINIT = 0x0040;
constexpr uint32_t GPTR = GMEM_FIXED | GMEM_ZEROINIT;
// Allocates `bytes` (a zero-size request gives a valid block); null on failure.
VX_API HGlobal GlobalAlloc(uint32_t flags, size_t bytes);
// Frees a block; answers null on success, the block itself for an unknown block.
VX_API HGlobal GlobalFree(HGlobal block);

// Print spooler.
VX_API Bool OpenPrinterW(const char16_t* name, Handle* printer, const void* defaults);
VX_API Bool ClosePrinter(Handle printer);
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
// Copies the named value into `data`. A value longer than `size` fails with
// ERROR_MORE_DATA and copies nothing; `needed` always receives the value's
// size when the value exists. `type` may be null.
VX_API uint32_t GetPrinterDataW(Handle printer, const char16_t* valueName, uint32_t* type,
                                uint8_t* data, uint32_t size, uint32_t* needed);

// Locale and clock.
constexpr uint32_t LOCALE_USER_DEFAULT = 0x0400;
constexpr uint32_t LOCALE_ICOUNTRY = 0x0005;
// With size 0 answers the length the text needs, its NUL included; otherwise
// copies the text with its NUL and answers that length. 0 on failure (no
// country set, unknown locale or type, buffer too small).
VX_API int32_t GetLocaleInfoA(uint32_t locale, uint32_t type, char* data, int32_t size);

struct SystemTime {
    uint16_t year;
    uint16_t month;      // 1..12
    uint16_t dayOfWeek;  // 0 Sunday .. 6
    uint16_t day;        // 1..31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};
VX_API void GetLocalTime(SystemTime* time);

// Module resources. An integer resource id is passed as a name pointer whose
// value is below 0x10000, as MakeIntResource makes it.
inline const char16_t* MakeIntResource(uint32_t id) {
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(id & 0xFFFFu));
}
VX_API HResource FindResourceW(HModule module, const char16_t* name, const char16_t* type);
VX_API HGlobal LoadResource(HModule module, HResource resource);
VX_API void* LockResource(HGlobal resource);
VX_API uint32_t SizeofResource(HModule module, HResource resource);

// Files.
inline Handle const INVALID_HANDLE_VALUE = reinterpret_cast<Handle>(~uintptr_t{0});
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;
constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr uint32_t INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr uint32_t CP_ACP = 0;

// Opens or creates a file; INVALID_HANDLE_VALUE on failure. `security` and
// `templateFile` are accepted and ignored. Only a regular file opens: a
// symbolic link as the last part of the path, a FIFO, a device or a
// directory is refused (checked on the opened file before any read or
// write, and never waited for), and creating never follows a link.
VX_API Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t share, const void* security,
                          uint32_t disposition, uint32_t attributes, Handle templateFile);
// Reads up to `size` bytes; `done` receives the count (0 at the end of the file).
VX_API Bool ReadFile(Handle file, void* data, uint32_t size, uint32_t* done, void* overlapped);
VX_API Bool WriteFile(Handle file, const void* data, uint32_t size, uint32_t* done, void* overlapped);
// Moves the file position; answers the new position (low 32 bits), or
// INVALID_SET_FILE_POINTER on failure. `high` may be null.
VX_API uint32_t SetFilePointer(Handle file, int32_t distance, int32_t* high, uint32_t method);
// Answers the size (low 32 bits), or INVALID_FILE_SIZE on failure.
VX_API uint32_t GetFileSize(Handle file, uint32_t* high);
// Closes a file handle (printers close with ClosePrinter).
VX_API Bool CloseHandle(Handle file);
VX_API Bool DeleteFileW(const char16_t* path);
// Writes what the file holds to the storage device before answering.
VX_API Bool FlushFileBuffers(Handle file);
constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr uint32_t MOVEFILE_WRITE_THROUGH = 0x8;
// Renames the regular file `existing` to `target` in one step: a reader sees
// either the old target or the whole new file. An existing target (a file,
// link or FIFO, never a directory) is replaced only with
// MOVEFILE_REPLACE_EXISTING; MOVEFILE_WRITE_THROUGH also writes the rename
// to the storage device before answering. Other flags fail.
VX_API Bool MoveFileExW(const char16_t* existing, const char16_t* target, uint32_t flags);
// Converts 8-bit text of the code page (taken as Latin-1 / ASCII) to UTF-16.
// srcLength -1 converts up to and with the NUL. dstLength 0 answers the units
// needed. Answers the units written, or 0 on failure.
VX_API int32_t MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int32_t srcLength,
                                   char16_t* dst, int32_t dstLength);

}  // namespace platform

#endif
