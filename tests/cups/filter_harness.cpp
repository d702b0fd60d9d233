/*
 * Runs filter programs as child processes with their streams in files, makes the PPD and PDF
 * inputs they need, and judges the streams they produce. A test takes a TempDir, writes its inputs
 * there and calls RunProgram, which starts the child through SpawnProgram and hands back its exit
 * code and messages. CapturePlanes then runs the filter's code inside the test's process on the
 * same raster, and StreamMatches compares the planes it captured with those decoded from the
 * child's stream.
 */
#include "filter_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "filter_args.h"
#include "filter_job.h"
#include "page_fields.h"
#include "stream_decode.h"

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace filter_test {

// A TMPDIR that is not an absolute path is passed over for /tmp. mkdtemp writes the chosen name
// over the X's, hence the writable, null-terminated copy. On failure path_ stays empty, which
// callers have to check.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/vxfilter-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// The child gets this process's environment with the entries of env put over it. argv[0] must be a
// path, since posix_spawn does not search PATH. Returns the child's pid, which the caller must
// wait for, or -1 if it could not be started.
pid_t SpawnProgram(const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions,
                   const std::vector<std::string>& env) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // The "=" is part of the comparison, so "PATHX=1" in env does not displace an inherited
        // "PATH=...".
        const bool replaced = std::any_of(env.begin(), env.end(),
                                          [&](const std::string& x) { return x.compare(0, name.size() + 1, name + "=") == 0; });
        if (!replaced) envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    // These arrays point into the strings of argv and envStrings, so they are filled after
    // envStrings has its last entry; a later insertion could move the strings.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv.at(0).c_str(), &actions, nullptr, args.data(), envp.data()) == 0 ? pid : -1;
}

// Waits for the program to end. If it cannot be started or is ended by a signal, exitCode keeps
// the value RunResult starts with. Messages go through a file beside the output, so a child that
// writes a lot cannot block on a full pipe.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input, const std::string& output,
              const std::vector<std::string>& env) {
    RunResult result;
    const std::string errorFile = output + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = SpawnProgram(argv, actions, env);
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
    const std::vector<uint8_t> err = ReadBytes(errorFile);
    result.errors.assign(err.begin(), err.end());
    ::unlink(errorFile.c_str());
    return result;
}

// The old file is removed first because copy_file without an overwrite option fails when the
// target exists. The mode is set afterwards so that the copy is executable whatever the source's
// mode was.
bool InstallProgram(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::remove(to, ec);
    if (!std::filesystem::copy_file(from, to, ec) || ec) return false;
    return ::chmod(to.c_str(), 0755) == 0;
}

// A file that cannot be opened reads as empty, the same as an empty file.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the build's PPD and adds the attribute that tells the filter its work directory. The path
// stands between double quotes, so it must not contain one.
void WriteTestPpd(const std::string& path, const std::string& workDir) {
    std::ifstream in(VX_BUILD_PPD_FILE);
    std::stringstream text;
    text << in.rdbuf();
    std::ofstream out(path);
    out << text.str() << "*" << rastertovx::kWorkDirectoryAttribute << ": \"" << workDir << "\"\n";
}

// Builds the file in memory, because the cross-reference table needs the byte offset of every
// object. The object at index i has the number i + 1: 1 is the catalogue, 2 the page tree, then a
// page and its content in turn.
void WritePdf(const std::string& path, double w, double h, int pages) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        // Moves some of the patches 9 points to the right for each further page, so that pages
        // swapped or repeated do not compare equal.
        const double shift = 9.0 * p;
        char content[2048];
        std::snprintf(content, sizeof content,
                      "1 0 0 rg 0 0 %.2f %.2f re f\n"                    // red patch at the bottom left corner
                      "0 0 1 rg %.2f %.2f 60 50 re f\n"                  // blue patch at the top right corner
                      "0 1 0 rg %.2f %.2f 80 70 re f\n"                  // green patch in the middle
                      "0 g %.2f 100 120 6 re f\n"                        // black bar
                      "0.25 g 40 200 30 30 re f 0.5 g 70 200 30 30 re f 0.75 g 100 200 30 30 re f\n"
                      "0 0.6 0.9 RG 0.3 w 20 300 m %.2f 320 l S\n"       // thin cyan line
                      "0.9 0.1 0.6 rg %.2f %.2f 25 25 re f\n",           // magenta square
                      70.0 + shift, 60.0, w - 60, h - 50, w / 2 - 40 + shift, h / 2 - 35, 30 + shift, w - 20,
                      w / 3, h * 0.7);
        const std::string stream = content;
        // The page is pushed next and its content after it. For the first page two objects exist,
        // so the page is number 3 and the content 4; the second page gets 5 and 6.
        const size_t contentId = objects.size() + 2;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                          std::to_string(h) + "] /Contents " + std::to_string(contentId) + " 0 R /Resources << >> >>");
        kids += std::to_string(objects.size()) + " 0 R ";
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    }
    // The page tree was left empty above, since its list of kids is known only after the loop.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // The count includes the free entry 0: one page makes 4 objects and a table of 5.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        // An entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter, a
        // space and the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << out;
}

