// Output files that are never left half-written: the bytes go to a temporary
// file beside the target, which is renamed over the target only once it is
// complete; on any failure the temporary file is removed. A symlink is
// followed and its target replaced. Like the usual tools, an output that is a
// FIFO or a device is written into directly, and "-" is standard output.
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

    // Creates the temporary file beside `path` (beside a symlink's target),
    // or opens a FIFO, a device or standard output ("-") for writing.
    bool Open(const std::string& path, std::string& error);
    bool Write(std::span<const uint8_t> bytes);
    // Flushes, closes and renames; false (and the temporary removed) on failure.
    // A FIFO, device or standard output is flushed and closed.
    bool Commit(std::string& error);
    // Removes the temporary file; the target is left as it was.
    void Abandon();
    uint64_t BytesWritten() const { return written_; }

private:
    std::string path_;
    std::string target_;    // the file the temporary replaces
    std::string tempPath_;  // empty when writing directly
    bool direct_ = false;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    uint64_t written_ = 0;
};

// "-": the output is standard output.
bool IsStandardOutput(const std::string& path);
// Where a command reports what it wrote: standard error when its output is
// standard output, so that the report does not mix with the output.
std::FILE* ReportStream(const std::string& outputPath);

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error);
// The largest input file any host command reads whole (a command stream, a
// picture); callers that know a smaller bound for their file pass it.
inline constexpr uint64_t kMaxInputFileBytes = uint64_t{1} << 30;

// Opens a file for reading without blocking (a FIFO cannot hang the open or
// a read) and checks that it is a regular file; its size in `size`. -1 with a
// message naming the file otherwise. The caller closes the descriptor.
int OpenInputFile(const std::string& path, uint64_t& size, std::string& error);
// Reads a regular file whole. The file is opened without blocking (a FIFO
// does not hang the read) and refused unless it is a regular file; a file
// larger than `maxBytes` is refused before anything is allocated.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   uint64_t maxBytes = kMaxInputFileBytes);
// Reads at most the first `maxBytes` of a regular file, however long it is.
bool ReadFilePrefix(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace vxhost
