/*
 * Starts real programs under time limits, and makes and compares the print data the tests use.
 * Child processes go through one spawn routine, which gives each its own process group, and one
 * polling wait, which reaps it; RunProgram and Process build on both. VxServer picks a port,
 * launches the server through Process and reports success once that port accepts a connection, so
 * Start must come before the calls that use the port. The writers turn an image into a raster, PNG
 * or JPEG file, IppTool and StreamPrintJob submit documents over IPP, and SamePrint compares two
 * resulting streams.
 */
#include "server_harness.h"

#include <arpa/inet.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <png.h>
// jpeglib.h needs FILE and size_t first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <cups/cups.h>

#include "stream_framing.h"

// POSIX leaves this declaration to the program; Environment walks the parent's variables through
// it.
extern char** environ;

namespace vxprinter_test {

namespace {

using Clock = std::chrono::steady_clock;

// Builds the null-terminated array posix_spawn takes. The pointers lead into the strings' own
// buffers, so the vector must stay alive and unchanged until the spawn call returns. Two arguments
// give three entries, the last one null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The sanitizer's leak report leaves out what PAPPL and libcups leak themselves.
std::vector<std::string> VxprinterEnvironment() {
    const char* lsan = std::getenv("LSAN_OPTIONS");
    std::string value = "suppressions=" + std::string(VXPRINTER_TEST_DIR) + "/lsan.supp";
    // Options already set are kept in front, joined with the colon that separates sanitizer flags:
    // verbosity=1 becomes verbosity=1:suppressions=DIR/lsan.supp.
    if (lsan != nullptr && *lsan != '\0') value = std::string(lsan) + ":" + value;
    return {"LSAN_OPTIONS=" + value};
}

// Merges the parent's environment with `extra`, which wins: an inherited variable is dropped when
// `extra` sets the same name, so the child never sees two values for it from these two sources.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its '=' so that only whole names match: an extra HOME=/x replaces HOME
        // but leaves HOMEPAGE alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(extra.begin(), extra.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }))
            out.push_back(entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// Returns the child's pid, or -1 when it could not be spawned. The caller keeps ownership of
// `outFd` and must reap the child with WaitChild.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, const std::vector<std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads standard input gets end of file at once instead of waiting on the test's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Both streams share one open file, so output and errors land there in the order they are
    // written. The duplicates do not inherit close-on-exec, which lets Process::Start open its log
    // with that flag.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    posix_spawnattr_t attrs;
    posix_spawnattr_init(&attrs);
    // Group 0 makes the child the leader of a new group whose id is its own pid. The kill(-pid,
    // ...) calls below depend on this; without it they would name no such group.
    posix_spawnattr_setpgroup(&attrs, 0);
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
    // The const inputs are copied because posix_spawn takes pointers to non-const characters; the
    // copies live until the end of the function.
    std::vector<std::string> args = argv, envStrings = Environment(env);
    std::vector<char*> a = Pointers(args), e = Pointers(envStrings);
    pid_t pid = -1;
    // The program is not searched for in PATH, so the first argument must be a path. The pid is
    // unspecified after a failure, hence the explicit -1.
    if (posix_spawn(&pid, args.at(0).c_str(), &actions, &attrs, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attrs);
    return pid;
}

// Waits for a child; -1 when it did not end in time (it is then left running).
bool WaitChild(pid_t pid, int timeoutMs, int& status) {
    // Running out of time returns false with `status` untouched and the child not reaped, so the
    // caller can signal it and wait again. True means there is nothing left to wait for.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int raw = 0;
        // WNOHANG answers 0 while the child still runs, which leads to the 20 ms sleep below and
        // another poll.
        const pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            // An exit code passes through as 0 to 255; death by a signal becomes -1.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return true;
        }
        // An error such as having no such child ends the wait with -1, while an interrupted call
        // is simply tried again.
        if (r < 0 && errno != EINTR) {
            status = -1;
            return true;
        }
        // The check follows waitpid, so even a timeout of 0 polls once, and a child that ended
        // during the last sleep is still reaped.
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}


}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR counts only as an absolute path; unset, empty or relative, it gives way to /tmp. The
    // string is mutable because mkdtemp replaces the six X characters in place.
    std::string pattern = std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/vxprinter-XXXXXX";
    // On failure the path stays empty, which is how callers detect it and why the destructor then
    // removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
    // Setting VXPRINTER_KEEP_TEMP to any value, even an empty one, leaves the directory behind for
    // inspection.
    if (path_.empty() || std::getenv("VXPRINTER_KEEP_TEMP") != nullptr) return;
    std::error_code ec;
    // With the error code, a file that cannot be removed is not reported by an exception leaving
    // the destructor.
    std::filesystem::remove_all(path_, ec);
}

