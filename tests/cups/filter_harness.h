// What the filter tests share: running programs with their standard streams
// on files, a private directory per test, the PPD the tests print with, a
// PDF made here, and the check of a printer stream against the planes the
// filter's own code halftoned.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "print_job.h"

namespace filter_test {

// A fresh directory under the test's temporary directory; removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct RunResult {
    int exitCode = -1;   // -1: the program could not be started or was killed
    std::string errors;  // what it wrote to standard error
};

// Runs argv[0] (a path) with `input` as standard input (empty: /dev/null)
// and standard output into `output`; `env` entries (NAME=value) replace or
// add to the test's environment.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input, const std::string& output,
              const std::vector<std::string>& env = {});

// Starts argv[0] with `actions` on its file descriptors and `env` as for
// RunProgram; answers its process id, -1 when it cannot be started.
pid_t SpawnProgram(const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions,
                   const std::vector<std::string>& env = {});

std::vector<uint8_t> ReadBytes(const std::string& path);

// Installs a copy of the program at `from` as `to`, as a package installs a
// filter: mode 0755, whatever the umask the build ran under. The printing
// system refuses a filter that others may write, and a build under umask 002
// makes its programs group-writable. False when it cannot be copied.
bool InstallProgram(const std::string& from, const std::string& to);

// The build's PPD with the work directory set to `workDir`, written to `path`.
void WriteTestPpd(const std::string& path, const std::string& workDir);

// A PDF of `pages` pages of `widthPt` x `heightPt` points: colour patches in
// the corners and the middle, a grey wedge and thin lines, each page shifted.
void WritePdf(const std::string& path, double widthPt, double heightPt, int pages);

// The filter's own run, in this process, on a raster file with the job's
// `options`: the planes it hands the output session for each page. False
// with `error` when it fails.
bool CapturePlanes(const std::string& rasterPath, const std::string& workDir,
                   std::vector<vxhost::PageCapture>& capture, std::string& error, const std::string& options = "");

// The stream decodes, has one page per captured page, and every row of every
// plane equals what the output session was handed.
::testing::AssertionResult StreamMatches(const std::vector<uint8_t>& stream,
                                         const std::vector<vxhost::PageCapture>& capture);

// The stream decodes to `pages` pages and ends as a job does: end of raster,
// raster graphics mode off, reset.
::testing::AssertionResult EndsAsAJob(const std::vector<uint8_t>& stream, size_t pages);

// Lines of `text` that start with `prefix`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix);

}  // namespace filter_test
