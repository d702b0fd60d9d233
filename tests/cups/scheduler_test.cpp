// The filter and the PPD under a real scheduler: a cupsd of the test's own
// on a loopback port, with its configuration, spool and logs in a temporary
// directory and a private program directory (the system's filters and
// backends, and this build's filter), a queue made from the build's PPD on a
// socket device that the test serves, and jobs submitted with the printing
// system's own commands. Each job's state is read back and the stream the
// device received is decoded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "filter_harness.h"
#include "image.h"
#include "print_settings.h"
#include "stream_decode.h"
#include "test_chart.h"

using namespace filter_test;

namespace {

constexpr char kCupsd[] = "/usr/sbin/cupsd";
constexpr char kSystemServerBin[] = "/usr/lib/cups";
// The user the scheduler runs filters as when it runs as root.
constexpr char kFilterUser[] = "lp";

std::string Tool(const char* name) {
    for (const char* dir : {"/usr/bin/", "/usr/sbin/"}) {
        const std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// A loopback TCP port nobody listens on now.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

// The printer: a loopback listener that keeps what each connection sends.
class Device {
public:
    bool Start() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    void Stop() {
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }
    int Port() const { return port_; }
    // Every byte received since the last call, once no connection is open.
    std::vector<uint8_t> Take() {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (open_ == 0) {
                    std::vector<uint8_t> out;
                    out.swap(bytes_);
                    return out;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }
    size_t Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_.size();
    }

private:
    void Serve() {
        for (;;) {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++open_;
            }
            uint8_t buffer[65536];
            ssize_t n;
            while ((n = ::recv(c, buffer, sizeof buffer, 0)) > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                bytes_.insert(bytes_.end(), buffer, buffer + n);
            }
            ::close(c);
            std::lock_guard<std::mutex> lock(mutex_);
            --open_;
        }
    }
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<uint8_t> bytes_;
    int open_ = 0;
};

struct JobState {
    std::string state;    // the IPP job-state keyword
    std::string message;  // job-printer-state-message
};

class Scheduler : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::access(kCupsd, X_OK) != 0 || Tool("lp").empty() || Tool("lpadmin").empty() || Tool("ipptool").empty()) {
            skip_ = "cupsd, lp, lpadmin or ipptool is not installed";
            return;
        }
        dir_ = new TempDir();
        const std::string d = dir_->Path();
        ::chmod(d.c_str(), 0755);  // the filter's user reaches its work directory and the build's files
        for (const char* sub : {"bin", "bin/filter", "bin/backend", "conf", "spool", "spool/tmp", "cache", "run", "log", "work"})
            ::mkdir((d + "/" + sub).c_str(), 0755);
        // The system's filters and backends, and this build's filter: the system install is not touched.
        for (const char* sub : {"filter", "backend"}) {
            const std::string from = std::string(kSystemServerBin) + "/" + sub;
            if (DIR* dir = ::opendir(from.c_str())) {
                while (dirent* e = ::readdir(dir))
                    if (e->d_name[0] != '.')
                        ::symlink((from + "/" + e->d_name).c_str(), (d + "/bin/" + sub + "/" + e->d_name).c_str());
                ::closedir(dir);
            }
        }
        for (const char* sub : {"cgi-bin", "daemon", "driver", "monitor", "notifier"})
            ::symlink((std::string(kSystemServerBin) + "/" + sub).c_str(), (d + "/bin/" + sub).c_str());
        if (!InstallProgram(RASTERTOVX, d + "/bin/filter/rastertovx")) {
            skip_ = "the build's filter cannot be copied into the scheduler's directory";
            return;
        }

        // As root the scheduler runs its filters as another user, who must own the work directory.
        std::string user;
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam(kFilterUser);
            if (pw == nullptr) {
                skip_ = "no user 'lp' to run the filters as";
                return;
            }
            if (!RunsAs(*pw)) {
                skip_ = "the filters' user 'lp' cannot run this build's filter or read its table file";
                return;
            }
            if (::chown((d + "/work").c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                skip_ = "cannot give the work directory to the filters' user";
                return;
            }
            user = std::string("User ") + kFilterUser + "\nGroup " + kFilterUser + "\n";
        }
        ::chmod((d + "/work").c_str(), 0700);

