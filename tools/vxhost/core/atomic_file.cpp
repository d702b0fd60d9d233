/*
 * Writes output files through a temporary that replaces the target on success, and reads regular
 * input files with a size bound. AtomicFile goes through Open, any number of Write calls and then
 * Commit; Abandon undoes whatever is still pending and also runs from the destructor. While a file
 * is pending, `tempPath_` says whether there is a temporary to remove and `direct_` whether Commit
 * skips the sync and rename. The readers share OpenInputFile for the type check and ReadUpTo for
 * the loop.
 */
#include "atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxhost {

namespace {

// Where writing to `path` really goes: a symlink's target (followed through
// every link, relative links against their own directory). Fails only on a
// loop of links.
bool ResolveLinks(const std::string& path, std::string& target, std::string& error) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        // Some file systems report a size of 0 for a link, so the buffer has room for at least 255
        // bytes. readlink adds no terminator; only the `n` bytes it returned are used.
        std::vector<char> link(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 1);
        const ssize_t n = readlink(target.c_str(), link.data(), link.size() - 1);
        if (n < 0) return true;  // the open or rename below reports what is wrong
        const std::string next(link.data(), static_cast<size_t>(n));
        const size_t slash = target.rfind('/');
        // A relative link is joined to the directory of the link itself: "out/latest" pointing to
        // "b.png" becomes "out/b.png".
        target = next.starts_with('/') || slash == std::string::npos ? next : target.substr(0, slash + 1) + next;
    }
    error = path + ": too many levels of symbolic links";
    return false;
}

// Creates a fresh file beside `target` with the mode an ordinary new file
// gets (0666 less the umask, applied by open itself).
int CreateTemporary(const std::string& target, std::string& tempPath) {
    // The process id keeps names of different processes apart and the counter those of threads and
    // repeated calls: process 1234 first tries "a.png.1234.0.tmp" for "a.png".
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()), counter.fetch_add(1));
        tempPath = target + suffix;
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another attempt; any other failure returns at once
        // with errno intact for Open's message.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

bool IsStandardOutput(const std::string& path) { return path == "-"; }

std::FILE* ReportStream(const std::string& outputPath) { return IsStandardOutput(outputPath) ? stderr : stdout; }

// An object destroyed without a successful Commit removes its temporary. After a Commit nothing is
// pending and this does nothing.
AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open(const std::string& path, std::string& error) {
    // Reopening drops an output that was not committed, before its state is overwritten below.
    Abandon();
    path_ = path;
    failed_ = false;
    written_ = 0;
    direct_ = false;
    int fd = -1;
    if (IsStandardOutput(path)) {
        // Works on a duplicate, so that the fclose in Commit or Abandon leaves the process's own
        // standard output open.
        fd = dup(STDOUT_FILENO);
        if (fd < 0) {
            error = "standard output: " + std::string(std::strerror(errno));
            return false;
        }
        direct_ = true;
    } else {
        // Links are resolved first because rename would replace the link itself rather than the
        // file it points to.
        std::string target;
        if (!ResolveLinks(path, target, error)) return false;
        struct stat st{};
        const bool exists = stat(target.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            error = path + ": is a directory";
            return false;
        }
        if (exists && !S_ISREG(st.st_mode)) {
            // A FIFO or a device is written into, as the usual tools do; it is never replaced.
            fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                error = path + ": " + std::strerror(errno);
                return false;
            }
            direct_ = true;
        } else {
            // The temporary lies in the target's directory so that the rename stays within one
            // file system. A target that does not exist yet also comes this way.
            fd = CreateTemporary(target, tempPath_);
            if (fd < 0) {
                error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
                // Abandon unlinks whatever `tempPath_` names. After a failed creation that name
                // may belong to someone else's file, so it must be forgotten here.
                tempPath_.clear();
                return false;
            }
            // A replaced file keeps its permissions.
            if (exists) (void)fchmod(fd, st.st_mode & 0777);
            target_ = target;
        }
    }
    file_ = fdopen(fd, "wb");
    // Without a stream Abandon cannot close the descriptor, so it is closed by hand.
    if (file_ == nullptr) {
        close(fd);
        if (!tempPath_.empty()) unlink(tempPath_.c_str());
        tempPath_.clear();
        error = path + ": cannot open the output file";
        return false;
    }
    return true;
}

bool AtomicFile::Write(std::span<const uint8_t> bytes) {
    // A failure sticks: after one short write every later Write is refused and Commit fails, so a
    // file with a gap never replaces the target.
    if (file_ == nullptr || failed_) return false;
    if (bytes.empty()) return true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        failed_ = true;
        return false;
    }
    // Counts bytes handed to the stream; they may still sit in its buffer until Commit flushes
    // them.
    written_ += bytes.size();
    return true;
}

