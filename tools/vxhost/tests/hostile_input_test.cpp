// The vxhost command on hostile and unusual files: FIFOs, a huge list file,
// streams whose page format or raster skips claim more than any page, PNG
// files whose chunks or header claim more than they hold, PNM samples above
// their maximum, and outputs that are devices, FIFOs, standard output or
// symlinks. Each job runs as a child process with a time limit (a hang
// fails); a refused job runs, outside sanitizer builds, with a limit on its
// address space too, so that a small file making a large allocation fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sanitized_build.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vxhost::kSanitized;

// The address space a job of these sizes needs is far below this; the faults
// this guards against took 200 MB to 21 GB.
constexpr rlim_t kAddressSpaceLimit = rlim_t{160} << 20;
constexpr auto kTimeLimit = std::chrono::seconds(30);

struct Outcome {
    int code = -1;  // exit code; -1 killed by a signal, -2 killed for passing the time limit
    std::string out, err;
};

std::string Slurp(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void Spit(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The stream with the 14 digits of each "SetTime=" left out.
std::string WithoutClock(std::string stream) {
    static constexpr std::string_view kTag = "SetTime=";
    constexpr size_t kDigits = 14;
    for (size_t at = stream.find(kTag); at != std::string::npos; at = stream.find(kTag, at + kTag.size())) {
        const size_t from = at + kTag.size();
        if (stream.size() - from < kDigits) break;
        const bool digits = std::all_of(stream.begin() + static_cast<ptrdiff_t>(from),
                                        stream.begin() + static_cast<ptrdiff_t>(from + kDigits),
                                        [](char c) { return c >= '0' && c <= '9'; });
        if (digits) stream.erase(from, kDigits);
    }
    return stream;
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vxhost_hostile_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The default work directory lies inside the test's directory too.
        fs::create_directories(dir_ / "home");
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path P(const std::string& name) const { return dir_ / name; }

    // Runs vxhost with `args` in the test's directory; `limited`: within
    // kAddressSpaceLimit (a job refused early needs far less).
    Outcome Vx(const std::vector<std::string>& args, bool limited = false) const {
        std::vector<std::string> argv = {VXHOST_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const std::string home = "HOME=" + P("home").string(), cache = "XDG_CACHE_HOME=" + P("home/cache").string();
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0) env.emplace_back(*e);
        env.push_back(home);
        env.push_back(cache);
        std::vector<char*> cenv;
        for (std::string& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        const std::string outPath = P("stdout").string(), errPath = P("stderr").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
            if (limited && !kSanitized) {
                const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            ::execve(cargv[0], cargv.data(), cenv.data());
            ::_exit(127);
        }
        Outcome r;
        if (pid < 0) return r;
        const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                r.code = -2;
                r.err = Slurp(errPath);
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Slurp(outPath);
        r.err = Slurp(errPath);
        return r;
    }

    // The test's directory, less the runner's own files and the work directories.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (n != "stdout" && n != "stderr" && n != "home" && n != "work") names.insert(n);
        }
        return names;
    }

    // A picture with ink at its top and bottom and none between, so that its
    // page holds a raster skip.
    void WritePicture(const std::string& name) const {
        std::string ppm = "P6 64 64 255\n";
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool ink = y < 4 || y >= 60;
                ppm += ink ? std::string{static_cast<char>(x * 7), 100, 50} : std::string(3, '\xff');
            }
        Spit(P(name), ppm);
    }
    std::string Print(const std::string& picture, const std::string& out) const {
        const Outcome r = Vx({"print", picture, "-p", "90x120", "-w", P("work").string(), "-o", out});
        EXPECT_EQ(r.code, 0) << r.err;
        return r.out;
    }

    fs::path dir_;
};

std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG chunk: length, type, data and CRC.
std::string PngChunk(const std::string& type, const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : type + data) {
        crc ^= static_cast<uint8_t>(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(~crc);
}

std::string PngHeader(uint32_t w, uint32_t h, int colourType) {
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           PngChunk("IHDR", Be32(w) + Be32(h) + std::string{8, static_cast<char>(colourType), 0, 0, 0});
}

struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* message;  // in standard error
};