// Answers a TCP port number chosen by the kernel, or 0 when a socket call fails.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    // The port field stays 0 from the initialiser, which asks bind to choose an unused port;
    // getsockname then reads back the choice.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// Polls until something accepts a connection on the IPv4 loopback address. The deadline is checked
// before each attempt, so a timeout of 0 returns false without trying.
bool WaitForPort(int port, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        // Each attempt takes a new socket, since POSIX leaves the state of a socket unspecified
        // after a failed connect.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Follows symbolic links, so a dangling link counts as absent, as does a path that stat cannot
// reach.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Polling
// callers can therefore read a file before it exists.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string text = ReadText(path);
    // Converting to uint8_t maps characters that are negative as signed char back to 128 to 255.
    return {text.begin(), text.end()};
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a directory that does not exist gives an empty list instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file()) out.push_back(e.path().string());
    // The order is by character, not by number: job10 sorts before job2.
    std::sort(out.begin(), out.end());
    return out;
}

std::string FindProgram(const std::string& name) {
    // Searches fixed directories in this order and ignores PATH, so programs in sbin are found
    // even when the user's PATH omits it.
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Output goes to a temporary file rather than a pipe, so a talkative child cannot block on a full
// pipe while this side only waits for it to end.
RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs, const std::vector<std::string>& env) {
    RunResult result;
    char name[] = "/tmp/vxprinter-run-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return result;
    // The name goes at once, while the data lives until the last descriptor closes, so no path has
    // to clean up the file.
    unlink(name);
    const pid_t pid = Spawn(argv, fd, env);
    if (pid > 0) {
        int status = -1;
        if (!WaitChild(pid, timeoutMs, status)) {
            // The negative pid signals the whole group, so helpers the program started in it end
            // too. The second wait reaps the program itself.
            kill(-pid, SIGKILL);
            WaitChild(pid, 5000, status);
            // Keeps the timeout visible even if the program exited on its own just before the
            // kill.
            status = -1;
            result.output = "[killed after " + std::to_string(timeoutMs) + " ms]\n";
        }
        result.status = status;
    }
    // The child's descriptors share this file offset and left it after their last write, so
    // reading must start again from the front.
    lseek(fd, 0, SEEK_SET);
    char buffer[8192];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
    close(fd);
    return result;
}

// Holds one process at a time: Stop has to come before a second Start, which overwrites the pid.
bool Process::Start(const std::vector<std::string>& argv, const std::string& logPath,
                    const std::vector<std::string>& env) {
    // Appending keeps the earlier output when a server restarts on the same log. Close-on-exec
    // keeps this descriptor itself out of spawned programs.
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    pid_ = Spawn(argv, fd, env);
    close(fd);
    return pid_ > 0;
}

int Process::Stop(int timeoutMs) {
    // Makes Stop repeatable: after an explicit call, the destructor's call finds no process and
    // does nothing.
    if (pid_ <= 0) return -1;
    int status = -1;
    // SIGTERM goes to the process alone, which can then shut down in order; only when time runs
    // out does SIGKILL hit the whole group.
    kill(pid_, SIGTERM);
    if (!WaitChild(pid_, timeoutMs, status)) {
        kill(-pid_, SIGKILL);
        WaitChild(pid_, 5000, status);
        status = -1;
    }
    // Once reaped, the pid may be reused by the system, so it is forgotten before anything can
    // signal it again.
    pid_ = -1;
    return status;
}

VxServer::VxServer(const std::string& dir) : dir_(dir) {}

