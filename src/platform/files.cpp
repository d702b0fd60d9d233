// Files over POSIX file descriptors. Paths are UTF-16 with '\' or '/' as the
// separator; both are taken as '/'. Sharing modes are accepted and not
// enforced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "fault_injection.h"
#include "live_counts.h"
#include "platform.h"
#include "text.h"

namespace platform_impl {
namespace {

struct FileHandle {
    int fd = -1;
};

struct FileState {
    std::mutex mutex;
    std::unordered_set<FileHandle*> handles;
};

FileState& Files() {
    static FileState* state = new FileState;
    return *state;
}

bool Known(FileHandle* handle) {
    FileState& files = Files();
    std::lock_guard lock(files.mutex);
    return files.handles.find(handle) != files.handles.end();
}

std::string NativePath(const char16_t* path) {
    std::string out = ToUtf8(WideText(path));
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace
}  // namespace platform_impl

namespace platform {

Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t /*share*/, const void* /*security*/,
                   uint32_t disposition, uint32_t /*attributes*/, Handle /*templateFile*/) {
    using namespace platform_impl;
    if (ShouldFail(Call::CreateFileW)) return INVALID_HANDLE_VALUE;
    if (path == nullptr || path[0] == u'\0') return INVALID_HANDLE_VALUE;
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING:
            if (!write) return INVALID_HANDLE_VALUE;
            flags |= O_TRUNC;
            break;
        default: return INVALID_HANDLE_VALUE;
    }
    const std::string native = NativePath(path);
    const int fd = ::open(native.c_str(), flags, 0644);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    auto* handle = new FileHandle{fd};
    {
        FileState& files = Files();
        std::lock_guard lock(files.mutex);
        files.handles.insert(handle);
    }
    ++Live().file;
    return handle;
}

Bool ReadFile(Handle file, void* data, uint32_t size, uint32_t* done, void* /*overlapped*/) {
    using namespace platform_impl;
    if (done != nullptr) *done = 0;
    if (ShouldFail(Call::ReadFile)) return 0;
    auto* handle = static_cast<FileHandle*>(file);
    if (!Known(handle) || (data == nullptr && size != 0)) return 0;
    auto* bytes = static_cast<uint8_t*>(data);
    uint32_t total = 0;
    while (total < size) {
        const ssize_t got = ::read(handle->fd, bytes + total, size - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    if (done != nullptr) *done = total;
    return 1;
}

Bool WriteFile(Handle file, const void* data, uint32_t size, uint32_t* done, void* /*overlapped*/) {
    using namespace platform_impl;
    if (done != nullptr) *done = 0;
    if (ShouldFail(Call::WriteFile)) return 0;
    auto* handle = static_cast<FileHandle*>(file);
    if (!Known(handle) || (data == nullptr && size != 0)) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t total = 0;
    while (total < size) {
        const ssize_t put = ::write(handle->fd, bytes + total, size - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (done != nullptr) *done = total;
            return 0;
        }
        total += static_cast<uint32_t>(put);
    }
    if (done != nullptr) *done = total;
    return 1;
}

uint32_t SetFilePointer(Handle file, int32_t distance, int32_t* high, uint32_t method) {
    using namespace platform_impl;
    if (ShouldFail(Call::SetFilePointer)) return INVALID_SET_FILE_POINTER;
    auto* handle = static_cast<FileHandle*>(file);
    if (!Known(handle)) return INVALID_SET_FILE_POINTER;
    int64_t offset = distance;
    if (high != nullptr)
        offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                      static_cast<uint32_t>(distance));
    int whence = SEEK_SET;
    switch (method) {
        case FILE_BEGIN: whence = SEEK_SET; break;
        case FILE_CURRENT: whence = SEEK_CUR; break;
        case FILE_END: whence = SEEK_END; break;
        default: return INVALID_SET_FILE_POINTER;
    }
    const off_t position = ::lseek(handle->fd, static_cast<off_t>(offset), whence);
    if (position < 0) return INVALID_SET_FILE_POINTER;
    const auto pos = static_cast<uint64_t>(position);
    if (high != nullptr) {
        *high = static_cast<int32_t>(pos >> 32);
    } else if (pos > 0xFFFFFFFEu) {
        return INVALID_SET_FILE_POINTER;
    }
    return static_cast<uint32_t>(pos & 0xFFFFFFFFu);
}

uint32_t GetFileSize(Handle file, uint32_t* high) {
    using namespace platform_impl;
    if (ShouldFail(Call::GetFileSize)) return INVALID_FILE_SIZE;
    auto* handle = static_cast<FileHandle*>(file);
    if (!Known(handle)) return INVALID_FILE_SIZE;
    struct stat info {};
    if (::fstat(handle->fd, &info) != 0) return INVALID_FILE_SIZE;
    const auto size = static_cast<uint64_t>(info.st_size);
    if (high != nullptr) {
        *high = static_cast<uint32_t>(size >> 32);
    } else if (size > 0xFFFFFFFEu) {
        return INVALID_FILE_SIZE;
    }
    return static_cast<uint32_t>(size & 0xFFFFFFFFu);
}

Bool CloseHandle(Handle file) {
    using namespace platform_impl;
    auto* handle = static_cast<FileHandle*>(file);
    {
        FileState& files = Files();
        std::lock_guard lock(files.mutex);
        if (files.handles.erase(handle) == 0) return 0;
    }
    ::close(handle->fd);
    delete handle;
    --Live().file;
    return 1;
}

Bool DeleteFileW(const char16_t* path) {
    using namespace platform_impl;
    if (ShouldFail(Call::DeleteFileW)) return 0;
    if (path == nullptr || path[0] == u'\0') return 0;
    const std::string native = NativePath(path);
    struct stat info {};
    if (::lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return 0;
    return ::unlink(native.c_str()) == 0 ? 1 : 0;
}

}  // namespace platform
