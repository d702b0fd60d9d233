// The printer application against real peers: the server started on a free
// loopback port with a fresh state directory and a printer on a file device;
// the IPP conformance test files of the printing system's ipptool; print jobs
// whose streams are decoded and compared with what vxhost prints from the
// same page and settings.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "database.h"
#include "print_settings.h"
#include "separation.h"
#include "server_harness.h"
#include "stream_decode.h"
#include "test_chart.h"

namespace vxprinter_test {
namespace {

constexpr char kPrinter[] = "vx";

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (FindProgram("ipptool").empty()) GTEST_SKIP() << "ipptool (cups-ipp-utils) is not installed";
        ASSERT_FALSE(dir.Path().empty());
        devices = dir.Path() + "/device";
        ASSERT_TRUE(server.Start()) << server.Log();
        std::string output;
        ASSERT_TRUE(server.AddPrinter(kPrinter, devices, output)) << output << server.Log();
    }
    void TearDown() override { server.Stop(); }

    // The job id ipptool's verbose output names last.
    static int JobIdOf(const std::string& ipptoolOutput) {
        std::smatch m;
        std::string text = ipptoolOutput;
        int id = 0;
        const std::regex re("job-id \\(integer\\) = ([0-9]+)");
        while (std::regex_search(text, m, re)) {
            id = std::stoi(m[1]);
            text = m.suffix();
        }
        return id;
    }

    // Prints `document` with print-job.test and answers the stream it made.
    std::vector<uint8_t> PrintWithIppTool(const std::string& document) {
        const size_t before = FilesIn(devices).size();
        const RunResult r = IppTool(server.PrinterUri(kPrinter), "print-job.test", document);
        EXPECT_EQ(r.status, 0) << r.output;
        const int job = JobIdOf(r.output);
        EXPECT_GT(job, 0) << r.output;
        EXPECT_EQ(WaitForJobEnd(server.Port(), kPrinter, job, 300000), IPP_JSTATE_COMPLETED) << server.Log();
        const std::vector<std::string> files = FilesIn(devices);
        EXPECT_EQ(files.size(), before + 1);
        return files.empty() ? std::vector<uint8_t>{} : ReadBytes(files.back());
    }

    TempDir dir;
    VxServer server{dir.Path()};
    std::string devices;
};

// Test-file failures the file device explains: it has no status channel, so
// the printer cannot report its ink (printer-supply) nor has a way to make
// itself noticed (identify-actions).
bool ExpectedException(const std::string& line) {
    static const std::regex known("EXPECTED: (identify-actions|printer-supply)");
    return std::regex_search(line, known);
}

// The names of the failed tests whose every failed expectation is not an
// explained exception.
std::vector<std::string> UnexplainedFailures(const std::string& output) {
    std::vector<std::string> failures;
    std::istringstream in(output);
    std::string line, current;
    bool explained = true;
    auto finish = [&] {
        if (!current.empty() && !explained) failures.push_back(current);
        current.clear();
        explained = true;
    };
    while (std::getline(in, line)) {
        if (line.find("[FAIL]") != std::string::npos) {
            finish();
            current = line;
            continue;
        }
        if (line.find("[PASS]") != std::string::npos || line.find("[SKIP]") != std::string::npos) {
            finish();
            continue;
        }
        if (current.empty()) continue;
        const bool expectation = line.find("EXPECTED:") != std::string::npos;
        if (expectation && !ExpectedException(line)) explained = false;
        if (line.find("Duplicate") != std::string::npos || line.find("status-code") != std::string::npos)
            if (line.find("successful-ok") == std::string::npos) explained = false;
    }
    finish();
    return failures;
}

TEST_F(ServerTest, FreshServerTakesAPrinterOnAFileDevice) {
    const RunResult r = IppTool(server.PrinterUri(kPrinter), std::string(VXPRINTER_TEST_DIR) + "/printer-settings.test",
                                "", {"vx_quality=auto", "vx_calibration=true", "vx_adjust_cyan=0"});
    EXPECT_EQ(r.status, 0) << r.output;
    const RunResult drivers = RunProgram({VXPRINTER_BIN, "drivers"}, 30000);
    EXPECT_NE(drivers.output.find("vx-inkjet"), std::string::npos) << drivers.output;
}