bool VxServer::Start() {
    // Each start picks a port anew, so a URI built before a restart must be built again. The spool
    // directory stays the same across restarts.
    port_ = FreeLoopbackPort();
    std::filesystem::create_directories(dir_ + "/spool");
    const std::vector<std::string> argv = {VXPRINTER_BIN,
                                           "server",
                                           "-o", "server-port=" + std::to_string(port_),
                                           "-o", "listen-hostname=localhost",
                                           "-o", "spool-directory=" + dir_ + "/spool",
                                           "-o", "log-file=" + dir_ + "/server.log",
                                           "-o", "log-level=info",
                                           "-o", "dnssd=none",
                                           "-o", "server-options=no-tls",
                                           "-o", std::string("table-directory=") + VX_TABLE_DIR};
    if (!process_.Start(argv, dir_ + "/server.out", VxprinterEnvironment())) return false;
    // A spawned process is not yet a listening one, so success waits for the port, up to 20
    // seconds. After a false answer the process may still be running until Stop or the destructor
    // ends it.
    return WaitForPort(port_, 20000);
}

// Runs the same binary a second time as a client of the running server, whose port must already be
// set. `output` is filled on success and failure alike.
bool VxServer::AddPrinter(const std::string& name, const std::string& deviceDir, std::string& output) {
    std::filesystem::create_directories(deviceDir);
    const RunResult r = RunProgram({VXPRINTER_BIN, "add", "-u", "ipp://localhost:" + std::to_string(port_) + "/ipp/system",
                             "-d", name, "-m", "vx-inkjet", "-v", "file://" + deviceDir},
                            30000, VxprinterEnvironment());
    output = r.output;
    return r.status == 0;
}

std::string VxServer::PrinterUri(const std::string& name) const {
    return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + name;
}

// Joins what the process wrote to its standard streams with its own log file; either one adds
// nothing while it does not exist.
std::string VxServer::Log() const { return ReadText(dir_ + "/server.out") + ReadText(dir_ + "/server.log"); }

std::string IppToolTestFile(const std::string& name) {
    // Only a slash marks a path, so a test file in the current directory has to be written as
    // ./name.
    if (name.find('/') != std::string::npos) return name;
    return "/usr/share/cups/ipptool/" + name;
}

RunResult IppTool(const std::string& uri, const std::string& testFile, const std::string& document,
                  const std::vector<std::string>& defines, bool verbose) {
    // Verbose output lists the response's attributes, which callers need when they pick values
    // such as job-id out of the text. The 30 seconds limit ipptool's waits on the server, while
    // RunProgram's 120 seconds bound the whole run.
    std::vector<std::string> argv = {FindProgram("ipptool"), verbose ? "-tv" : "-t", "-T", "30"};
    if (!document.empty()) {
        argv.push_back("-f");
        argv.push_back(document);
    }
    for (const std::string& d : defines) {
        argv.push_back("-d");
        argv.push_back(d);
    }
    // ipptool expects the URI after the options and the test file after the URI.
    argv.push_back(uri);
    argv.push_back(IppToolTestFile(testFile));
    return RunProgram(argv, 120000);
}

