// Output files that are never left half-written: the bytes go to a temporary
// file beside the target, which is renamed over the target only once it is
// complete; on any failure the temporary file is removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace vxhost {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file beside `path`.
    bool Open(const std::string& path, std::string& error);
    bool Write(std::span<const uint8_t> bytes);
    // Flushes, closes and renames; false (and the temporary removed) on failure.
    bool Commit(std::string& error);
    // Removes the temporary file; the target is left as it was.
    void Abandon();
    uint64_t BytesWritten() const { return written_; }

private:
    std::string path_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    uint64_t written_ = 0;
};

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error);
// The largest input file any host command reads whole (a command stream, a
// picture); callers that know a smaller bound for their file pass it.
inline constexpr uint64_t kMaxInputFileBytes = uint64_t{1} << 30;

// Reads a regular file whole. The file is opened without blocking (a FIFO
// does not hang the read) and refused unless it is a regular file; a file
// larger than `maxBytes` is refused before anything is allocated.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   uint64_t maxBytes = kMaxInputFileBytes);
// Reads at most the first `maxBytes` of a regular file, however long it is.
bool ReadFilePrefix(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace vxhost
