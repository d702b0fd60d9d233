// The filter program as the printing system runs it, on rasters written with
// libcups: the stream it writes, and its refusals.
#include <cups/raster.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "filter_harness.h"
#include "page_fields.h"
#include "raster_fixture.h"

using namespace filter_test;
using rastertovx_test::FixturePage;
using rastertovx_test::MakeHeader;

namespace {

// A5's normal printable area starts 3.40 mm from the left and 3.00 mm from
// the top; A5 is 148 x 210 mm.
constexpr double kAreaLeft = 340 * 72.0 / 2540, kAreaTop = 300 * 72.0 / 2540;
constexpr double kPageWidth = 14800 * 72.0 / 2540, kPageHeight = 21000 * 72.0 / 2540;

// A page of `w` x `h` pixels lying `dxPt`, `dyPt` points inside A5's
// printable area, printed on media 1 at quality 4 (600 dpi).
cups_page_header2_t Page(unsigned w, unsigned h, cups_cspace_t space = CUPS_CSPACE_RGB, unsigned dpi = 600,
                         double dxPt = 0, double dyPt = 0) {
    cups_page_header2_t hd = MakeHeader(w, h, space, dpi);
    hd.cupsPageSize[0] = static_cast<float>(kPageWidth);
    hd.cupsPageSize[1] = static_cast<float>(kPageHeight);
    hd.PageSize[0] = 420;
    hd.PageSize[1] = 595;
    hd.cupsMediaType = 1;
    hd.cupsInteger[rastertovx::kFieldQuality] = 4;
    const double left = kAreaLeft + dxPt, top = kPageHeight - kAreaTop - dyPt;
    hd.cupsImagingBBox[0] = static_cast<float>(left);
    hd.cupsImagingBBox[1] = static_cast<float>(top - h * 72.0 / dpi);
    hd.cupsImagingBBox[2] = static_cast<float>(left + w * 72.0 / dpi);
    hd.cupsImagingBBox[3] = static_cast<float>(top);
    return hd;
}

// Black everywhere (RGB 0 or grey 0).
uint8_t Black(unsigned, unsigned) { return 0; }
uint8_t Colours(unsigned y, unsigned i) { return static_cast<uint8_t>((y * 5 + i * 11) & 0xFF); }

class FilterProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        ppd_ = dir_.File("test.ppd");
        WriteTestPpd(ppd_, dir_.File("work"));
    }
    RunResult RunOn(const std::vector<FixturePage>& pages, std::vector<uint8_t>* stream = nullptr,
                    const std::string& options = "") {
        const std::string raster = dir_.File("in.ras"), out = dir_.File("out.prn");
        EXPECT_TRUE(rastertovx_test::WriteRaster(raster, pages));
        RunResult r = RunProgram({RASTERTOVX, "7", "user", "title", "1", options}, raster, out, {"PPD=" + ppd_});
        if (stream != nullptr) *stream = ReadBytes(out);
        return r;
    }
    TempDir dir_;
    std::string ppd_;
};

}  // namespace

