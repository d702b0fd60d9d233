/*
 * Turns a folder and a plain file name into a wide path and does the library's file work through
 * it: open, read, write, create, replace and delete. OpenFile leaves a handle in the FileRef for
 * the seek, read, write, size and flush calls, and CloseFile ends it. The functions that move a
 * whole buffer open and close the file within one call, so no handle outlives them. Failures come
 * back as codes, with allocation failure kept apart from file errors.
 */
#include "file_access.h"

#include <cstring>
#include <string>
#include <string_view>

#include "file_name.h"

namespace calmod {
namespace {

using platform::Handle;
using platform::INVALID_HANDLE_VALUE;

// Copies a terminated name of at most 31 bytes into the record.
bool StoreName(FileRef& file, const char* name) {
    if (name == nullptr) return false;
    const size_t length = ::strnlen(name, kFileNameBytes);
    if (length >= kFileNameBytes) return false;
    std::memset(file.name, 0, sizeof file.name);
    std::memcpy(file.name, name, length);
    return true;
}

Handle Open(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition) {
    return platform::CreateFileW(path, access, share, nullptr, disposition, platform::FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
}

}  // namespace

// On kCalOk the caller owns the block. A 6-unit folder and a 4-byte name take 12 units, 24 bytes:
// separator at index 6, name at 7 to 10, terminator at 11.
CalCode BuildPath(MemBlock& path, const char16_t* dir, const char* name) {
    if (dir == nullptr || name == nullptr) return kCalErrFile;
    const size_t nameLength = ::strnlen(name, kFileNameBytes);
    if (nameLength >= kFileNameBytes || !IsPlainFileName(std::string_view(name, nameLength))) return kCalErrFile;
    const size_t dirLength = std::char_traits<char16_t>::length(dir);
    if (!AllocBlock(path, (dirLength + 1 + nameLength + 1) * sizeof(char16_t))) return kCalErrMemory;
    auto* out = static_cast<char16_t*>(path.data);
    std::char_traits<char16_t>::copy(out, dir, dirLength);
    out[dirLength] = u'\\';
    const auto units = static_cast<int32_t>(nameLength);
    // The name must convert one byte to one unit, because the room and the terminator's place are
    // counted from its bytes; in a code page with two-byte characters a shorter result is refused.
    // Given an explicit length, the call writes no terminator.
    if (platform::MultiByteToWideChar(platform::CP_ACP, 0, name, units, out + dirLength + 1, units) != units) {
        ReleaseBlock(path);
        return kCalErrFile;
    }
    out[dirLength + 1 + nameLength] = u'\0';
    return kCalOk;
}

CalCode OpenFile(FileRef& file, const char16_t* dir, const char* name, int mode) {
    // Cleared first so that CloseFile is harmless after a failed open. Close an open handle before
    // this call, since it is overwritten here.
    file.handle = nullptr;
    // A null folder keeps the one from an earlier call. The pointer is borrowed, so the folder
    // string must outlive the FileRef's use.
    if (dir != nullptr) file.dir = dir;
    if (!StoreName(file, name)) return kCalErrFile;
    uint32_t access = 0;
    uint32_t share = 0;
    if (mode == kModeRead) {
        access = platform::GENERIC_READ;
        share = platform::FILE_SHARE_READ;
    } else if (mode == kModeUpdate) {
        access = platform::GENERIC_READ | platform::GENERIC_WRITE;
        share = platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE;
    } else {
        return kCalErrFile;
    }
    MemBlock path{};
    const CalCode built = BuildPath(path, file.dir, file.name);
    if (built != kCalOk) return built;
    BlockGuard pathGuard(path);
    const Handle handle = Open(static_cast<const char16_t*>(path.data), access, share, platform::OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return kCalErrFile;
    file.handle = handle;
    return kCalOk;
}

CalCode CreateFreshFile(FileRef& file, const char16_t* dir, const char* name) {
    file.handle = nullptr;
    if (dir != nullptr) file.dir = dir;
    if (!StoreName(file, name)) return kCalErrFile;
    MemBlock path{};
    const CalCode built = BuildPath(path, file.dir, file.name);
    if (built != kCalOk) return built;
    BlockGuard pathGuard(path);
    const auto* wide = static_cast<const char16_t*>(path.data);
    // A failed delete (nothing there, or it stays) shows in the create below.
    platform::DeleteFileW(wide);
    // CREATE_NEW fails when a file is still there, so success proves the file is new and empty.
    // The handle is closed at once and file.handle stays null; writing needs a separate open.
    const Handle handle = Open(wide, platform::GENERIC_WRITE, platform::FILE_SHARE_WRITE, platform::CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) return kCalErrFile;
    platform::CloseHandle(handle);
    return kCalOk;
}

void CloseFile(FileRef& file) {
    if (file.handle != nullptr) platform::CloseHandle(file.handle);
    file.handle = nullptr;
}

CalCode ReadBytes(FileRef& file, void* data, uint32_t size) {
    uint32_t done = 0;
    // ReadFile can succeed with fewer bytes at the end of the file, so the count decides whether
    // the read was whole.
    if (!platform::ReadFile(file.handle, data, size, &done, nullptr) || done != size) return kCalErrFile;
    return kCalOk;
}

CalCode WriteBytes(FileRef& file, const void* data, uint32_t size) {
    uint32_t done = 0;
    if (!platform::WriteFile(file.handle, data, size, &done, nullptr) || done != size) return kCalErrFile;
    return kCalOk;
}

CalCode SeekTo(FileRef& file, uint32_t offset) {
    // Positions beyond 2 GiB are refused rather than wrapped into a negative distance.
    if (offset > 0x7FFFFFFFu) return kCalErrFile;
    // SetFilePointer reports failure as 0xFFFFFFFF, which can't equal an offset that passed the
    // test above.
    const uint32_t at = platform::SetFilePointer(file.handle, static_cast<int32_t>(offset), nullptr,
                                                 platform::FILE_BEGIN);
    return at == offset ? kCalOk : kCalErrFile;
}

CalCode FileSize(FileRef& file, uint32_t& size) {
    size = platform::GetFileSize(file.handle, nullptr);
    return size == platform::INVALID_FILE_SIZE ? kCalErrFile : kCalOk;
}

CalCode FlushFile(FileRef& file) {
    return platform::FlushFileBuffers(file.handle) ? kCalOk : kCalErrFile;
}

namespace {

// Reads the file's first `size` bytes, where size is the file's size, or
// maxBytes when the file is larger and `prefix` is set.
CalCode ReadFileStart(FileBuffer& buffer, const char16_t* dir, const char* name, uint32_t maxBytes, bool prefix) {
    buffer.length = 0;
    const CalCode opened = OpenFile(buffer.file, dir, name, kModeRead);
    if (opened == kCalErrMemory) return kCalErrMemory;
    if (opened != kCalOk) return kCalErrOpen;
    uint32_t size = 0;
    CalCode result = FileSize(buffer.file, size);
    // An empty file is an error, and the upper bound keeps the size within the int32_t length.
    if (result == kCalOk && (size == 0 || size > 0x7FFFFFFFu)) result = kCalErrFile;
    if (result == kCalOk && size > maxBytes) {
        if (prefix) size = maxBytes;
        else result = kCalErrFile;
    }
    if (result == kCalOk && size == 0) result = kCalErrFile;
    if (result == kCalOk) {
        if (AllocBlock(buffer.data, size)) {
            buffer.length = static_cast<int32_t>(size);
            result = SeekTo(buffer.file, 0);
            // A failed seek or read leaves the block in the buffer with its length set; the caller
            // releases it whatever the result.
            if (result == kCalOk) result = ReadBytes(buffer.file, buffer.data.data, size);
        } else {
            result = kCalErrMemory;
        }
    }
    CloseFile(buffer.file);
    return result;
}

}  // namespace

CalCode ReadWholeFile(FileBuffer& buffer, const char16_t* dir, const char* name, uint32_t maxBytes) {
    return ReadFileStart(buffer, dir, name, maxBytes, false);
}

CalCode ReadFilePrefix(FileBuffer& buffer, const char16_t* dir, const char* name, uint32_t maxBytes) {
    return ReadFileStart(buffer, dir, name, maxBytes, true);
}

CalCode WriteAtOffset(FileBuffer& buffer, const char16_t* dir, const char* name) {
    const CalCode opened = OpenFile(buffer.file, dir, name, kModeUpdate);
    if (opened != kCalOk) return opened;
    CalCode result = kCalOk;
    // An offset of -1 means append: with a 96-byte file the offset becomes 96. It stays in the
    // buffer, so a repeat call writes at 96 again unless -1 is set anew.
    if (buffer.writeOffset == -1) {
        uint32_t size = 0;
        result = FileSize(buffer.file, size);
        if (result == kCalOk && size > 0x7FFFFFFFu) result = kCalErrFile;
        if (result == kCalOk) buffer.writeOffset = static_cast<int32_t>(size);
    }
    if (result == kCalOk && (buffer.writeOffset < 0 || buffer.length < 0)) result = kCalErrFile;
    if (result == kCalOk) result = SeekTo(buffer.file, static_cast<uint32_t>(buffer.writeOffset));
    if (result == kCalOk)
        result = WriteBytes(buffer.file, buffer.data.data, static_cast<uint32_t>(buffer.length));
    CloseFile(buffer.file);
    return result;
}

CalCode MoveIntoPlace(const char16_t* dir, const char* from, const char* to) {
    MemBlock fromPath{};
    CalCode result = BuildPath(fromPath, dir, from);
    if (result != kCalOk) return result;
    BlockGuard fromGuard(fromPath);
    MemBlock toPath{};
    result = BuildPath(toPath, dir, to);
    if (result != kCalOk) return result;
    BlockGuard toGuard(toPath);
    // Both paths are in one folder, so the move is a rename that replaces the old file.
    // Write-through holds the return until the move is on the disk.
    const bool moved = platform::MoveFileExW(static_cast<const char16_t*>(fromPath.data),
                                             static_cast<const char16_t*>(toPath.data),
                                             platform::MOVEFILE_REPLACE_EXISTING | platform::MOVEFILE_WRITE_THROUGH);
    return moved ? kCalOk : kCalErrFile;
}

bool DiscardFile(const char16_t* path) {
    if (path == nullptr) return false;
    if (platform::DeleteFileW(path)) return true;
    // A file that can't be deleted may still be emptied; ReadFileStart refuses an empty file, so
    // the old content is not taken up again. True means deleted or emptied.
    const Handle handle = Open(path, platform::GENERIC_WRITE, platform::FILE_SHARE_WRITE,
                               platform::TRUNCATE_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return false;
    platform::CloseHandle(handle);
    return true;
}

}  // namespace calmod
