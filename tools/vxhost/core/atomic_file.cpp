#include "atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxhost {

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open(const std::string& path, std::string& error) {
    Abandon();
    path_ = path;
    std::string templ = path + ".XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file 0600; give it the permissions an ordinary output file has.
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, static_cast<mode_t>(0666 & ~mask));
    tempPath_ = name.data();
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        close(fd);
        unlink(tempPath_.c_str());
        tempPath_.clear();
        error = path + ": cannot open the temporary file";
        return false;
    }
    failed_ = false;
    written_ = 0;
    return true;
}

bool AtomicFile::Write(std::span<const uint8_t> bytes) {
    if (file_ == nullptr || failed_) return false;
    if (bytes.empty()) return true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        failed_ = true;
        return false;
    }
    written_ += bytes.size();
    return true;
}

bool AtomicFile::Commit(std::string& error) {
    if (file_ == nullptr) {
        error = path_ + ": no output file is open";
        return false;
    }
    const bool flushed = !failed_ && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    const int saved = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
        error = path_ + ": cannot write: " + std::strerror(saved != 0 ? saved : EIO);
        Abandon();
        return false;
    }
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        error = path_ + ": cannot replace: " + std::strerror(errno);
        Abandon();
        return false;
    }
    tempPath_.clear();
    return true;
}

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
    if (!file.Write(bytes)) {
        error = path + ": cannot write";
        return false;
    }
    return file.Commit(error);
}

namespace {

// Opens `path` for reading without blocking and checks that it is a regular
// file; -1 with a message otherwise.
int OpenRegularInput(const std::string& path, uint64_t& size, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

// Reads up to `limit` bytes from `fd`, appending to `bytes`; false on a read error.
bool ReadUpTo(int fd, uint64_t limit, std::vector<uint8_t>& bytes) {
    uint8_t chunk[65536];
    while (bytes.size() < limit) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, limit - bytes.size()));
        const ssize_t got = read(fd, chunk, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t maxBytes) {
    bytes.clear();
    uint64_t size = 0;
    const int fd = OpenRegularInput(path, size, error);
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
    const int fd = OpenRegularInput(path, size, error);
    if (fd < 0) return false;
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