TEST_F(FilterProgram, PrintsEveryRasterPageIntoOneJob) {
    // A black block 36 pt right of and 72 pt below the printable area's corner
    // on page 1; a colour page of the area's corner on page 2.
    const FixturePage block{Page(300, 200, CUPS_CSPACE_W, 600, 36, 72), Black, 200};
    const FixturePage colours{Page(640, 480, CUPS_CSPACE_RGB), Colours, 480};
    std::vector<uint8_t> stream;
    const RunResult r = RunOn({block, block}, &stream);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(LinesWith(r.errors, "PAGE: "), (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1"}));
    EXPECT_TRUE(LinesWith(r.errors, "ERROR:").empty()) << r.errors;

    std::vector<vxhost::PageCapture> capture;
    std::string error;
    ASSERT_TRUE(CapturePlanes(dir_.File("in.ras"), dir_.File("work"), capture, error)) << error;
    ASSERT_TRUE(StreamMatches(stream, capture));
    // Monochrome: only black ink, and only where the block lies (36 and 72 pt
    // are 300 and 600 pixels at 600 dpi).
    for (const vxhost::PageCapture& page : capture) {
        const vxhost::PlaneRaster& k = page.sent.planes[vxhost::kBlack];
        int first = -1, last = -1;
        for (int y = 0; y < k.lines; ++y)
            for (int x = 0; x < page.sent.widthPixels; ++x)
                if (k.Pixel(x, y) != 0) {
                    if (first < 0) first = y;
                    last = y;
                    ASSERT_TRUE(x >= 300 && x < 600) << x << "," << y;
                }
        EXPECT_EQ(first, 600);
        EXPECT_EQ(last, 799);
        for (int pl = 1; pl < vxhost::kPlaneCount; ++pl)
            for (uint8_t b : page.sent.planes[static_cast<size_t>(pl)].data) ASSERT_EQ(b, 0);
    }

    // Colour pages in a job of their own.
    const RunResult colour = RunOn({colours}, &stream);
    ASSERT_EQ(colour.exitCode, 0) << colour.errors;
    capture.clear();
    ASSERT_TRUE(CapturePlanes(dir_.File("in.ras"), dir_.File("work"), capture, error)) << error;
    EXPECT_TRUE(StreamMatches(stream, capture));
}

TEST_F(FilterProgram, RefusesWhatTheDatabaseDoesNotListNamingTheChoices) {
    struct Case {
        const char* what;
        std::function<std::vector<FixturePage>()> pages;
        const char* message;
        // Refusals found in the first page's header leave the stream empty (-1);
        // later ones end the job after the pages under way: the stream decodes
        // to this many pages with ink, of which `pagesDone` were whole (the band
        // under way when the job ends is not printed).
        int streamPages = -1;
        int pagesDone = 0;
    };
    auto one = [](std::function<void(cups_page_header2_t&)> change) {
        return [change] {
            cups_page_header2_t h = Page(64, 32);
            change(h);
            return std::vector<FixturePage>{{h, Colours, h.cupsHeight}};
        };
    };
    const Case cases[] = {
        {"media not listed", one([](auto& h) { h.cupsMediaType = 999; }), "choose one of: "},
        {"print quality unknown", one([](auto& h) { h.cupsInteger[rastertovx::kFieldPrintQuality] = 6; }),
         "print quality 6"},
        {"paper smaller than any the printer takes", one([](auto& h) { h.cupsPageSize[0] = h.cupsPageSize[1] = 100; }),
         "outside the sizes"},
        {"adjustment not offered", one([](auto& h) { h.cupsInteger[rastertovx::kFieldAdjustBlack] = 5; }),
         "black adjustment 5"},
        {"page-area mode unknown", one([](auto& h) { h.cupsInteger[rastertovx::kFieldAreaMode] = 2; }),
         "page-area mode 2"},
        {"16 bits per colour", one([](auto& h) { h.cupsBitsPerColor = 16; h.cupsBitsPerPixel = 48; h.cupsBytesPerLine = 64 * 6; }),
         "bits per colour"},
        {"pages with different settings",
         [] {
             cups_page_header2_t second = Page(64, 32);
             second.cupsMediaType = 2;
             second.cupsInteger[0] = 2;
             return std::vector<FixturePage>{{Page(64, 32), Colours, 32}, {second, Colours, 32}};
         },
         "settings of its first page", 1, 1},
        {"short page", [] { return std::vector<FixturePage>{{Page(64, 32), Colours, 20}}; }, "ends in line 20", 0, 0},
        {"no page", [] { return std::vector<FixturePage>{}; }, "no page to print: the document gave no pages"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> stream;
        const RunResult r = RunOn(c.pages(), &stream);
        EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.errors;
        const auto errors = LinesWith(r.errors, "ERROR: ");
        ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << r.errors;
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << c.what << ": " << errors[0];
        EXPECT_EQ(LinesWith(r.errors, "PAGE:").size(), static_cast<size_t>(c.pagesDone)) << c.what;
        if (c.streamPages < 0)
            EXPECT_TRUE(stream.empty()) << c.what;
        else
            EXPECT_TRUE(EndsAsAJob(stream, static_cast<size_t>(c.streamPages))) << c.what;
    }
}

// What a program writes to a pipe, drained on a thread of its own so that
// the program never blocks on a full pipe.
class PipeReader {
public:
    explicit PipeReader(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~PipeReader() {
        thread_.join();
        ::close(fd_);
    }
    // Waits until the bytes read so far hold `needle`; false after `timeout`.
    bool WaitFor(const std::string& needle, std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return std::search(bytes_.begin(), bytes_.end(), needle.begin(), needle.end()) != bytes_.end() || ended_;
        }) && std::search(bytes_.begin(), bytes_.end(), needle.begin(), needle.end()) != bytes_.end();
    }
    // Everything, once the writer has closed the pipe.
    std::vector<uint8_t> All() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ended_; });
        return bytes_;
    }

