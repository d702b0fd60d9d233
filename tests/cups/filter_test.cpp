// The filter program as the printing system runs it, on rasters written with
// libcups: the stream it writes, and its refusals.
#include <cups/raster.h>

#include <gtest/gtest.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <functional>

#include "filter_harness.h"
#include "stream_decode.h"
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
         "settings of its first page"},
        {"short page", [] { return std::vector<FixturePage>{{Page(64, 32), Colours, 20}}; }, "ends in line 20"},
        {"no page", [] { return std::vector<FixturePage>{}; }, "no page to print: the document gave no pages"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> stream;
        const RunResult r = RunOn(c.pages(), &stream);
        EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.errors;
        const auto errors = LinesWith(r.errors, "ERROR: ");
        ASSERT_EQ(errors.size(), 1u) << c.what << "\n" << r.errors;
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << c.what << ": " << errors[0];
        EXPECT_TRUE(LinesWith(r.errors, "PAGE:").empty()) << c.what;
        EXPECT_TRUE(stream.empty()) << c.what;
    }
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

// The printing system cancels a job with SIGTERM while the filter still
// reads: the filter ends the job at its next step, so what it has written
// (nothing, or whole pages and the job's end) leaves the printer ready.
TEST_F(FilterProgram, ACancelEndsTheJobWithoutACutCommand) {
    const FixturePage page{Page(640, 480), Colours, 480};
    const std::string first = dir_.File("first.ras"), both = dir_.File("both.ras"), out = dir_.File("out.prn");
    ASSERT_TRUE(rastertovx_test::WriteRaster(first, {page}));
    ASSERT_TRUE(rastertovx_test::WriteRaster(both, {page, page}));
    const std::vector<uint8_t> head = ReadBytes(first), all = ReadBytes(both);
    ASSERT_TRUE(all.size() > head.size() && std::equal(head.begin(), head.end(), all.begin()));

    Running filter;
    ASSERT_TRUE(StartProgram({RASTERTOVX, "7", "user", "title", "1", ""}, out, {"PPD=" + ppd_}, filter));
    std::string errors;
    // The first message comes once the filter is running with its handlers in place.
    ASSERT_TRUE(AwaitLine(filter, "ATTR: ", errors)) << errors;
    ASSERT_EQ(::write(filter.input, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::kill(filter.pid, SIGTERM), 0);
    // The rest of the job comes, as it may from a stage that is still ending.
    ::signal(SIGPIPE, SIG_IGN);
    const ssize_t rest = ::write(filter.input, all.data() + head.size(), all.size() - head.size());
    (void)rest;
    const RunResult r = Finish(filter, errors);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(LinesWith(r.errors, "ERROR:").empty()) << r.errors;
    const std::vector<uint8_t> stream = ReadBytes(out);
    if (!stream.empty()) {
        const vxhost::DecodedStream d = vxhost::DecodeHostStream(stream);
        EXPECT_TRUE(d.ok()) << d.ErrorText();
        EXPECT_TRUE(EndsWithJobEnd(stream));
        EXPECT_EQ(LinesWith(r.errors, "PAGE: ").size(), d.result.pages.size()) << r.errors;
    }
}