// The stream goes to a temporary file that is thrown away; what counts is capture, filled by
// RunFilter. The filter's messages are appended to error on success too, so judge the run by the
// returned value and not by whether error is empty.
bool CapturePlanes(const std::string& rasterPath, const std::string& workDir,
                   std::vector<vxhost::PageCapture>& capture, std::string& error, const std::string& options) {
    const int fd = ::open(rasterPath.c_str(), O_RDONLY);
    if (fd < 0) {
        error = rasterPath + ": cannot open";
        return false;
    }
    std::FILE* sink = std::tmpfile();
    std::FILE* messagesFile = std::tmpfile();
    rastertovx::FilterPaths paths;
    paths.tableDir = VX_TABLE_DIR;
    paths.workDir = workDir;
    const rastertovx::FilterMessages messages(messagesFile);
    rastertovx::FilterRequest request;
    request.options = rastertovx::ParseOptions(options);
    const int rc = rastertovx::RunFilter(fd, sink, paths, messages, &capture, request);
    ::close(fd);
    // The file was just written through the same handle, so it has to be repositioned before it
    // can be read.
    std::rewind(messagesFile);
    char line[1024];
    while (std::fgets(line, sizeof line, messagesFile) != nullptr) error += line;
    std::fclose(messagesFile);
    std::fclose(sink);
    return rc == 0;
}

::testing::AssertionResult StreamMatches(const std::vector<uint8_t>& stream,
                                         const std::vector<vxhost::PageCapture>& capture) {
    const vxhost::DecodedStream d = vxhost::DecodeHostStream(stream);
    if (!d.ok()) return ::testing::AssertionFailure() << "offset " << d.ErrorOffset() << ": " << d.ErrorText();
    if (d.result.pages.size() != capture.size())
        return ::testing::AssertionFailure() << d.result.pages.size() << " pages decoded, " << capture.size()
                                             << " printed";
    for (size_t page = 0; page < capture.size(); ++page) {
        // The decoder is given the width that was sent, so that its rows can be compared byte for
        // byte with the captured ones.
        const vxhost::PageRaster back = d.Raster(page, capture[page].sent.widthPixels);
        long inkRows = 0;
        for (size_t pl = 0; pl < vxhost::kPlaneCount; ++pl) {
            const vxhost::PlaneRaster& sent = capture[page].sent.planes[pl];
            const vxhost::PlaneRaster& got = back.planes[pl];
            if (got.bytesPerLine != sent.bytesPerLine)
                return ::testing::AssertionFailure() << "plane " << pl << ": " << got.bytesPerLine << " bytes a row, "
                                                     << sent.bytesPerLine << " sent";
            for (int y = 0; y < sent.lines; ++y) {
                const uint8_t* s = sent.Line(y);
                const bool ink = std::any_of(s, s + sent.bytesPerLine, [](uint8_t b) { return b != 0; });
                inkRows += ink;
                // The decoded page may end early if the rows it lacks are blank: with 100 rows
                // sent and 90 decoded, rows 90 to 99 must hold only zeros.
                const bool same = y < got.lines ? std::equal(s, s + sent.bytesPerLine, got.Line(y)) : !ink;
                if (!same)
                    return ::testing::AssertionFailure() << "page " << page << " plane "
                                                         << vxhost::kPlaneLetters[pl] << " row " << y << " differs";
            }
        }
        // Without this, a blank page would match a blank capture and the test would pass with
        // nothing printed.
        if (inkRows == 0) return ::testing::AssertionFailure() << "page " << page << " holds no ink";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EndsAsAJob(const std::vector<uint8_t>& stream, size_t pages) {
    const vxhost::DecodedStream d = vxhost::DecodeHostStream(stream);
    if (!d.ok()) return ::testing::AssertionFailure() << "offset " << d.ErrorOffset() << ": " << d.ErrorText();
    if (d.result.pages.size() != pages)
        return ::testing::AssertionFailure() << d.result.pages.size() << " pages decoded, " << pages << " expected";
    const auto& c = d.framed.commands;
    const char* tail[] = {"end of raster", "raster graphics mode", "reset"};
    // This must come before the loop: the sizes are unsigned, and c.size() - 3 would wrap round
    // for fewer than three commands. With 10 commands the loop looks at 7, 8 and 9.
    if (c.size() < 3) return ::testing::AssertionFailure() << "only " << c.size() << " commands";
    for (size_t i = 0; i < 3; ++i) {
        const std::string& name = c[c.size() - 3 + i].name;
        if (name.rfind(tail[i], 0) != 0)
            return ::testing::AssertionFailure() << "command " << c.size() - 3 + i << " is " << name << ", not "
                                                 << tail[i];
    }
    return ::testing::AssertionSuccess();
}

// The prefix must stand at the start of the line. Lines come back whole, prefix included, without
// their newline.
std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

}  // namespace filter_test
