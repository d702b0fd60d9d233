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
// Leaves an empty file of that name and no open handle. Whatever is there and
// is not a directory (an old file, a link, a FIFO) is deleted first; the new
// file is created only where nothing is, so no link is ever followed.
CalCode CreateFreshFile(FileRef& file, const char16_t* dir, const char* name);
void CloseFile(FileRef& file);

// On an open file: exact reads, whole writes, absolute seeks and the size.
CalCode ReadBytes(FileRef& file, void* data, uint32_t size);
CalCode WriteBytes(FileRef& file, const void* data, uint32_t size);
CalCode SeekTo(FileRef& file, uint32_t offset);
CalCode FileSize(FileRef& file, uint32_t& size);
// Writes what the open file holds to the storage device.
CalCode FlushFile(FileRef& file);

// Reads the whole file into buffer.data (allocated here, freed by the caller,
// also after a failed read). kCalErrOpen when the file does not open,
// kCalErrFile when it is empty, larger than maxBytes, or sizing or reading
// fails. Nothing is allocated for a file that is refused.
CalCode ReadWholeFile(FileBuffer& buffer, const char16_t* dir, const char* name, uint32_t maxBytes);
// As ReadWholeFile, but a file larger than maxBytes gives its first maxBytes.
CalCode ReadFilePrefix(FileBuffer& buffer, const char16_t* dir, const char* name, uint32_t maxBytes);
// Writes buffer.length bytes of buffer.data at buffer.writeOffset (-1: at the
// end, and writeOffset becomes the old size).
CalCode WriteAtOffset(FileBuffer& buffer, const char16_t* dir, const char* name);

// Renames `from` in `dir` to `to` in one step, replacing what `to` names
// (never a directory), and writes the rename to the storage device: a reader
// of `to` sees the old file or the whole new one.
CalCode MoveIntoPlace(const char16_t* dir, const char* from, const char* to);

// Removes the file at a built path; when it cannot be deleted it is emptied
// instead. True when the file is gone or empty afterwards.
bool DiscardFile(const char16_t* path);

}  // namespace calmod

#endif
