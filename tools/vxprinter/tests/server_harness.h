// Real components for the printer application's tests: a vxprinter server
// started on a free loopback port with its state in a temporary directory,
// programs run with a time limit and their output captured, and the pages the
// tests print.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image.h"

namespace vxprinter_test {

// A directory removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

int FreeLoopbackPort();
bool WaitForPort(int port, int timeoutMs);
bool Exists(const std::string& path);
std::string ReadText(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
// The regular files of a directory, sorted by name.
std::vector<std::string> FilesIn(const std::string& dir);
std::string FindProgram(const std::string& name);  // in /usr/sbin, /usr/bin, /sbin, /bin; empty if absent

struct RunResult {
    int status = -1;  // exit status, -1 when killed or not started
    std::string output;  // standard output and error together
};
// Runs `argv` (no shell), killed after `timeoutMs`.
RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs, const std::vector<std::string>& env = {});

// A started process, stopped (SIGTERM, then SIGKILL) when the object goes.
class Process {
public:
    Process() = default;
    ~Process() { Stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool Start(const std::vector<std::string>& argv, const std::string& logPath,
               const std::vector<std::string>& env = {});
    // Ends the process; answers its exit status (-1 when it had to be killed).
    int Stop(int timeoutMs = 20000);
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class VxServer {
public:
    // A server with its spool and state in `dir`/spool, its log in `dir`/server.log.
    explicit VxServer(const std::string& dir);
    bool Start();
    int Stop() { return process_.Stop(); }
    int Port() const { return port_; }
    // Adds a printer on a file device writing into `deviceDir`.
    bool AddPrinter(const std::string& name, const std::string& deviceDir, std::string& output);
    std::string PrinterUri(const std::string& name) const;
    std::string Log() const;

private:
    std::string dir_;
    int port_ = 0;
    Process process_;
};

// ipptool with a test file (from the installed test files unless a path), a
// document (may be empty) and -d NAME=VALUE definitions.
RunResult IppTool(const std::string& uri, const std::string& testFile, const std::string& document,
                  const std::vector<std::string>& defines = {}, bool verbose = true);
std::string IppToolTestFile(const std::string& name);

// A job's IPP job-state (0 when the server does not answer), and the wait
// until it is canceled, aborted or completed (the last state seen).
int JobState(int port, const std::string& printer, int jobId);
int WaitForJobEnd(int port, const std::string& printer, int jobId, int timeoutMs);

// Print-Job with a PWG raster sent as a stream: `pauseAt` bytes first, then
// `atPause` runs, then the rest. Answers the IPP status of the response.
int StreamPrintJob(int port, const std::string& printer, const std::string& jobName,
                   const std::vector<uint8_t>& raster, size_t pauseAt, const std::function<void()>& atPause);

// Pages: a PWG raster (8-bit sRGB or grey) of an image, one page per copy, or
// the same as Apple raster; a PNG with
// its resolution recorded; the stream vxhost prints a picture into.
bool WritePwgRaster(const std::string& path, const vxhost::Image& page, int dpi, int pages, std::string& error,
                    bool apple = false);
bool WritePngWithDpi(const std::string& path, const vxhost::Image& image, int dpi, std::string& error);
bool WriteJpeg(const std::string& path, const vxhost::Image& image, std::string& error);
vxhost::Image Crop(const vxhost::Image& page, int x, int y, int width, int height);
RunResult VxhostPrint(const std::string& picture, const std::string& out, const std::string& workDir,
                      const std::vector<std::string>& extra = {});

// Whether two streams hold the same print: the same commands with the same
// parameters (the job-language text, which carries the time of printing,
// aside) and the same bytes from the output library. `why` says where they part.
bool SamePrint(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, std::string& why);

}  // namespace vxprinter_test