        port_ = FreePort();
        host_ = "127.0.0.1:" + std::to_string(port_);
        WriteFile(d + "/conf/cupsd.conf",
                  "Listen " + host_ +
                      "\nServerName 127.0.0.1\nLogLevel debug\nBrowsing No\nWebInterface No\n"
                      "DefaultAuthType None\nJobKillDelay 60\nMaxJobTime 0\n"
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n");
        WriteFile(d + "/conf/cups-files.conf",
                  "ServerRoot " + d + "/conf\nServerBin " + d + "/bin\nRequestRoot " + d + "/spool\nTempDir " + d +
                      "/spool/tmp\nCacheDir " + d + "/cache\nStateDir " + d + "/run\nErrorLog " + d +
                      "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                      "/log/page_log\nSandboxing Relaxed\n" + user);
        const std::string conf = d + "/conf/cupsd.conf", files = d + "/conf/cups-files.conf";
        const char* argv[] = {kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execv(kCupsd, const_cast<char* const*>(argv));
            ::_exit(127);
        }
        cupsd_ = pid;
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            up = Run({Tool("lpstat"), "-h", host_, "-r"}).find("is running") != std::string::npos;
        }
        if (!up) {
            failure_ = "the scheduler did not start: " + Log();
            return;
        }
        device_ = new Device();
        if (!device_->Start()) {
            failure_ = "cannot listen for the device";
            return;
        }
        const std::string ppd = d + "/vx.ppd";
        WriteTestPpd(ppd, d + "/work");
        Run({Tool("lpadmin"), "-h", host_, "-p", "vx", "-E", "-v",
             "socket://127.0.0.1:" + std::to_string(device_->Port()), "-P", ppd});
        if (Run({Tool("lpstat"), "-h", host_, "-p", "vx"}).find("printer vx") == std::string::npos)
            failure_ = "the queue was not made: " + Log();
    }

