// What the filter tests share: running programs with their standard streams
// on files, a private directory per test, the PPD the tests print with, a
// PDF made here, and the check of a printer stream against the planes the
// filter's own code halftoned.
#pragma once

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

// A program started with a pipe on its standard input and one on its
// standard error; standard output goes into a file.
struct Running {
    int pid = -1;
    int input = -1;   // write end of the program's standard input
    int errors = -1;  // read end of its standard error
};
bool StartProgram(const std::vector<std::string>& argv, const std::string& output, const std::vector<std::string>& env,
                  Running& running);
// Reads the program's standard error until a line starting with `prefix` has come (false at its end).
bool AwaitLine(Running& running, const std::string& prefix, std::string& errors);
// Closes its input, reads the rest of its standard error and waits for it.
RunResult Finish(Running& running, std::string errors);

std::vector<uint8_t> ReadBytes(const std::string& path);

// Whether a stream ends with what ends a job (lists 4122, 4124, 4123).
bool EndsWithJobEnd(const std::vector<uint8_t>& stream);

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

// Lines of `text` that start with `prefix`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix);

}  // namespace filter_test