// Repeats the same image `pages` times. `ok` carries the first failure through the loops so that
// everything after it is skipped but the cleanup still runs.
bool WritePwgRaster(const std::string& path, const vxhost::Image& page, int dpi, int pages, std::string& error,
                    bool apple) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        error = path + ": cannot create";
        return false;
    }
    cups_raster_t* ras = cupsRasterOpen(fd, apple ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG);
    bool ok = ras != nullptr;
    for (int p = 0; ok && p < pages; ++p) {
        cups_page_header2_t h{};
        // Converts pixels to the hundredths of a millimetre that PWG sizes use, 2540 to the inch.
        // At 600 dpi, 4960 by 7015 pixels give 20997 by 29696, close enough to A4's 21000 by 29700
        // for the lookup to match it.
        pwg_media_t* media = pwgMediaForSize(page.width * 2540 / dpi, page.height * 2540 / dpi);
        ok = media != nullptr && cupsRasterInitPWGHeader(&h, media, page.channels == 3 ? "srgb_8" : "sgray_8", dpi,
                                                         dpi, "one-sided", nullptr) != 0;
        if (!ok) break;
        // The header call derives its size from the paper, which can differ from the image by
        // rounding. The image's own numbers replace it so that the header agrees with the rows
        // written below.
        h.cupsWidth = static_cast<unsigned>(page.width);
        h.cupsHeight = static_cast<unsigned>(page.height);
        h.cupsBytesPerLine = static_cast<unsigned>(page.RowBytes());
        h.cupsInteger[0] = static_cast<unsigned>(pages);  // total page count
        ok = cupsRasterWriteHeader2(ras, &h) != 0;
        for (int y = 0; ok && y < page.height; ++y)
            ok = cupsRasterWritePixels(ras, const_cast<unsigned char*>(page.Row(y)),
                                       static_cast<unsigned>(page.RowBytes())) == page.RowBytes();
    }
    // Closing the raster stream does not close the descriptor it was opened on, so close(fd)
    // follows separately, and in this order.
    if (ras != nullptr) cupsRasterClose(ras);
    close(fd);
    if (!ok) error = path + ": cannot write the raster";
    return ok;
}

bool WritePngWithDpi(const std::string& path, const vxhost::Image& image, int dpi, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = path + ": cannot create";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // The null test comes first so that png_jmpbuf is not applied to a null pointer. Later libpng
    // errors jump back to this line and take the cleanup branch; `f`, `png` and `info` are not
    // changed after setjmp, so their values are still valid there.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        error = path + ": cannot write the PNG";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG records resolution in pixels per metre, rounded here to the nearest whole number: 600
    // dpi gives 23622 and 72 dpi gives 2835.
    const auto perMetre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
    png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, image.Row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

bool WriteJpeg(const std::string& path, const vxhost::Image& image, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = path + ": cannot create";
        return false;
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    // The error handler must be in place before jpeg_create_compress, which already reports
    // through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = image.channels;
    // The input colour space has to be set before jpeg_set_defaults, which derives the file's
    // colour space and components from it; quality comes after, as it adjusts those defaults.
    info.in_color_space = image.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    // The library advances next_scanline with each row written, so it both selects the row and
    // ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.Row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes out the remaining data and the end marker, so it must come before the file is closed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
    return true;
}

// The rectangle may reach beyond the page; pixels out there keep what the new image started with.
// With x = -2 and width 5, columns 0 and 1 are skipped and column 2 receives the page's column 0.
vxhost::Image Crop(const vxhost::Image& page, int x, int y, int width, int height) {
    vxhost::Image out(width, height, page.channels);
    const auto c = static_cast<size_t>(page.channels);
    for (int row = 0; row < height; ++row) {
        const int sy = y + row;
        if (sy < 0 || sy >= page.height) continue;
        for (int col = 0; col < width; ++col) {
            const int sx = x + col;
            if (sx < 0 || sx >= page.width) continue;
            std::memcpy(out.Row(row) + static_cast<size_t>(col) * c, page.Row(sy) + static_cast<size_t>(sx) * c, c);
        }
    }
    return out;
}

RunResult VxhostPrint(const std::string& picture, const std::string& out, const std::string& workDir,
                      const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {VXHOST_BIN, "print", picture, "-o", out, "-w", workDir, "-t", VX_TABLE_DIR};
    // The caller's options follow the fixed ones, for example -p A5 to choose the paper.
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProgram(argv, 300000);
}

// Checks from coarse to fine: framing, number of commands, each command in order, then the output
// bytes. `why` describes the first difference and is left alone when the streams match.
bool SamePrint(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, std::string& why) {
    const vxhost::FramedStream fa = vxhost::FrameStream(a), fb = vxhost::FrameStream(b);
    if (!fa.ok() || !fb.ok()) {
        why = "a stream does not frame: " + fa.error + " / " + fb.error;
        return false;
    }
    if (fa.commands.size() != fb.commands.size()) {
        why = std::to_string(fa.commands.size()) + " commands against " + std::to_string(fb.commands.size());
        return false;
    }
    for (size_t i = 0; i < fa.commands.size(); ++i) {
        const vxhost::FramedCommand &x = fa.commands[i], &y = fb.commands[i];
        // For ESC [ K only the parameters may differ; the command must still stand at the same
        // position in both streams.
        if (x.name != y.name || (x.name != "ESC [ K" && x.params != y.params)) {
            why = "command " + std::to_string(i) + ": " + x.name + " " + x.params + " against " + y.name + " " +
                  y.params;
            return false;
        }
    }
    if (fa.output != fb.output) {
        why = "the output library's bytes differ";
        return false;
    }
    return true;
}

// Opens a connection for each query, with 10 seconds to connect, and leaves none open between
// polls.
int JobState(int port, const std::string& printer, int jobId) {
    http_t* http = httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (http == nullptr) return 0;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string resource = "/ipp/print/" + printer;
    const std::string uri = "ipp://localhost:" + std::to_string(port) + resource;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "test");
    // cupsDoRequest frees the request itself, so only the response is deleted below.
    ipp_t* response = cupsDoRequest(http, request, resource.c_str());
    int state = 0;
    // A missing response or attribute yields null here, and the state stays 0.
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) state = ippGetInteger(a, 0);
    ippDelete(response);
    httpClose(http);
    return state;
}