TEST_F(ServerTest, IppToolConformanceTestFiles) {
    vxhost::Image chart = vxhost::DrawTestChart(240, 340);
    const std::string document = dir.Path() + "/chart.png";
    std::string error;
    ASSERT_TRUE(WritePngWithDpi(document, chart, 72, error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // printer-up-time counts whole seconds
    for (const char* file : {"get-printer-attributes.test", "ipp-2.0.test", "ipp-everywhere.test"}) {
        const RunResult r = IppTool(server.PrinterUri(kPrinter), file, document);
        const std::vector<std::string> failures = UnexplainedFailures(r.output);
        EXPECT_TRUE(failures.empty()) << file << ":\n" << r.output << "\nserver log:\n" << server.Log();
        EXPECT_NE(r.output.find("[PASS]"), std::string::npos) << file << ":\n" << r.output;
    }
}

// The printable area of A4 plain paper at 600 dpi: where the driver takes the
// page's pixels from, and the picture vxhost prints for the same page.
struct AreaOnPage {
    int x, y, width, height;
};
AreaOnPage AreaOf(const std::string& paper) {
    vxhost::PrintChoices choices;
    choices.paper = paper;
    vxhost::JobSettings job;
    std::string error;
    EXPECT_TRUE(vxhost::ResolveJob(choices, job, error)) << error;
    std::vector<int32_t> margins;
    EXPECT_TRUE(job.db.Numbers(vxhost::key::kMargins, margins) && margins.size() == 2);
    return {margins.at(1) * job.dpiX / 2540, margins.at(0) * job.dpiY / 2540, job.areaWidth, job.areaHeight};
}
AreaOnPage A4Area() { return AreaOf("A4"); }

// The largest number of an integer attribute in ipptool's verbose output.
int LargestValue(const std::string& output, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(output, m, std::regex(name + " \\([a-zA-Z0-9 ]+\\) = ([0-9,]+)"))) return -1;
    int largest = -1;
    std::istringstream in(m[1].str());
    std::string value;
    while (std::getline(in, value, ',')) largest = std::max(largest, std::stoi(value));
    return largest;
}

constexpr int kDpi = 600;
constexpr int kA4Width = 4960, kA4Height = 7015;  // A4 in whole pixels at 600 dpi

void ExpectSameAsVxhost(const std::vector<uint8_t>& printed, const vxhost::Image& page, const std::string& tmp) {
    const AreaOnPage a = A4Area();
    const std::string picture = tmp + "/area.png", expected = tmp + "/expected.prn";
    std::string error;
    ASSERT_TRUE(vxhost::WritePng(picture, Crop(page, a.x, a.y, a.width, a.height), error)) << error;
    const RunResult r = VxhostPrint(picture, expected, tmp + "/vxhost-work");
    ASSERT_EQ(r.status, 0) << r.output;
    const vxhost::DecodedStream decoded = vxhost::DecodeHostStream(printed);
    ASSERT_TRUE(decoded.ok()) << decoded.ErrorText();
    EXPECT_EQ(decoded.result.pages.size(), 1u);
    std::string why;
    EXPECT_TRUE(SamePrint(printed, ReadBytes(expected), why)) << why;
}

// A PWG raster page of A4 at 600 dpi: the driver prints its printable area as
// vxhost prints that area as a picture, plain paper, default quality, colour.
TEST_F(ServerTest, PwgRasterPrintsAsVxhostPrintsTheArea) {
    const vxhost::Image page = vxhost::DrawTestChart(kA4Width, kA4Height);
    const std::string document = dir.Path() + "/page.pwg";
    std::string error;
    ASSERT_TRUE(WritePwgRaster(document, page, kDpi, 1, error)) << error;
    const std::vector<uint8_t> printed = PrintWithIppTool(document);
    ASSERT_FALSE(printed.empty()) << server.Log();
    ExpectSameAsVxhost(printed, page, dir.Path());
}

// The same page as Apple raster prints the same stream.
TEST_F(ServerTest, AppleRasterPrintsAsVxhostPrintsTheArea) {
    const vxhost::Image page = vxhost::DrawTestChart(kA4Width, kA4Height);
    const std::string document = dir.Path() + "/page.urf";
    std::string error;
    ASSERT_TRUE(WritePwgRaster(document, page, kDpi, 1, error, true)) << error;
    const std::vector<uint8_t> printed = PrintWithIppTool(document);
    ASSERT_FALSE(printed.empty()) << server.Log();
    ExpectSameAsVxhost(printed, page, dir.Path());
}

// A page the printer cannot take fails the job with reasons and a message
// that say what is wrong, and nothing reaches the device.
TEST_F(ServerTest, APageThePrinterCannotTakeFailsTheJobWithAMessage) {
    const std::string document = dir.Path() + "/a3.pwg";
    std::string error;
    ASSERT_TRUE(WritePwgRaster(document, vxhost::DrawTestChart(1754, 2480), 150, 1, error)) << error;  // A3
    const RunResult r = IppTool(server.PrinterUri(kPrinter), "print-job.test", document);
    ASSERT_EQ(r.status, 0) << r.output;
    const int job = JobIdOf(r.output);
    EXPECT_EQ(WaitForJobEnd(server.Port(), kPrinter, job, 60000), IPP_JSTATE_ABORTED);
    const RunResult attrs =
        IppTool(server.PrinterUri(kPrinter) + "/" + std::to_string(job), "get-job-attributes.test", "");
    EXPECT_NE(attrs.output.find("document-unprintable-error"), std::string::npos) << attrs.output;
    EXPECT_NE(attrs.output.find("is not a paper the printer takes"), std::string::npos) << attrs.output;
    EXPECT_TRUE(FilesIn(devices).empty() || ReadBytes(FilesIn(devices).front()).empty());
}

// A PNG at the printer's resolution that fits inside the margins is placed by
// PAPPL at 1:1, centred inside the margins the printer announces; the page
// PAPPL hands the driver is rebuilt here from those margins.
TEST_F(ServerTest, PngPrintsAsVxhostPrintsThePagePapplLaysOut) {
    const vxhost::Image chart = vxhost::DrawTestChart(1800, 2400);
    const std::string document = dir.Path() + "/chart.png";
    std::string error;
    ASSERT_TRUE(WritePngWithDpi(document, chart, kDpi, error)) << error;

    const RunResult attrs = IppTool(server.PrinterUri(kPrinter), "get-printer-attributes.test", "");
    const int bottomTop = LargestValue(attrs.output, "media-bottom-margin-supported");
    const int leftRight = LargestValue(attrs.output, "media-left-margin-supported");
    ASSERT_GT(bottomTop, 0);
    ASSERT_GT(leftRight, 0);
    const int left = leftRight * kDpi / 2540, top = bottomTop * kDpi / 2540;
    const int innerWidth = kA4Width - (2 * leftRight) * kDpi / 2540;
    const int innerHeight = kA4Height - (2 * bottomTop) * kDpi / 2540;
    vxhost::Image page(kA4Width, kA4Height, 3);
    const int x0 = left + (innerWidth - chart.width) / 2, y0 = top + (innerHeight - chart.height) / 2;
    for (int y = 0; y < chart.height; ++y)
        std::memcpy(page.Row(y0 + y) + static_cast<size_t>(x0) * 3, chart.Row(y), chart.RowBytes());

    const std::vector<uint8_t> printed = PrintWithIppTool(document);
    ASSERT_FALSE(printed.empty()) << server.Log();
    ExpectSameAsVxhost(printed, page, dir.Path());
}

// The names of a stream's last commands: a job ends with the end of raster,
// the raster graphics mode off and the reset.
bool EndsWithJobEnd(const vxhost::DecodedStream& d) {
    const auto& c = d.framed.commands;
    return c.size() >= 3 && c[c.size() - 3].name == "end of raster (ESC ( q)" &&
           c[c.size() - 2].name == "raster graphics mode (ESC ( b)" && c.back().name == "reset (ESC @)";
}

bool PlaneHasInk(const vxhost::PlaneRaster& plane) {
    return std::any_of(plane.data.begin(), plane.data.end(), [](uint8_t b) { return b != 0; });
}

constexpr int kA5Width = 3496, kA5Height = 4960;  // A5 at 600 dpi

// Two jobs sent at once (two clients, documents spooled: a PNG and a JPEG)
// run one after the other through the printer's one calibration work
// directory; each stream holds its own whole page.
TEST_F(ServerTest, TwoJobsAtOnceEachPrintTheirWholePage) {
    const vxhost::Image colour = vxhost::DrawTestChart(1800, 2400);
    vxhost::Image grey(colour.width, colour.height, 1);
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x) grey.Row(y)[x] = colour.Row(y)[3 * static_cast<size_t>(x) + 1];
    std::string error;
    const std::string colourFile = dir.Path() + "/colour.png", greyFile = dir.Path() + "/grey.jpg";
    ASSERT_TRUE(WritePngWithDpi(colourFile, colour, kDpi, error)) << error;
    ASSERT_TRUE(WriteJpeg(greyFile, grey, error)) << error;
    RunResult a, b;
    const std::string named = std::string(VXPRINTER_TEST_DIR) + "/print-named-job.test";
    std::thread first([&] { a = IppTool(server.PrinterUri(kPrinter), named, colourFile, {"job_name=colour"}); });
    std::thread second([&] { b = IppTool(server.PrinterUri(kPrinter), named, greyFile, {"job_name=grey"}); });
    first.join();
    second.join();
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    for (const RunResult* r : {&a, &b})
        EXPECT_EQ(WaitForJobEnd(server.Port(), kPrinter, JobIdOf(r->output), 300000), IPP_JSTATE_COMPLETED)
            << server.Log();

    const std::vector<std::string> files = FilesIn(devices);
    ASSERT_EQ(files.size(), 2u);
    int coloured = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const vxhost::DecodedStream d = vxhost::DecodeHostStream(ReadBytes(file));
        ASSERT_TRUE(d.ok()) << d.ErrorText();
        ASSERT_EQ(d.result.pages.size(), 1u);
        EXPECT_TRUE(EndsWithJobEnd(d));
        const vxhost::PageRaster page = d.Raster(0);
        EXPECT_TRUE(PlaneHasInk(page.planes[0]));
        // The grey page prints in black alone (print-color-mode auto); the colour page uses the colour inks.
        if (PlaneHasInk(page.planes[3])) ++coloured;
    }
    EXPECT_EQ(coloured, 1);
    EXPECT_FALSE(FilesIn(dir.Path() + "/spool/calibration-1").empty());
}