TEST_F(Hostile, InputsThatClaimMoreThanTheyHoldAreRefusedWithAMessage) {
    WritePicture("pic.ppm");
    Print("pic.ppm", "gap.prn");
    const std::string stream = Slurp(P("gap.prn"));
    // The stream's page format (ESC ( p, 46 bytes) and its raster skip (ESC ( e 02 00).
    const size_t format = stream.find("\x1b(p\x2e\x00", 0, 5), skip = stream.find("\x1b(e\x02\x00", 0, 5);
    ASSERT_NE(format, std::string::npos);
    ASSERT_NE(skip, std::string::npos);
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string s = stream;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    Spit(P("wide.prn"), patched(format + 5 + 22, std::string("\x7f\xff\xff\xf0", 4)));
    Spit(P("long.prn"), patched(format + 5 + 26, std::string("\x7f\xff\xff\xf0", 4)));
    Spit(P("skip.prn"), patched(skip + 5, std::string("\x7f\x03", 2)));
    // 44 bytes: a header and a text chunk that claims 2 GB.
    Spit(P("text.png"), PngHeader(4, 4, 0) + std::string("\x7f\xff\xff\xf0tEXt", 8));
    // 65 bytes: a header claiming 65535 x 1024 RGB pixels, and no picture data.
    Spit(P("header.png"), PngHeader(65535, 1024, 2) +
                              PngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + PngChunk("IEND", ""));
    ASSERT_EQ(fs::file_size(P("text.png")), 41u);
    Spit(P("maxval.pgm"), "P5 4 3 1\n" + std::string(12, '\xff'));
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);

    const std::string work = P("work").string();
    const Case cases[] = {
        {"FIFO as a picture", {"print", "fifo", "-w", work, "-o", "x.prn"}, 1, "fifo: is a FIFO, not a regular file"},
        {"FIFO as a stream", {"decode", "fifo"}, 1, "fifo: is a FIFO, not a regular file"},
        {"page format of 2^31 dots across", {"decode", "-q", "wide.prn", "--png", "x.png"}, 1,
         "larger than the largest paper the printer takes"},
        {"page format of 2^31 dots down", {"decode", "-q", "long.prn", "--png", "x.png"}, 1,
         "larger than the largest paper the printer takes"},
        {"raster skip of 0x7F03 bands", {"decode", "-q", "skip.prn", "--png", "x.png"}, 1,
         "a raster skip beyond the page"},
        {"PNG text chunk of 2 GB", {"print", "text.png", "-w", work, "-o", "x.prn"}, 1, "text.png: not a readable PNG file"},
        {"header-only PNG of 65535 x 1024", {"print", "header.png", "-w", work, "-o", "x.prn"}, 1,
         "a file of 65 bytes cannot hold a picture of 65535 x 1024"},
        {"PGM sample above maxval", {"print", "maxval.pgm", "-w", work, "-o", "x.prn"}, 1,
         "sample 255 at byte 9 is above the maximum value 1"},
    };
    const std::set<std::string> before = Files();
    for (const Case& c : cases) {
        const Outcome r = Vx(c.args, true);
        EXPECT_NE(r.code, -2) << c.what << ": hangs";
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // A refused job writes nothing: no output, no temporary file beside it.
        EXPECT_EQ(Files(), before) << c.what;
    }
}

TEST_F(Hostile, HugeListFileIsReadOnlyAsFarAsItsLinesCanReach) {
    // 4 GiB, sparse: one line the list format holds, then zeros.
    fs::create_directories(P("work"));
    const fs::path list = P("work") / "VXCAL001.ini";
    Spit(list, "1,1,2,34952,pqt_1161.tbl\r\n");
    fs::resize_file(list, uint64_t{4} << 30);
    const Outcome r = Vx({"calibrate", "-a", "C=3", "-w", P("work").string()}, true);
    EXPECT_NE(r.code, -2) << "hangs";
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("CAL_OK"), std::string::npos) << r.out;
}

TEST_F(Hostile, PnmNumbersWithLeadingZerosReadAsWritten) {
    Spit(P("plain.pgm"), "P5 4 3 255\n" + std::string(12, '\x40'));
    Spit(P("zeros.pgm"), "P5 0000000004 0003 00255\n" + std::string(12, '\x40'));
    Print("plain.pgm", "plain.prn");
    Print("zeros.pgm", "zeros.prn");
    EXPECT_EQ(WithoutClock(Slurp(P("zeros.prn"))), WithoutClock(Slurp(P("plain.prn"))));
}

TEST_F(Hostile, OutputsAreWrittenLikeTheUsualToolsWriteThem) {
    WritePicture("pic.ppm");
    Print("pic.ppm", "ref.prn");
    const std::string want = WithoutClock(Slurp(P("ref.prn")));
    ASSERT_FALSE(want.empty());
    const std::string work = P("work").string();

    // Standard output: the stream there, the report on standard error.
    Outcome r = Vx({"print", "pic.ppm", "-p", "90x120", "-w", work, "-o", "-"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(WithoutClock(r.out), want);
    EXPECT_NE(r.err.find("1 page"), std::string::npos) << r.err;

    // A device is written into, never replaced. As root the test makes a
    // null device of its own, so that a fault cannot replace the system's;
    // other users cannot replace /dev/null, and write into it.
    std::string device = "/dev/null";
    if (::geteuid() == 0) {
        device = P("null").string();
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    }
    r = Vx({"print", "pic.ppm", "-p", "90x120", "-w", work, "-o", device});
    EXPECT_EQ(r.code, 0) << r.err;
    struct stat st{};
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A FIFO: a reader gets the stream.
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = Slurp(P("pipe")); });
    r = Vx({"print", "pic.ppm", "-p", "90x120", "-w", work, "-o", "pipe"});
    reader.join();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(WithoutClock(received), want);
    ASSERT_EQ(::lstat(P("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A symlink stays a symlink; its target is replaced, keeping its permissions.
    fs::create_directories(P("elsewhere"));
    Spit(P("elsewhere/target.prn"), "old");
    fs::permissions(P("elsewhere/target.prn"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("elsewhere/target.prn", P("link.prn"));
    r = Vx({"print", "pic.ppm", "-p", "90x120", "-w", work, "-o", "link.prn"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(P("link.prn")));
    EXPECT_EQ(WithoutClock(Slurp(P("elsewhere/target.prn"))), want);
    EXPECT_EQ(fs::status(P("elsewhere/target.prn")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(P("elsewhere")), fs::directory_iterator()), 1) << "temporary left";

    // A directory is refused.
    fs::create_directories(P("dir.prn"));
    r = Vx({"print", "pic.ppm", "-p", "90x120", "-w", work, "-o", "dir.prn"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("dir.prn: is a directory"), std::string::npos) << r.err;
}

}  // namespace
