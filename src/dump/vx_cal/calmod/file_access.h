// File primitives: every file is named by a directory (UTF-16) and a file
// name (8-bit, system code page), opened for one operation and closed again.
#ifndef CALMOD_FILE_ACCESS_H
#define CALMOD_FILE_ACCESS_H

#include <cstdint>

#include "cal_codes.h"
#include "mem_block.h"
#include "platform.h"

namespace calmod {

constexpr size_t kFileNameBytes = 32;

struct FileRef {
    char name[kFileNameBytes];  // NUL-terminated file name
    platform::Handle handle;    // the open file, or null
    const char16_t* dir;        // borrowed directory path without trailing separator
};

struct FileBuffer {
    FileRef file;
    int32_t length;       // bytes held in data
    int32_t writeOffset;  // where WriteAtOffset writes; -1 is the end of the file
    MemBlock data;        // owned, or a caller's buffer with a null handle
};

constexpr int kModeRead = 0;
constexpr int kModeUpdate = 1;

// Builds "dir\name" as a terminated UTF-16 path in a fresh heap block.
// kCalErrFile without a dir or for a name that is not a plain file name of
// at most 31 bytes; kCalErrMemory when the block cannot be allocated.
CalCode BuildPath(MemBlock& path, const char16_t* dir, const char* name);

// Opens `name` in `dir` (or in file.dir when dir is null) for reading (mode 0)
// or update (mode 1) and leaves file.handle set.
CalCode OpenFile(FileRef& file, const char16_t* dir, const char* name, int mode);
// Leaves an empty file of that name (an existing one is deleted first) and no open handle.
CalCode CreateFreshFile(FileRef& file, const char16_t* dir, const char* name);
void CloseFile(FileRef& file);

// On an open file: exact reads, whole writes, absolute seeks and the size.
CalCode ReadBytes(FileRef& file, void* data, uint32_t size);
CalCode WriteBytes(FileRef& file, const void* data, uint32_t size);
CalCode SeekTo(FileRef& file, uint32_t offset);
CalCode FileSize(FileRef& file, uint32_t& size);

// Reads the whole file into buffer.data (allocated here, freed by the caller,
// also after a failed read). kCalErrOpen when the file does not open,
// kCalErrFile when it is empty or sizing or reading fails.
CalCode ReadWholeFile(FileBuffer& buffer, const char16_t* dir, const char* name);
// Writes buffer.length bytes of buffer.data at buffer.writeOffset (-1: at the
// end, and writeOffset becomes the old size).
CalCode WriteAtOffset(FileBuffer& buffer, const char16_t* dir, const char* name);

// Removes the file at a built path; when it cannot be deleted it is emptied
// instead. True when the file is gone or empty afterwards.
bool DiscardFile(const char16_t* path);

}  // namespace calmod

#endif