// Jobs cancelled while they wait behind a printing job end without touching
// it: PAPPL may start a waiting job while another of the printer prints, and a
// job that ended there at once would close the device under the printing one.
TEST_F(ServerTest, JobsCancelledWhileAnotherPrintsLeaveItWhole) {
    std::string error;
    const std::string big = dir.Path() + "/big.png", small = dir.Path() + "/small.png";
    ASSERT_TRUE(WritePngWithDpi(big, vxhost::DrawTestChart(2400, 3400), kDpi, error)) << error;
    ASSERT_TRUE(WritePngWithDpi(small, vxhost::DrawTestChart(240, 340), 72, error)) << error;
    const std::string named = std::string(VXPRINTER_TEST_DIR) + "/print-named-job.test";
    const std::string cancel = std::string(VXPRINTER_TEST_DIR) + "/print-and-cancel.test";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "printing" + std::to_string(round);
        RunResult printing;
        std::thread first([&] { printing = IppTool(server.PrinterUri(kPrinter), named, big, {"job_name=" + name}); });
        std::vector<std::thread> others;
        std::vector<RunResult> results(4);
        for (size_t i = 0; i < results.size(); ++i)
            others.emplace_back([&, i] {
                results[i] = IppTool(server.PrinterUri(kPrinter), cancel, small,
                                     {"job_name=cancelled" + std::to_string(round) + "-" + std::to_string(i)});
            });
        first.join();
        for (std::thread& t : others) t.join();
        ASSERT_EQ(printing.status, 0) << printing.output << server.Log();
        EXPECT_EQ(WaitForJobEnd(server.Port(), kPrinter, JobIdOf(printing.output), 300000), IPP_JSTATE_COMPLETED)
            << server.Log();
        // The job's file: named after the job, with its id when it waited for another.
        std::vector<uint8_t> stream;
        for (const std::string& file : FilesIn(devices)) {
            const std::string base = file.substr(file.rfind('/') + 1);
            if (base.rfind(name + ".", 0) == 0 || base.rfind(name + "-job", 0) == 0) {
                std::vector<uint8_t> bytes = ReadBytes(file);
                if (bytes.size() > stream.size()) stream = std::move(bytes);
            }
        }
        const vxhost::DecodedStream d = vxhost::DecodeHostStream(stream);
        ASSERT_TRUE(d.ok()) << d.ErrorText() << server.Log();
        EXPECT_EQ(d.result.pages.size(), 1u);
        EXPECT_TRUE(EndsWithJobEnd(d));
    }
}