bool AtomicFile::Commit(std::string& error) {
    if (file_ == nullptr) {
        error = path_ + ": no output file is open";
        return false;
    }
    // A FIFO, device or standard output is flushed but not synced: fsync
    // fails on most of them and means nothing there.
    errno = 0;
    // The order matters: fflush hands the buffer to the kernel, fsync puts it on storage, and only
    // then may the rename below happen. Otherwise a crash could leave the target's name on
    // incomplete data.
    const bool flushed = !failed_ && std::fflush(file_) == 0 && (direct_ || fsync(fileno(file_)) == 0);
    // Saved at once, since fclose may change errno.
    const int saved = errno;
    const bool closed = std::fclose(file_) == 0;
    const int closeError = errno;
    // fclose releases the stream even when it fails, so the pointer is cleared to keep Abandon
    // from closing it again.
    file_ = nullptr;
    if (!flushed || !closed) {
        // After an earlier failed Write the flush is skipped and errno is still 0, so the message
        // falls back to EIO.
        const int code = !flushed ? saved : closeError;
        error = (IsStandardOutput(path_) ? std::string("standard output") : path_) +
                ": cannot write: " + std::strerror(code != 0 ? code : EIO);
        Abandon();
        return false;
    }
    if (direct_) return true;
    if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        error = path_ + ": cannot replace: " + std::strerror(errno);
        Abandon();
        return false;
    }
    // The temporary's name is gone after the rename; forgetting it keeps a later Abandon from
    // unlinking a file that has taken the same name.
    tempPath_.clear();
    return true;
}

// May be called at any time and repeatedly. For a direct output there is nothing to undo: fclose
// still sends out buffered bytes, and those already written stay written.
void AtomicFile::Abandon() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
    AtomicFile file;
    if (!file.Open(path, error)) return false;
    // Returning early is enough here, because the destructor removes the temporary.
    if (!file.Write(bytes)) {
        error = path + ": cannot write";
        return false;
    }
    return file.Commit(error);
}

int OpenInputFile(const std::string& path, uint64_t& size, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st{};
    // Checks the open descriptor rather than the path, so the answer concerns the very file that
    // will be read.
    if (fstat(fd, &st) != 0) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        const char* kind = S_ISFIFO(st.st_mode) ? "a FIFO"
                           : S_ISDIR(st.st_mode) ? "a directory"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "of an unknown kind";
        error = path + ": is " + kind + ", not a regular file";
        close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

namespace {

// Reads up to `limit` bytes from `fd`, appending to `bytes`; false on a read error.
bool ReadUpTo(int fd, uint64_t limit, std::vector<uint8_t>& bytes) {
    uint8_t chunk[65536];
    while (bytes.size() < limit) {
        // `limit` includes bytes already in the vector. With an empty vector and a limit of
        // 100000, full reads ask for 65536 and then 34464 bytes.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, limit - bytes.size()));
        const ssize_t got = read(fd, chunk, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        // End of file before the limit is a success with fewer bytes.
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t maxBytes) {
    bytes.clear();
    uint64_t size = 0;
    const int fd = OpenInputFile(path, size, error);
    if (fd < 0) return false;
    if (size > maxBytes) {
        close(fd);
        error = path + ": the file is " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
                " bytes accepted";
        return false;
    }
    bytes.reserve(static_cast<size_t>(size));
    // One byte beyond the limit tells a file that grew while it was read.
    const bool read = ReadUpTo(fd, maxBytes + 1, bytes);
    close(fd);
    if (!read) {
        error = path + ": read error";
        bytes.clear();
        return false;
    }
    // With a limit of 10 up to 11 bytes are requested; receiving the 11th proves the file is too
    // long now, although the size check above passed.
    if (bytes.size() > maxBytes) {
        error = path + ": the file grew beyond the " + std::to_string(maxBytes) + " bytes accepted while it was read";
        bytes.clear();
        return false;
    }
    return true;
}

bool ReadFilePrefix(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    uint64_t size = 0;
    const int fd = OpenInputFile(path, size, error);
    if (fd < 0) return false;
    // Reserves no more than will be read, so a huge file costs only its prefix. A file shorter
    // than `maxBytes` is returned whole.
    bytes.reserve(static_cast<size_t>(std::min(size, maxBytes)));
    const bool read = ReadUpTo(fd, maxBytes, bytes);
    close(fd);
    if (!read) {
        error = path + ": read error";
        bytes.clear();
        return false;
    }
    return true;
}

}  // namespace vxhost
