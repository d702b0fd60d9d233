// Files over POSIX file descriptors. Paths are UTF-16 with '\' or '/' as the
// separator; both are taken as '/'. Sharing modes are accepted and not
// enforced. Only regular files are opened: the last part of a path is never
// followed as a symbolic link, and a FIFO or device is opened without
// waiting and refused before anything is read or written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// The mutex guards the set of open handles, not the descriptors: reads and writes run outside it.
struct FileState {
    std::mutex mutex;
    std::unordered_set<FileHandle*> handles;
};

// Allocated once and never deleted, so the set can still be used while static destructors run at
// exit.
FileState& Files() {
    static FileState* state = new FileState;
    return *state;
}

// The pointer is only compared, not dereferenced, so null, closed or foreign handles can be looked
// up and give false.
bool Known(FileHandle* handle) {
    FileState& files = Files();
    std::lock_guard lock(files.mutex);
    return files.handles.find(handle) != files.handles.end();
}

// The replacement works byte by byte after the conversion. In UTF-8 the byte of a backslash does
// not occur inside a longer sequence, so no other character is damaged.
std::string NativePath(const char16_t* path) {
    std::string out = ToUtf8(WideText(path));
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// lstat looks at the path itself, so a symbolic link to a regular file gives false, as does a path
// that cannot be examined.
bool IsRegularFile(const std::string& native) {
    struct stat info {};
    return ::lstat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Writes the directory that holds `native` to the storage device, so that a
// rename in it survives a power loss.
bool SyncParentDirectory(const std::string& native) {
    // The root needs its own case because cutting at its slash would leave an empty path: "a/b"
    // gives "a", "/b" gives "/" and "b" gives ".".
    const size_t slash = native.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                          : native.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace
}  // namespace platform_impl

namespace platform {

// Each refusal returns INVALID_HANDLE_VALUE, not null. A good handle belongs to the caller until
// CloseHandle, which releases both the descriptor and the record.
Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t /*share*/, const void* /*security*/,
                   uint32_t disposition, uint32_t /*attributes*/, Handle /*templateFile*/) {
    using namespace platform_impl;
    if (ShouldFail(Call::CreateFileW)) return INVALID_HANDLE_VALUE;
    if (path == nullptr || path[0] == u'\0') return INVALID_HANDLE_VALUE;
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    // O_NOFOLLOW: a link as the last part is refused, also when creating.
    // O_NONBLOCK: a FIFO or device opens at once (and is refused below).
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    // open() needs one of the three modes, so an access value with neither bit opens for reading.
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    bool changes = true;
    switch (disposition) {
        // O_EXCL makes the test for an existing file and the creation one step, so of two callers
        // creating the same name only one succeeds.
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: changes = false; break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING:
            // Refused before open(), so the file keeps its contents.
            if (!write) return INVALID_HANDLE_VALUE;
            flags |= O_TRUNC;
            break;
        default: return INVALID_HANDLE_VALUE;
    }
    const std::string native = NativePath(path);
    // The mode applies only to a file created here, and the process umask can take bits away from
    // it.
    const int fd = ::open(native.c_str(), flags, 0644);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat info {};
    const int status = ::fcntl(fd, F_GETFL);
    // The type is checked on the open descriptor, not on the path, so the file checked is the one
    // that will be used even if the name changes meanwhile. O_NONBLOCK served only the open and is
    // cleared here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // Counted only after the checks have passed. Each disposition but OPEN_EXISTING counts as one
    // change, also an OPEN_ALWAYS that finds the file there.
    if (changes) CountChange();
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
    // Cleared before the first possible failure, so a caller that looks only at done does not see
    // an old count.
    if (done != nullptr) *done = 0;
    if (ShouldFail(Call::ReadFile)) return 0;
    auto* handle = static_cast<FileHandle*>(file);
    if (!Known(handle) || (data == nullptr && size != 0)) return 0;
    auto* bytes = static_cast<uint8_t*>(data);
    uint32_t total = 0;
    while (total < size) {
        // read() may give fewer bytes than asked, so the loop runs until size is reached or the
        // file ends. For a 10-byte file and size 16, the first round gives 10 and the second 0;
        // the call then succeeds with done = 10.
        const ssize_t got = ::read(handle->fd, bytes + total, size - total);
        if (got < 0) {
            // A signal interrupted the read before it moved any bytes, so the same request is
            // repeated.
            if (errno == EINTR) continue;
            // done stays 0 even if earlier rounds read something, and the file position has moved
            // past those bytes.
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
            // A write that stops halfway has still altered the file, so it counts as a change, and
            // done tells how many bytes went out.
            if (total > 0) CountChange();
            return 0;
        }
        total += static_cast<uint32_t>(put);
    }
    if (done != nullptr) *done = total;
    // One call is one change, however many rounds write() needed.
    CountChange();
    return 1;
}

uint32_t SetFilePointer(Handle file, int32_t distance, int32_t* high, uint32_t method) {
    using namespace platform_impl;
    if (ShouldFail(Call::SetFilePointer)) return INVALID_SET_FILE_POINTER;
    auto* handle = static_cast<FileHandle*>(file);
    if (!Known(handle)) return INVALID_SET_FILE_POINTER;
    int64_t offset = distance;
    // With high given, distance is the unsigned low half of a 64-bit offset: high 0 and distance
    // -1 mean 4294967295 forward. Without high it is a signed distance, and -1 means one byte
    // back.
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
    // lseek refuses a position before the start of the file and leaves the old position in place.
    if (position < 0) return INVALID_SET_FILE_POINTER;
    const auto pos = static_cast<uint64_t>(position);
    if (high != nullptr) {
        *high = static_cast<int32_t>(pos >> 32);
    } else if (pos > 0xFFFFFFFEu) {
        // Without high, a position above 0xFFFFFFFE either does not fit or equals the error value.
        // The file position has already moved by then.
        return INVALID_SET_FILE_POINTER;
    }
    // With high given, the low half can equal INVALID_SET_FILE_POINTER on success too.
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
        // Without high, a size this large could not be told from INVALID_FILE_SIZE or would lose
        // its upper half.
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
        // Erasing under the lock settles a double close: the second caller finds nothing and gets
        // 0, so the descriptor is closed and the record deleted once. A null handle ends here too.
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
    // Directories are refused, but a symbolic link passes; unlink then removes the link and leaves
    // its target alone.
    if (::lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return 0;
    if (::unlink(native.c_str()) != 0) return 0;
    CountChange();
    return 1;
}

Bool FlushFileBuffers(Handle file) {
    using namespace platform_impl;
    if (ShouldFail(Call::FlushFileBuffers)) return 0;
    auto* handle = static_cast<FileHandle*>(file);
    if (!Known(handle)) return 0;
    // This syncs the file itself. The entry for a renamed file lies in its directory, which
    // MoveFileExW syncs when asked to write through.
    return ::fsync(handle->fd) == 0 ? 1 : 0;
}

Bool MoveFileExW(const char16_t* existing, const char16_t* target, uint32_t flags) {
    using namespace platform_impl;
    if (ShouldFail(Call::MoveFileExW)) return 0;
    if (existing == nullptr || existing[0] == u'\0' || target == nullptr || target[0] == u'\0') return 0;
    // Other flags, such as MOVEFILE_COPY_ALLOWED, are refused rather than ignored, since only a
    // move within one file system is done here.
    if ((flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) != 0) return 0;
    const std::string from = NativePath(existing);
    const std::string to = NativePath(target);
    if (!IsRegularFile(from)) return 0;
    struct stat info {};
    const bool exists = ::lstat(to.c_str(), &info) == 0;
    // lstat does not follow links, so a dangling link at the target counts as existing. A
    // directory is refused even with the replace flag.
    if (exists && (S_ISDIR(info.st_mode) || (flags & MOVEFILE_REPLACE_EXISTING) == 0)) return 0;
    // rename() replaces the target's directory entry in one step, whatever it
    // was (a link is replaced, never followed). Without the replace flag the
    // target must not appear in between: link() fails if it does.
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) {
        if (::rename(from.c_str(), to.c_str()) != 0) return 0;
    } else {
        // The new name is made before the old one is removed, so a stop in between leaves the file
        // under both names rather than none.
        if (::link(from.c_str(), to.c_str()) != 0) return 0;
        ::unlink(from.c_str());
    }
    CountChange();
    // The move is already done and counted here, so a 0 from a failed directory sync does not mean
    // that the old name still exists.
    if ((flags & MOVEFILE_WRITE_THROUGH) != 0 && !SyncParentDirectory(to)) return 0;
    return 1;
}

}  // namespace platform