// A job cancelled while its second page arrives ends that page at a band
// boundary and ends the job: the stream decodes to whole pages and ends with
// the job-end commands, so the printer is ready for the next job.
TEST_F(ServerTest, CancelMidJobEndsTheStreamCleanly) {
    const vxhost::Image page = vxhost::DrawTestChart(kA5Width, kA5Height);
    std::string error;
    ASSERT_TRUE(WritePwgRaster(dir.Path() + "/one.pwg", page, kDpi, 1, error)) << error;
    ASSERT_TRUE(WritePwgRaster(dir.Path() + "/three.pwg", page, kDpi, 3, error)) << error;
    const size_t onePage = ReadBytes(dir.Path() + "/one.pwg").size();
    const std::vector<uint8_t> raster = ReadBytes(dir.Path() + "/three.pwg");
    const std::string stream = devices + "/cancelled.prn";
    bool cancelled = false;
    const int status = StreamPrintJob(server.Port(), kPrinter, "cancelled", raster, onePage + onePage / 2, [&] {
        // The first page is printing: its bands reach the device.
        for (int i = 0; i < 600 && ReadBytes(stream).size() < 100000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const RunResult r = IppTool(server.PrinterUri(kPrinter), "cancel-current-job.test", "");
        cancelled = r.status == 0;
        EXPECT_TRUE(cancelled) << r.output;
    });
    EXPECT_TRUE(cancelled);
    EXPECT_NE(status, -1);
    EXPECT_EQ(WaitForJobEnd(server.Port(), kPrinter, 1, 120000), IPP_JSTATE_CANCELED) << server.Log();

    const vxhost::DecodedStream d = vxhost::DecodeHostStream(ReadBytes(stream));
    ASSERT_TRUE(d.ok()) << d.ErrorText();
    EXPECT_GE(d.result.pages.size(), 1u);
    EXPECT_LT(d.result.pages.size(), 3u);
    EXPECT_TRUE(EndsWithJobEnd(d));

    // The printer goes on with the next job.
    const std::vector<uint8_t> one = ReadBytes(dir.Path() + "/one.pwg");
    EXPECT_EQ(StreamPrintJob(server.Port(), kPrinter, "after", one, one.size(), nullptr), IPP_STATUS_OK);
    EXPECT_EQ(WaitForJobEnd(server.Port(), kPrinter, 2, 300000), IPP_JSTATE_COMPLETED);
    const vxhost::DecodedStream next = vxhost::DecodeHostStream(ReadBytes(devices + "/after.prn"));
    EXPECT_TRUE(next.ok()) << next.ErrorText();
    EXPECT_EQ(next.result.pages.size(), 1u);
}

// A Print-Job test file whose job holds `overrides` (ipptool's collection
// syntax, without the attribute's name).
std::string OverridesTestFile(const std::string& dir, const std::string& overrides,
                              const std::string& jobAttributes = "") {
    const std::string path = dir + "/print-overrides.test";
    std::ofstream(path) << "{\n\tNAME \"Print-Job with page overrides\"\n\tOPERATION Print-Job\n"
                        << "\tGROUP operation-attributes-tag\n\tATTR charset attributes-charset utf-8\n"
                        << "\tATTR language attributes-natural-language en\n\tATTR uri printer-uri $uri\n"
                        << "\tATTR name requesting-user-name $user\n\tATTR name job-name $job_name\n"
                        << "\tATTR mimeMediaType document-format $filetype\n\tGROUP job-attributes-tag\n"
                        << jobAttributes << "\tATTR collection overrides " << overrides << "\n\tFILE $filename\n"
                        << "\tSTATUS successful-ok\n\tEXPECT job-id\n}\n";
    return path;
}

// A job of three pages whose second page is overridden to a cyan adjustment
// of +3 and whose third to monochrome: page 1 prints as the same page of a
// job without overrides, page 2 as vxhost prints the page with that
// adjustment, and page 3 in black alone, as vxhost prints its grey, with the
// job's own calibration again.
TEST_F(ServerTest, PageOverridesChangeOnlyTheirPages) {
    const vxhost::Image page = vxhost::DrawTestChart(kA5Width, kA5Height);
    std::string error;
    ASSERT_TRUE(WritePwgRaster(dir.Path() + "/one.pwg", page, kDpi, 1, error)) << error;
    ASSERT_TRUE(WritePwgRaster(dir.Path() + "/three.pwg", page, kDpi, 3, error)) << error;
    const std::string overrides = OverridesTestFile(
        dir.Path(), "{ MEMBER rangeOfInteger pages 2-2 MEMBER integer vx-adjust-cyan 3 },"
                    "{ MEMBER rangeOfInteger pages 3-3 MEMBER keyword print-color-mode monochrome }");
    const std::string named = std::string(VXPRINTER_TEST_DIR) + "/print-named-job.test";
    auto print = [&](const std::string& test, const std::string& document, const std::string& name) {
        const RunResult r = IppTool(server.PrinterUri(kPrinter), test, document, {"job_name=" + name});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(WaitForJobEnd(server.Port(), kPrinter, JobIdOf(r.output), 300000), IPP_JSTATE_COMPLETED)
            << server.Log();
        return vxhost::DecodeHostStream(ReadBytes(devices + "/" + name + ".prn"));
    };
    const vxhost::DecodedStream plain = print(named, dir.Path() + "/one.pwg", "plain");
    const vxhost::DecodedStream overridden = print(overrides, dir.Path() + "/three.pwg", "overridden");
    ASSERT_TRUE(plain.ok()) << plain.ErrorText();
    ASSERT_TRUE(overridden.ok()) << overridden.ErrorText();
    ASSERT_EQ(overridden.result.pages.size(), 3u);
    EXPECT_TRUE(EndsWithJobEnd(overridden));

    // What vxhost makes of the page's printable area with the override's settings.
    const AreaOnPage a = AreaOf("A5");
    const vxhost::Image area = Crop(page, a.x, a.y, a.width, a.height);
    vxhost::Image grey(area.width, area.height, 1);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const uint8_t* px = area.Row(y) + 3 * static_cast<size_t>(x);
            grey.Row(y)[x] = vxhost::Luminance(px[0], px[1], px[2]);
        }
    auto printWithVxhost = [&](const vxhost::Image& picture, const std::string& name, const std::vector<std::string>& extra) {
        const std::string png = dir.Path() + "/" + name + ".png", prn = dir.Path() + "/" + name + ".prn";
        std::string why;
        EXPECT_TRUE(vxhost::WritePng(png, picture, why)) << why;
        std::vector<std::string> options = {"-p", "A5"};
        options.insert(options.end(), extra.begin(), extra.end());
        const RunResult r = VxhostPrint(png, prn, dir.Path() + "/vxhost-work", options);
        EXPECT_EQ(r.status, 0) << r.output;
        const vxhost::DecodedStream d = vxhost::DecodeHostStream(ReadBytes(prn));
        EXPECT_TRUE(d.ok()) << d.ErrorText();
        return d.ok() && !d.result.pages.empty() ? d.Raster(0) : vxhost::PageRaster{};
    };
    const vxhost::PageRaster cyanPlus = printWithVxhost(area, "cyan", {"-a", "C=3"});
    const vxhost::PageRaster black = printWithVxhost(grey, "grey", {});

    const vxhost::PageRaster first = overridden.Raster(0), second = overridden.Raster(1), third = overridden.Raster(2);
    const vxhost::PageRaster reference = plain.Raster(0);
    // Slot order of the planes: K, Y, M, C.
    for (size_t p = 0; p < 4; ++p) {
        SCOPED_TRACE("plane " + std::to_string(p));
        EXPECT_EQ(first.planes[p].data, reference.planes[p].data);
        EXPECT_EQ(second.planes[p].data, cyanPlus.planes[p].data);
        EXPECT_EQ(third.planes[p].data, black.planes[p].data);
        if (p < 3) {
            EXPECT_EQ(second.planes[p].data, first.planes[p].data);
        }
        if (p > 0) {
            EXPECT_FALSE(PlaneHasInk(third.planes[p]));
        }
    }
    EXPECT_NE(second.planes[3].data, first.planes[3].data);
    EXPECT_TRUE(PlaneHasInk(third.planes[0]));
}