    // Whether the user the scheduler runs filters as can start this build's
    // filter (its libraries included) and read the table file directory.
    static bool RunsAs(const passwd& pw) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(pw.pw_gid) != 0 || ::setuid(pw.pw_uid) != 0) ::_exit(120);
            if (::access(VX_TABLE_DIR, R_OK | X_OK) != 0) ::_exit(121);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const char* argv[] = {RASTERTOVX, nullptr};
            ::execv(RASTERTOVX, const_cast<char* const*>(argv));
            ::_exit(127);
        }
        int status = 0;
        // The filter without its arguments answers its usage with 1; a loader that cannot read it, 127.
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 1;
    }

    static void TearDownTestSuite() {
        if (cupsd_ > 0) {
            ::kill(cupsd_, SIGTERM);
            int status = 0;
            ::waitpid(cupsd_, &status, 0);
            cupsd_ = -1;
        }
        if (device_ != nullptr) {
            device_->Stop();
            delete device_;
            device_ = nullptr;
        }
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_TRUE(failure_.empty()) << failure_;
    }

    // Runs a program and answers what it wrote to standard output and error.
    static std::string Run(const std::vector<std::string>& argv) {
        const std::string out = dir_->File("run.out");
        const RunResult r = RunProgram(argv, "", out);
        const std::vector<uint8_t> bytes = ReadBytes(out);
        return std::string(bytes.begin(), bytes.end()) + r.errors;
    }

    static std::string Log() {
        const std::vector<uint8_t> bytes = ReadBytes(dir_->File("log/error_log"));
        const std::string text(bytes.begin(), bytes.end());
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

    // Submits a file with options; answers the job number (0 on failure).
    static int Submit(const std::string& file, const std::vector<std::string>& options) {
        std::vector<std::string> argv = {Tool("lp"), "-h", host_, "-d", "vx"};
        for (const std::string& o : options) {
            argv.push_back("-o");
            argv.push_back(o);
        }
        argv.push_back(file);
        const std::string said = Run(argv);
        const size_t at = said.find("request id is vx-");
        return at == std::string::npos ? 0 : std::atoi(said.c_str() + at + 17);
    }

    static JobState State(int job) {
        const std::string said = Run({Tool("ipptool"), "-tv", "ipp://" + host_ + "/jobs/" + std::to_string(job),
                                      "/usr/share/cups/ipptool/get-job-attributes.test"});
        JobState s;
        auto value = [&](const std::string& name) {
            const size_t at = said.find(name + " (");
            if (at == std::string::npos) return std::string();
            const size_t eq = said.find("= ", at);
            return said.substr(eq + 2, said.find('\n', eq) - eq - 2);
        };
        s.state = value("job-state");
        s.message = value("job-printer-state-message");
        return s;
    }

    static bool Finished(const std::string& state) {
        return state == "completed" || state == "aborted" || state == "canceled" || state == "processing-stopped";
    }

    // Waits for the job to end; answers its last state.
    static JobState Await(int job) {
        JobState s;
        for (int i = 0; i < 1200; ++i) {
            s = State(job);
            if (Finished(s.state)) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return s;
    }

    // Whether the printer is (or within a minute becomes) idle: the filters
    // of a cancelled job may still be ending.
    static bool PrinterIdle() {
        for (int i = 0; i < 240; ++i) {
            if (Run({Tool("lpstat"), "-h", host_, "-p", "vx"}).find("is idle") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }

    // A job from submission to the stream the device got.
    struct Printed {
        JobState state;
        std::vector<uint8_t> stream;
        vxhost::DecodedStream decoded;
    };
    static Printed Print(const std::string& file, const std::vector<std::string>& options) {
        Printed p;
        const int job = Submit(file, options);
        EXPECT_GT(job, 0) << Log();
        if (job == 0) return p;
        p.state = Await(job);
        p.stream = device_->Take();
        p.decoded = vxhost::DecodeHostStream(p.stream);
        return p;
    }

    static std::string Pdf(const std::string& name, double w, double h, int pages) {
        const std::string path = dir_->File(name);
        WritePdf(path, w, h, pages);
        return path;
    }

    static inline TempDir* dir_ = nullptr;
    static inline Device* device_ = nullptr;
    static inline pid_t cupsd_ = -1;
    static inline int port_ = 0;
    static inline std::string host_, skip_, failure_;
};

constexpr double kA5Width = 419.53, kA5Height = 595.28;

}  // namespace

// The queue offers what the PPD says, in the terms of IPP clients.
TEST_F(Scheduler, OffersQualitiesResolutionsAndInks) {
    // The inks come from the filter's first job; print one.
    const Printed p = Print(Pdf("one.pdf", kA5Width, kA5Height, 1), {"PageSize=A5", "print-quality=3"});
    EXPECT_EQ(p.state.state, "completed");
    const std::string said = Run({Tool("ipptool"), "-tv", "ipp://" + host_ + "/printers/vx",
                                  "/usr/share/cups/ipptool/get-printer-attributes.test"});
    EXPECT_NE(said.find("[PASS]"), std::string::npos) << said;
    for (const char* line : {"print-quality-supported (1setOf enum) = draft,normal,high",
                             "printer-resolution-supported (1setOf resolution) = 600dpi,300dpi",
                             "marker-names (1setOf nameWithoutLanguage) = Black,Yellow,Magenta,Cyan",
                             "marker-types (1setOf keyword) = ink-cartridge,ink-cartridge,ink-cartridge,ink-cartridge"})
        EXPECT_NE(said.find(line), std::string::npos) << line;
    EXPECT_NE(said.find("media-type-supported (1setOf keyword) = stationery,stationery-coated"), std::string::npos);
}

// The printing system's qualities and resolutions reach the print: Draft
// and 300 dpi print at the 300-dpi quality, High at 600 dpi; a multi-page
// document, an image and a text all print whole.
TEST_F(Scheduler, PrintsDocumentsWithTheQualityAsked) {
    std::string error;
    vxhost::Image chart = vxhost::DrawTestChart(300, 424);
    const std::string png = dir_->File("chart.png");
    ASSERT_TRUE(vxhost::WritePng(png, chart, error)) << error;
    const std::string text = dir_->File("note.txt");
    WriteFile(text, "A line of text.\nAnother line.\n");
    const struct {
        const char* what;
        std::string file;
        std::vector<std::string> options;
        size_t pages;
        int dpi;
    } cases[] = {
        {"three pages, draft", Pdf("three.pdf", kA5Width, kA5Height, 3), {"PageSize=A5", "print-quality=3"}, 3, 300},
        {"high", Pdf("high.pdf", kA5Width, kA5Height, 1), {"PageSize=A5", "print-quality=5"}, 1, 600},
        {"an image at 300 dpi", png, {"PageSize=A5", "printer-resolution=300dpi"}, 1, 300},
        {"a text, draft", text, {"PageSize=A5", "print-quality=3"}, 1, 300},
    };
    for (const auto& c : cases) {
        const Printed p = Print(c.file, c.options);
        EXPECT_EQ(p.state.state, "completed") << c.what << ": " << p.state.message << "\n" << Log();
        ASSERT_TRUE(p.decoded.ok()) << c.what << ": " << p.decoded.ErrorText();
        EXPECT_EQ(p.decoded.result.pages.size(), c.pages) << c.what;
        EXPECT_EQ(p.decoded.framed.dpi, c.dpi) << c.what;
        EXPECT_TRUE(EndsAsAJob(p.stream, c.pages)) << c.what;
    }
}

// What the printer cannot do as asked prints all the same and says so; a
// document that gives no page fails its job without stopping the printer.
TEST_F(Scheduler, FallsBackAndFailsWithoutStoppingThePrinter) {
    const std::string a5 = Pdf("fallback.pdf", kA5Width, kA5Height, 1);
    const Printed conflict = Print(a5, {"PageSize=A5", "MediaType=Coated", "VXQuality=4"});
    EXPECT_EQ(conflict.state.state, "completed") << conflict.state.message;
    EXPECT_NE(conflict.state.message.find("printing with its default quality 2"), std::string::npos)
        << conflict.state.message;
    EXPECT_TRUE(conflict.decoded.ok() && conflict.decoded.result.pages.size() == 1) << conflict.decoded.ErrorText();
    EXPECT_TRUE(PrinterIdle());

    const Printed a3 = Print(a5, {"media=A3", "print-quality=3"});
    EXPECT_EQ(a3.state.state, "completed") << a3.state.message;
    EXPECT_NE(a3.state.message.find("asks for A3"), std::string::npos) << a3.state.message;

    const std::string broken = dir_->File("broken.pdf");
    WriteFile(broken, "%PDF-1.4\nnot a document\n");
    const Printed failed = Print(broken, {"PageSize=A5"});
    EXPECT_TRUE(failed.state.state == "processing-stopped" || failed.state.state == "aborted") << failed.state.state;
    EXPECT_TRUE(failed.stream.empty());
    EXPECT_TRUE(PrinterIdle()) << Run({Tool("lpstat"), "-h", host_, "-p", "vx", "-l"});
    // The queue goes on printing.
    const Printed after = Print(a5, {"PageSize=A5", "print-quality=3"});
    EXPECT_EQ(after.state.state, "completed") << after.state.message;
}

// A job cancelled while it prints leaves the printer a stream of whole pages
// that ends the job, or nothing.
TEST_F(Scheduler, ACancelledJobEndsItsStream) {
    const int job = Submit(Pdf("long.pdf", 595.28, 841.89, 4), {"print-quality=4"});
    ASSERT_GT(job, 0) << Log();
    // Cancel once the printer gets bytes, or once the job has been processing a while.
    for (int i = 0; i < 400 && device_->Received() == 0 && !Finished(State(job).state); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    Run({Tool("cancel"), "-h", host_, "vx-" + std::to_string(job)});
    const JobState s = Await(job);
    EXPECT_TRUE(s.state == "canceled" || s.state == "completed") << s.state;
    const std::vector<uint8_t> stream = device_->Take();
    if (!stream.empty()) {
        // Whole pages, and the one under way ended at a band.
        const vxhost::DecodedStream d = vxhost::DecodeHostStream(stream);
        EXPECT_TRUE(EndsAsAJob(stream, d.result.pages.size())) << stream.size() << " bytes";
    }
    EXPECT_TRUE(PrinterIdle());
}


// Every media name the queue offers is a valid self-describing name,
// checked by ipptool with the expression of its IPP Everywhere tests; the
// family's card paper (119.6 x 215.9 mm, offered as 120 x 216 mm) prints on
// that paper, asked by its IPP name or its PPD name.
TEST_F(Scheduler, NamesEveryPaperValidlyAndPrintsTheCard) {
    const std::string test = dir_->File("media-names.test");
    WriteFile(test,
              "DEFINE MEDIA_REGEX \"/^(choice(_((custom|na|asme|roc|oe|roll)_[a-z0-9][-a-z0-9]*_([1-9][0-9]*(\\.[0-9]*"
              "[1-9])?|0\\.[0-9]*[1-9])x([1-9][0-9]*(\\.[0-9]*[1-9])?|0\\.[0-9]*[1-9])in|(custom|iso|jis|jpn|prc|om|roll)"
              "_[a-z0-9][-a-z0-9]*_([1-9][0-9]*(\\.[0-9]*[1-9])?|0\\.[0-9]*[1-9])x([1-9][0-9]*(\\.[0-9]*[1-9])?|0\\.[0-9]*"
              "[1-9])mm)){2,}|(custom|na|asme|roc|oe|roll)_[a-z0-9][-a-z0-9]*_([1-9][0-9]*(\\.[0-9]*[1-9])?|0\\.[0-9]*"
              "[1-9])x([1-9][0-9]*(\\.[0-9]*[1-9])?|0\\.[0-9]*[1-9])in|(custom|iso|jis|jpn|prc|om|roll)_[a-z0-9][-a-z0-9]*"
              "_([1-9][0-9]*(\\.[0-9]*[1-9])?|0\\.[0-9]*[1-9])x([1-9][0-9]*(\\.[0-9]*[1-9])?|0\\.[0-9]*[1-9])mm)$$/\"\n"
              "{\n"
              "  NAME \"Media names\"\n"
              "  OPERATION Get-Printer-Attributes\n"
              "  GROUP operation-attributes-tag\n"
              "  ATTR charset attributes-charset utf-8\n"
              "  ATTR naturalLanguage attributes-natural-language en\n"
              "  ATTR uri printer-uri $uri\n"
              "  ATTR keyword requested-attributes media-default,media-ready,media-supported\n"
              "  STATUS successful-ok\n"
              "  EXPECT media-default OF-TYPE keyword|name COUNT 1 WITH-VALUE \"$MEDIA_REGEX\"\n"
              "  EXPECT media-ready OF-TYPE keyword|name WITH-ALL-VALUES \"$MEDIA_REGEX\"\n"
              "  EXPECT media-supported OF-TYPE keyword|name WITH-ALL-VALUES \"$MEDIA_REGEX\"\n"
              "  EXPECT media-supported WITH-VALUE custom_120x216mm_120x216mm\n"
              "}\n");
    const std::string said = Run({Tool("ipptool"), "-tv", "ipp://" + host_ + "/printers/vx", test});
    EXPECT_NE(said.find("[PASS]"), std::string::npos) << said;

    // The card as the host prints it: paper 275, plain paper, draft (quality 5 on plain paper).
    vxhost::PrintChoices choices;
    choices.paper = "275";
    choices.media = "1";
    choices.quality = 5;
    vxhost::JobSettings card;
    std::string error;
    ASSERT_TRUE(vxhost::ResolveJob(choices, card, error)) << error;
    ASSERT_FALSE(card.pageSetup.empty());
    const std::string pdf = Pdf("card.pdf", 339.02, 612.0, 1);
    for (const char* asked : {"media=custom_120x216mm_120x216mm", "PageSize=Size120x216mm"}) {
        const Printed p = Print(pdf, {asked, "MediaType=Plain", "print-quality=3"});
        EXPECT_EQ(p.state.state, "completed") << asked << ": " << p.state.message << "\n" << Log();
        ASSERT_TRUE(p.decoded.ok()) << asked << ": " << p.decoded.ErrorText();
        EXPECT_EQ(p.decoded.result.pages.size(), 1u) << asked;
        const bool setsUpTheCard =
            std::search(p.stream.begin(), p.stream.end(), card.pageSetup.begin(), card.pageSetup.end()) !=
            p.stream.end();
        EXPECT_TRUE(setsUpTheCard) << asked << ": the stream does not set up the card paper";
        EXPECT_EQ(p.decoded.RasterWidth(), card.areaWidth) << asked;
        EXPECT_TRUE(EndsAsAJob(p.stream, 1)) << asked;
    }
}