int WaitForJobEnd(int port, const std::string& printer, int jobId, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int state = 0;
    while (Clock::now() < deadline) {
        state = JobState(port, printer, jobId);
        // IPP numbers the final states highest: canceled 7, aborted 8, completed 9. Pending, held,
        // processing and stopped are 3 to 6, and the 0 of a failed query also keeps the loop
        // going.
        if (state >= IPP_JSTATE_CANCELED) return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // After a timeout this may be an unfinished state, such as 5 for processing, so callers
    // compare with the state they expect.
    return state;
}

// Returns -1 when no connection is made or the server does not ask for the document; otherwise an
// IPP status. `atPause` runs on the calling thread while the request is still open.
int StreamPrintJob(int port, const std::string& printer, const std::string& jobName,
                   const std::vector<uint8_t>& raster, size_t pauseAt, const std::function<void()>& atPause) {
    http_t* http = httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (http == nullptr) return -1;
    const std::string resource = "/ipp/print/" + printer;
    const std::string uri = "ipp://localhost:" + std::to_string(port) + resource;
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    // ippNewRequest has already added charset and language, which IPP wants first, and the printer
    // URI next.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "test");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
    int status = -1;
    // The variable length sends the document in chunks, so no total size is announced before the
    // pause. HTTP_STATUS_CONTINUE means the server is ready for the data.
    if (cupsSendRequest(http, request, resource.c_str(), CUPS_LENGTH_VARIABLE) == HTTP_STATUS_CONTINUE) {
        // A `pauseAt` beyond the end is cut to the size, so the whole document goes out before the
        // pause.
        const size_t first = std::min(pauseAt, raster.size());
        bool ok = cupsWriteRequestData(http, reinterpret_cast<const char*>(raster.data()), first) ==
                  HTTP_STATUS_CONTINUE;
        if (ok && atPause) atPause();
        constexpr size_t kChunk = 65536;
        // Sends the rest in pieces of 64 KiB: 150000 bytes go as 65536, 65536 and 18928. The loop
        // ends at the first piece the server does not accept.
        for (size_t at = first; ok && at < raster.size(); at += kChunk)
            ok = cupsWriteRequestData(http, reinterpret_cast<const char*>(raster.data() + at),
                                      std::min(kChunk, raster.size() - at)) == HTTP_STATUS_CONTINUE;
        // The response is fetched even after a failed write, because the server may have answered
        // before reading the whole document.
        ipp_t* response = cupsGetResponse(http, resource.c_str());
        status = response != nullptr ? static_cast<int>(ippGetStatusCode(response)) : static_cast<int>(cupsLastError());
        ippDelete(response);
    }
    // Unlike cupsDoRequest, cupsSendRequest leaves the request with the caller, so it is freed
    // here whether or not it was sent.
    ippDelete(request);
    httpClose(http);
    return status;
}

}  // namespace vxprinter_test