// A job in monochrome whose pages an override asks in colour prints those
// pages with the colour inks and the others in black alone: a streamed
// raster's second page, and a PNG's one page (PAPPL would hand it over grey).
TEST_F(ServerTest, AMonochromeJobPrintsThePagesOverriddenToColourInColour) {
    const vxhost::Image page = vxhost::DrawTestChart(kA5Width, kA5Height);
    std::string error;
    ASSERT_TRUE(WritePwgRaster(dir.Path() + "/two.pwg", page, kDpi, 2, error)) << error;
    ASSERT_TRUE(WritePngWithDpi(dir.Path() + "/chart.png", vxhost::DrawTestChart(1200, 1600), kDpi, error)) << error;
    const std::string mono = "\tATTR keyword print-color-mode monochrome\n";
    auto print = [&](const std::string& overrides, const std::string& document, const std::string& name) {
        const RunResult r = IppTool(server.PrinterUri(kPrinter), OverridesTestFile(dir.Path(), overrides, mono),
                                    document, {"job_name=" + name});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(WaitForJobEnd(server.Port(), kPrinter, JobIdOf(r.output), 300000), IPP_JSTATE_COMPLETED)
            << server.Log();
        return vxhost::DecodeHostStream(ReadBytes(devices + "/" + name + ".prn"));
    };
    const vxhost::DecodedStream raster =
        print("{ MEMBER rangeOfInteger pages 2-2 MEMBER keyword print-color-mode color }", dir.Path() + "/two.pwg", "raster");
    ASSERT_TRUE(raster.ok()) << raster.ErrorText();
    ASSERT_EQ(raster.result.pages.size(), 2u);
    EXPECT_TRUE(PlaneHasInk(raster.Raster(0).planes[0]));
    EXPECT_FALSE(PlaneHasInk(raster.Raster(0).planes[3]));
    EXPECT_TRUE(PlaneHasInk(raster.Raster(1).planes[3]));

    const vxhost::DecodedStream picture =
        print("{ MEMBER rangeOfInteger pages 1-1 MEMBER keyword print-color-mode auto }", dir.Path() + "/chart.png", "picture");
    ASSERT_TRUE(picture.ok()) << picture.ErrorText();
    ASSERT_EQ(picture.result.pages.size(), 1u);
    EXPECT_TRUE(PlaneHasInk(picture.Raster(0).planes[3]));
}