private:
    void Run() {
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (n <= 0) {
                ended_ = true;
                changed_.notify_all();
                return;
            }
            bytes_.insert(bytes_.end(), buffer, buffer + n);
            changed_.notify_all();
        }
    }
    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> bytes_;
    bool ended_ = false;
    std::thread thread_;
};

void WritePage(cups_raster_t* raster, const FixturePage& page) {
    cups_page_header2_t h = page.header;
    ASSERT_TRUE(cupsRasterWriteHeader2(raster, &h));
    std::vector<uint8_t> row(h.cupsBytesPerLine);
    for (unsigned y = 0; y < page.rows; ++y) {
        for (unsigned i = 0; i < h.cupsBytesPerLine; ++i) row[i] = page.byte(y, i);
        ASSERT_EQ(cupsRasterWritePixels(raster, row.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
    }
}

// The filter on real pipes: the first page's bytes, up to its page end, are
// on standard output while the raster of the second page is still held back.
TEST_F(FilterProgram, WritesEachPageBeforeReadingTheNext) {
    std::signal(SIGPIPE, SIG_IGN);  // a filter that dies must fail the test, not end it
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    for (int fd : {in[1], out[0]}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const std::string errors = dir_.File("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = SpawnProgram({RASTERTOVX, "7", "user", "title", "1", ""}, actions, {"PPD=" + ppd_});
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ASSERT_GT(pid, 0);
    PipeReader reader(out[0]);
    cups_raster_t* raster = cupsRasterOpen(in[1], CUPS_RASTER_WRITE);
    ASSERT_NE(raster, nullptr);
    WritePage(raster, {Page(640, 480), Colours, 480});
    const std::string pageEnd = "\x1b(e\x02\x00\x00\x01\x0c";
    const bool firstPageOut = reader.WaitFor(pageEnd, std::chrono::seconds(60));
    if (firstPageOut) WritePage(raster, {Page(300, 200), Black, 200});
    cupsRasterClose(raster);
    ::close(in[1]);
    const std::vector<uint8_t> stream = reader.All();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::vector<uint8_t> err = ReadBytes(errors);
    const std::string text(err.begin(), err.end());
    ASSERT_TRUE(firstPageOut) << "the first page's end did not come before the second page was sent\n" << text;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_TRUE(EndsAsAJob(stream, 2));
    EXPECT_EQ(LinesWith(text, "PAGE:").size(), 2u) << text;
}

TEST_F(FilterProgram, RefusesABadCommandLineAndInputThatIsNoRaster) {
    const std::string text = dir_.File("text.txt"), out = dir_.File("out.prn");
    { std::FILE* f = std::fopen(text.c_str(), "w"); std::fputs("not a raster\n", f); std::fclose(f); }
    struct Case {
        std::vector<std::string> argv;
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {{RASTERTOVX, "1", "u", "t", "1", ""}, text, "not a raster stream"},
        {{RASTERTOVX, "1", "u", "t", "1", "", text}, "", "not a raster stream"},
        // What an earlier stage that failed leaves: not a word about the raster's form.
        {{RASTERTOVX, "1", "u", "t", "1", ""}, "/dev/null", "no page to print: the document could not be made into pages"},
        {{RASTERTOVX, "1", "u", "t", "1", "", dir_.File("missing.ras")}, "", "cannot open the raster"},
        {{RASTERTOVX, "1", "u", "t"}, "", "usage: rastertovx"},
        {{RASTERTOVX, "1", "u", "t", "none", ""}, "", "copies"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunProgram(c.argv, c.input, out, {"PPD=" + ppd_});
        EXPECT_EQ(r.exitCode, 1) << c.message << "\n" << r.errors;
        const auto errors = LinesWith(r.errors, "ERROR: ");
        ASSERT_EQ(errors.size(), 1u) << r.errors;
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
    }
}

// What the job asks that this printer cannot do exactly prints all the same,
// with a message saying what was done instead.
TEST_F(FilterProgram, PrintsWhatComesClosestAndSaysSo) {
    struct Case {
        const char* what;
        std::function<void(cups_page_header2_t&)> change;
        std::string options;
        const char* prefix;   // the line that says so
        const char* message;
        const char* printing;  // in the "Printing" line
    };
    const Case cases[] = {
        {"quality the media lacks", [](auto& h) { h.cupsMediaType = 273; h.cupsInteger[0] = 1; }, "", "WARNING: ",
         "offers no quality 1; printing with its default quality 3", "quality 3"},
        {"page rasterized at another resolution", [](auto& h) { h.HWResolution[0] = h.HWResolution[1] = 300; }, "",
         "INFO: ", "rasterized at 300x300 dpi and are scaled to the print's 600x600 dpi", "quality 4"},
        {"draft", [](auto& h) { h.cupsInteger[0] = 0; h.cupsInteger[rastertovx::kFieldPrintQuality] = 3; }, "",
         "INFO: ", "Printing", "quality 5"},
        {"high on media 271", [](auto& h) { h.cupsMediaType = 271; h.cupsInteger[0] = 0; h.cupsInteger[rastertovx::kFieldPrintQuality] = 5; },
         "", "INFO: ", "Printing", "media 271, quality 1"},
        {"asked resolution", [](auto& h) { h.cupsInteger[0] = 0; }, "Resolution=300dpi", "INFO: ", "Printing",
         "quality 5"},
        {"asked resolution the media lacks", [](auto& h) { h.cupsMediaType = 2; h.cupsInteger[0] = 0; },
         "printer-resolution=300dpi", "WARNING: ", "prints no quality at 300 dpi", "quality 2"},
        {"paper the printer does not offer", [](auto&) {}, "media=iso_a3_297x420mm", "WARNING: ",
         "asks for iso_a3_297x420mm (297.0 x 420.0 mm), but the page is 148.0 x 210.0 mm", "paper 11"},
        {"paper by its PPD name", [](auto&) {}, "PageSize=Tabloid", "WARNING: ", "asks for Tabloid", "paper 11"},
        {"the paper asked", [](auto&) {}, "media=A5 PageSize=A5", "INFO: ", "Printing", "paper 11"},
    };
    for (const Case& c : cases) {
        cups_page_header2_t h = Page(64, 32);
        c.change(h);
        std::vector<uint8_t> stream;
        const RunResult r = RunOn({{h, Colours, h.cupsHeight}}, &stream, c.options);
        ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.errors;
        const auto said = LinesWith(r.errors, c.prefix);
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& l) { return l.find(c.message) != std::string::npos; }))
            << c.what << "\n" << r.errors;
        if (std::string(c.what) == "the paper asked") {
            EXPECT_TRUE(LinesWith(r.errors, "WARNING:").empty()) << r.errors;
        }
        const auto printing = LinesWith(r.errors, "INFO: Printing ");
        ASSERT_EQ(printing.size(), 1u) << r.errors;
        EXPECT_NE(printing[0].find(c.printing), std::string::npos) << c.what << ": " << printing[0];
        std::vector<vxhost::PageCapture> capture;
        std::string error;
        ASSERT_TRUE(CapturePlanes(dir_.File("in.ras"), dir_.File("work"), capture, error, c.options)) << error;
        EXPECT_TRUE(StreamMatches(stream, capture)) << c.what;
    }
}


// The printing system cancels a job with SIGTERM: the filter, its first
// page printed, ends the job before the next page, so the printer gets whole
// pages and the job's end, and the filter ends without an error.
TEST_F(FilterProgram, ACancelEndsTheJobBetweenPages) {
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    for (int fd : {in[1], out[0]}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const std::string errors = dir_.File("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = SpawnProgram({RASTERTOVX, "7", "user", "title", "1", ""}, actions, {"PPD=" + ppd_});
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ASSERT_GT(pid, 0);
    PipeReader reader(out[0]);
    cups_raster_t* raster = cupsRasterOpen(in[1], CUPS_RASTER_WRITE);
    ASSERT_NE(raster, nullptr);
    WritePage(raster, {Page(640, 480), Colours, 480});
    const bool firstPageOut = reader.WaitFor("\x1b(e\x02\x00\x00\x01\x0c", std::chrono::seconds(60));
    if (firstPageOut) {
        ::kill(pid, SIGTERM);
        // The next page comes as from a stage still ending; the filter need not read it.
        cups_page_header2_t h = Page(640, 480);
        if (cupsRasterWriteHeader2(raster, &h)) {
            std::vector<uint8_t> row(h.cupsBytesPerLine, 0x80);
            for (unsigned y = 0; y < h.cupsHeight; ++y)
                if (cupsRasterWritePixels(raster, row.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) break;
        }
    }
    cupsRasterClose(raster);
    ::close(in[1]);
    const std::vector<uint8_t> stream = reader.All();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::vector<uint8_t> err = ReadBytes(errors);
    const std::string text(err.begin(), err.end());
    ASSERT_TRUE(firstPageOut) << text;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_TRUE(LinesWith(text, "ERROR:").empty()) << text;
    EXPECT_TRUE(EndsAsAJob(stream, 1));
    EXPECT_EQ(LinesWith(text, "PAGE:").size(), 1u) << text;
}