// An override of what a page cannot change (the media, part of the job's
// print mode) fails the job before it prints, with a message naming it.
TEST_F(ServerTest, AnOverrideThePrinterCannotHonourFailsTheJob) {
    std::string error;
    ASSERT_TRUE(WritePwgRaster(dir.Path() + "/one.pwg", vxhost::DrawTestChart(kA5Width, kA5Height), kDpi, 1, error))
        << error;
    const std::string test =
        OverridesTestFile(dir.Path(), "{ MEMBER rangeOfInteger pages 1-1 MEMBER keyword media iso_a4_210x297mm }");
    const RunResult r = IppTool(server.PrinterUri(kPrinter), test, dir.Path() + "/one.pwg", {"job_name=refused"});
    ASSERT_EQ(r.status, 0) << r.output;
    const int job = JobIdOf(r.output);
    EXPECT_EQ(WaitForJobEnd(server.Port(), kPrinter, job, 60000), IPP_JSTATE_ABORTED);
    const RunResult attrs =
        IppTool(server.PrinterUri(kPrinter) + "/" + std::to_string(job), "get-job-attributes.test", "");
    EXPECT_NE(attrs.output.find("'media' cannot change from page to page"), std::string::npos) << attrs.output;
    EXPECT_NE(attrs.output.find("aborted-by-system"), std::string::npos) << attrs.output;
    EXPECT_TRUE(!Exists(devices + "/refused.prn") || ReadBytes(devices + "/refused.prn").empty());

    // The printer goes on with the next job.
    const RunResult next = IppTool(server.PrinterUri(kPrinter), std::string(VXPRINTER_TEST_DIR) + "/print-named-job.test",
                                   dir.Path() + "/one.pwg", {"job_name=next"});
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(WaitForJobEnd(server.Port(), kPrinter, JobIdOf(next.output), 300000), IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(vxhost::DecodeHostStream(ReadBytes(devices + "/next.prn")).ok());
}

// A PDF of `pages` A4 pages with text and colour, made by Ghostscript.
bool MakePdf(const std::string& dir, int pages, std::string& pdf, std::string& error) {
    const std::string ps = dir + "/doc.ps";
    pdf = dir + "/doc.pdf";
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Helvetica findfont 36 scalefont setfont\n";
    for (int p = 1; p <= pages; ++p)
        out << "0.1 0.4 0.9 setrgbcolor 72 500 300 200 rectfill\n0.9 0.2 0.1 setrgbcolor 100 300 moveto (Page " << p
            << ") show\n0 setgray 72 100 moveto 500 100 lineto stroke\nshowpage\n";
    out.close();
    const RunResult r = RunProgram({FindProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                             "-sOutputFile=" + pdf, ps},
                            60000);
    error = r.output;
    return r.status == 0 && Exists(pdf);
}

// The printing system as a client: a scheduler of the test's own on a
// loopback port makes a queue with -m everywhere from what the printer
// application answers, and prints a PDF to it.
TEST_F(ServerTest, PrintingSystemQueueFromEverywherePrintsAPdf) {
    const std::string cupsd = FindProgram("cupsd"), lpadmin = FindProgram("lpadmin"), lp = FindProgram("lp"),
                      gs = FindProgram("gs");
    if (cupsd.empty() || lpadmin.empty() || lp.empty() || gs.empty())
        GTEST_SKIP() << "cupsd, lpadmin, lp or gs is not installed";
    std::string pdf, error;
    ASSERT_TRUE(MakePdf(dir.Path(), 1, pdf, error)) << error;

    // The scheduler's own directories; its filters and backends run as lp.
    const std::string root = dir.Path() + "/cups";
    for (const char* sub : {"", "/etc", "/spool", "/spool/tmp", "/log", "/cache", "/run"})
        std::filesystem::create_directories(root + sub);
    for (const std::string& d : {dir.Path(), root, root + "/spool", root + "/spool/tmp", root + "/cache"})
        std::filesystem::permissions(d, std::filesystem::perms(0755));
    chmod(pdf.c_str(), 0644);
    const int port = FreeLoopbackPort();
    std::ofstream(root + "/etc/cupsd.conf")
        << "Listen 127.0.0.1:" << port << "\nLogLevel debug\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
        << "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
        << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    std::ofstream(root + "/etc/cups-files.conf")
        << "ServerRoot " << root << "/etc\nRequestRoot " << root << "/spool\nTempDir " << root << "/spool/tmp\n"
        << "CacheDir " << root << "/cache\nStateDir " << root << "/run\nErrorLog " << root << "/log/error_log\n"
        << "AccessLog " << root << "/log/access_log\nPageLog " << root << "/log/page_log\n"
        << "User lp\nGroup lp\nSandboxing Relaxed\n";
    Process scheduler;
    ASSERT_TRUE(scheduler.Start({cupsd, "-f", "-c", root + "/etc/cupsd.conf", "-s", root + "/etc/cups-files.conf"},
                                root + "/log/cupsd.out"));
    ASSERT_TRUE(WaitForPort(port, 20000)) << ReadText(root + "/log/error_log");
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::vector<std::string> env = {"CUPS_SERVER=" + host};

    const RunResult add =
        RunProgram({lpadmin, "-h", host, "-p", "q", "-E", "-v", server.PrinterUri(kPrinter), "-m", "everywhere"}, 120000, env);
    ASSERT_EQ(add.status, 0) << add.output << ReadText(root + "/log/error_log");
    // The scheduler makes the queue's PPD from the printer's answers after
    // lpadmin returns; the queue prints in colour once it is there.
    RunResult options;
    for (int i = 0; i < 600 && options.output.find("RGB") == std::string::npos; ++i) {
        options = RunProgram({FindProgram("lpoptions"), "-h", host, "-p", "q", "-l"}, 30000, env);
        if (options.output.find("RGB") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(options.output.find("RGB"), std::string::npos) << options.output;
    const RunResult print = RunProgram({lp, "-h", host, "-d", "q", pdf}, 60000, env);
    ASSERT_EQ(print.status, 0) << print.output;

    // The scheduler hands the document on; the printer application's job 1 completes.
    int state = 0;
    for (int i = 0; i < 3000 && state < IPP_JSTATE_CANCELED; ++i) {
        state = JobState(server.Port(), kPrinter, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << ReadText(root + "/log/error_log") << server.Log();
    // ... and the scheduler's job completes too.
    RunResult done;
    for (int i = 0; i < 300 && done.output.find("q-1") == std::string::npos; ++i) {
        done = RunProgram({FindProgram("lpstat"), "-h", host, "-W", "completed", "-o", "q"}, 30000, env);
        if (done.output.find("q-1") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    scheduler.Stop();

    const std::vector<std::string> files = FilesIn(devices);
    ASSERT_EQ(files.size(), 1u) << server.Log();
    const vxhost::DecodedStream d = vxhost::DecodeHostStream(ReadBytes(files.front()));
    ASSERT_TRUE(d.ok()) << d.ErrorText();
    EXPECT_EQ(d.result.pages.size(), 1u);
    EXPECT_TRUE(EndsWithJobEnd(d));
    const vxhost::PageRaster page = d.Raster(0);
    EXPECT_TRUE(PlaneHasInk(page.planes[0]));  // the text and the line: black ink
    EXPECT_TRUE(PlaneHasInk(page.planes[3]));  // the blue box: cyan ink
    EXPECT_NE(done.output.find("q-1"), std::string::npos) << done.output;
}

// The web interface in a real browser: the printer's page renders, a
// calibration setting chosen in its form changes the next job's adjusted
// plane and nothing else, and the setting outlives a restart of the server.
TEST_F(ServerTest, WebInterfaceSettingChangesTheNextJobAndPersists) {
    const std::string chromium = FindProgram("chromium"), python = FindProgram("python3");
    if (chromium.empty() || python.empty()) GTEST_SKIP() << "chromium or python3 is not installed";
    const vxhost::Image page = vxhost::DrawTestChart(kA5Width, kA5Height);
    std::string error;
    ASSERT_TRUE(WritePwgRaster(dir.Path() + "/page.pwg", page, kDpi, 1, error)) << error;
    const std::vector<uint8_t> raster = ReadBytes(dir.Path() + "/page.pwg");
    auto print = [&](const std::string& name, int job) {
        EXPECT_EQ(StreamPrintJob(server.Port(), kPrinter, name, raster, raster.size(), nullptr), IPP_STATUS_OK);
        EXPECT_EQ(WaitForJobEnd(server.Port(), kPrinter, job, 300000), IPP_JSTATE_COMPLETED) << server.Log();
        const vxhost::DecodedStream d = vxhost::DecodeHostStream(ReadBytes(devices + "/" + name + ".prn"));
        EXPECT_TRUE(d.ok()) << d.ErrorText();
        EXPECT_EQ(d.result.pages.size(), 1u);
        return d.ok() && !d.result.pages.empty() ? d.Raster(0) : vxhost::PageRaster{};
    };
    const vxhost::PageRaster before = print("before", 1);

    const std::string screenshot = std::string(VXPRINTER_ARTEFACT_DIR) + "/vxprinter-printer-page.png";
    const RunResult web = RunProgram({python, std::string(VXPRINTER_TEST_DIR) + "/web_settings.py", chromium,
                                      "http://localhost:" + std::to_string(server.Port()), kPrinter, "vx-adjust-cyan",
                                      "3", screenshot, dir.Path() + "/browser-profile"},
                                     180000);
    if (web.status == 77) GTEST_SKIP() << "chromium cannot start here: " << web.output;
    ASSERT_EQ(web.status, 0) << web.output << server.Log();
    vxhost::Image shot;
    ASSERT_TRUE(vxhost::ReadPng(screenshot, shot, error)) << error;
    EXPECT_GT(shot.width, 300);

    const vxhost::PageRaster after = print("after", 2);
    // Slot order of the planes: K, Y, M, C.
    for (size_t p = 0; p < 3; ++p) EXPECT_EQ(after.planes[p].data, before.planes[p].data) << "plane " << p;
    EXPECT_NE(after.planes[3].data, before.planes[3].data);
    EXPECT_TRUE(PlaneHasInk(after.planes[3]));

    // The saved state keeps the setting: after a restart the printer still
    // has it, as IPP clients see it.
    ASSERT_EQ(server.Stop(), 0) << server.Log();
    ASSERT_TRUE(server.Start()) << server.Log();
    const RunResult settings =
        IppTool(server.PrinterUri(kPrinter), std::string(VXPRINTER_TEST_DIR) + "/printer-settings.test", "",
                {"vx_quality=auto", "vx_calibration=true", "vx_adjust_cyan=3"});
    EXPECT_EQ(settings.status, 0) << settings.output;
}

}  // namespace
}  // namespace vxprinter_test
