// End-to-end: the test chart printed through the three libraries in every
// media, quality, colour mode and page mode the database lists; the stream
// decoded again must give back exactly the planes that were fed to outmod.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration.h"
#include "platform_control.h"
#include "print_job.h"
#include "print_settings.h"
#include "stream_decode.h"
#include "table_curves.h"
#include "test_chart.h"

namespace vxhost {
namespace {

namespace fs = std::filesystem;

// A small page keeps every combination quick: the smallest custom paper the
// printer takes, with a wide chart that covers the top of its area.
constexpr char kSmallPaper[] = "90x120";

struct Printed {
    JobSettings job;
    std::vector<PageCapture> capture;
    std::vector<uint8_t> stream;
};

// The dot level a converted pixel stands for: type 2 counts its dots, type 3
// adds its two halves; unconverted pixels are their level.
unsigned LevelAfterConversion(const PlaneFormat& f, unsigned v) {
    if (f.conversionType == 2) return static_cast<unsigned>(std::popcount(v));
    if (f.conversionType == 3) return (v >> 2) + (v & 3u);
    return v;
}

PlaneCurves Identity() {
    PlaneCurves c;
    c.fill(IdentityCurve());
    return c;
}

::testing::AssertionResult Print(const PrintChoices& choices, const PlaneCurves& curves,
                                 const std::vector<const Image*>& pages, Printed& out) {
    std::string error;
    if (!ResolveJob(choices, out.job, error)) return ::testing::AssertionFailure() << error;
    MemorySink sink;
    PrintHooks hooks;
    hooks.capture = &out.capture;
    if (!PrintPages(out.job, curves, pages, sink, hooks, error)) return ::testing::AssertionFailure() << error;
    out.stream = sink.Bytes();
    return ::testing::AssertionSuccess();
}

// Every row of every plane of the decoded pages equals what outmod was handed
// (after its in-place dot conversion), and the conversion kept each dot level.
void ExpectRoundTrip(const Printed& p, const std::string& what) {
    const DecodedStream d = DecodeHostStream(p.stream);
    ASSERT_TRUE(d.ok()) << what << ": offset " << d.ErrorOffset() << ": " << d.ErrorText();
    ASSERT_TRUE(d.modeKnown) << what;
    ASSERT_EQ(d.result.pages.size(), p.capture.size()) << what;
    for (int pl = 0; pl < kPlaneCount; ++pl) {
        EXPECT_EQ(d.formats[static_cast<size_t>(pl)].depth, p.job.planes[static_cast<size_t>(pl)].depth) << what;
        EXPECT_EQ(d.formats[static_cast<size_t>(pl)].conversionType,
                  p.job.planes[static_cast<size_t>(pl)].conversionType)
            << what;
    }
    EXPECT_EQ(d.result.layout.bandSlots, p.job.bandSlots) << what;
    EXPECT_EQ(d.result.layout.linesPerBand, p.job.linesPerBand) << what;
    for (size_t page = 0; page < p.capture.size(); ++page) {
        const PageRaster back = d.Raster(page, p.job.areaWidth);
        for (int pl = 0; pl < kPlaneCount; ++pl) {
            const PlaneRaster& sent = p.capture[page].sent.planes[static_cast<size_t>(pl)];
            const PlaneRaster& fed = p.capture[page].fed.planes[static_cast<size_t>(pl)];
            const PlaneRaster& got = back.planes[static_cast<size_t>(pl)];
            ASSERT_EQ(got.bytesPerLine, sent.bytesPerLine) << what;
            ASSERT_GE(got.lines, 1);
            long inkRows = 0;
            for (int y = 0; y < sent.lines; ++y) {
                const bool same = y < got.lines ? std::equal(sent.Line(y), sent.Line(y) + sent.bytesPerLine, got.Line(y))
                                                : std::all_of(sent.Line(y), sent.Line(y) + sent.bytesPerLine,
                                                              [](uint8_t b) { return b == 0; });
                ASSERT_TRUE(same) << what << ": page " << page << " plane " << kPlaneLetters[static_cast<size_t>(pl)]
                                  << " row " << y;
                const bool ink =
                    std::any_of(sent.Line(y), sent.Line(y) + sent.bytesPerLine, [](uint8_t b) { return b != 0; }) ||
                    std::any_of(fed.Line(y), fed.Line(y) + fed.bytesPerLine, [](uint8_t b) { return b != 0; });
                if (!ink) continue;
                ++inkRows;
                for (int x = 0; x < p.job.areaWidth; ++x) {
                    const unsigned a = fed.Pixel(x, y), b = sent.Pixel(x, y);
                    const bool kept = fed.format.conversionType == 1 ? (a == b || (a == 1 && b == 3))
                                                                     : LevelAfterConversion(fed.format, b) == a;
                    if (!kept) {
                        ADD_FAILURE() << what << ": conversion changed level " << a << " to " << b << " at " << x
                                      << "," << y << " plane " << pl;
                        return;
                    }
                }
            }
            if (!p.job.monochrome || pl == kBlack) {
                EXPECT_GT(inkRows, 0) << what << " plane " << pl;
            } else {
                EXPECT_EQ(inkRows, 0) << what << " plane " << pl;
            }
        }
    }
}

TEST(PrintEndToEnd, EveryListedModeRoundTrips) {
    const Image chart = DrawTestChart(400, 64);
    Database db;
    std::vector<ListItem> media, qualities;
    ASSERT_TRUE(db.List(key::kMediaList, media));
    ASSERT_EQ(media.size(), 9u);
    int prints = 0;
    for (const ListItem& m : media) {
        db.Set(param::kMedia, static_cast<int32_t>(m.optionValue));
        ASSERT_TRUE(db.List(key::kQualityList, qualities));
        for (const ListItem& q : qualities) {
            for (bool mono : {false, true}) {
                for (bool continuous : {false, true}) {
                    PrintChoices c;
                    c.paper = kSmallPaper;
                    c.media = std::to_string(m.optionValue);
                    c.quality = static_cast<int>(q.optionValue);
                    c.monochrome = mono;
                    c.continuous = continuous;
                    c.fullArea = continuous;  // both page areas are covered as well
                    const std::string what = "media " + c.media + " quality " + std::to_string(c.quality) +
                                             (mono ? " mono" : " colour") + (continuous ? " continuous" : " normal");
                    Printed p;
                    ASSERT_TRUE(Print(c, Identity(), {&chart}, p)) << what;
                    ExpectRoundTrip(p, what);
                    if (::testing::Test::HasFatalFailure()) return;
                    ++prints;
                }
            }
        }
    }
    EXPECT_EQ(prints, 21 * 4);  // the database's 21 media-quality pairs
}

// Several pages, the picture filling each: with the colour delay, colour
// bands of one page leave in the next page's calls.
TEST(PrintEndToEnd, MultiPageJobsInBothPageModes) {
    const Image a = DrawTestChart(90, 120);
    Image b(30, 40, 3);  // a colour gradient as the second page
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            b.Row(y)[3 * x] = static_cast<uint8_t>(x * 8);
            b.Row(y)[3 * x + 1] = static_cast<uint8_t>(y * 6);
            b.Row(y)[3 * x + 2] = 90;
        }
    for (bool continuous : {false, true}) {
        PrintChoices c;
        c.paper = kSmallPaper;
        c.media = "plain";
        c.quality = 2;  // two-bit planes with the colour delay
        c.continuous = continuous;
        Printed p;
        ASSERT_TRUE(Print(c, Identity(), {&a, &b, &a}, p));
        ASSERT_GT(p.job.bandSlots, 1);
        ExpectRoundTrip(p, continuous ? "continuous" : "normal");
    }
}

// A picture that reaches the bottom of the printable area, whose height is
// no whole number of bands: in continuous mode the last, partial band of each
// page must still be printed.
TEST(PrintEndToEnd, ContinuousPagesKeepTheirLastPartialBand) {
    // Red, green, blue and black stripes from top to bottom, taller than the
    // area, so every plane carries ink down to the last line.
    Image tall(8, 4000, 3);
    static constexpr uint8_t kStripes[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    for (int y = 0; y < tall.height; ++y)
        for (int x = 0; x < tall.width; ++x)
            for (int ch = 0; ch < 3; ++ch) tall.Row(y)[3 * x + ch] = kStripes[x / 2][ch];
    for (const char* paper : {kSmallPaper, "A4"}) {
        PrintChoices c;
        c.paper = paper;
        c.media = "plain";
        c.quality = 2;
        c.continuous = true;
        Printed p;
        ASSERT_TRUE(Print(c, Identity(), {&tall, &tall}, p)) << paper;
        ASSERT_NE(p.job.areaHeight % p.job.linesPerBand, 0) << paper << ": the area must end inside a band";
        ExpectRoundTrip(p, std::string("continuous ") + paper);
    }
}

TEST(PrintEndToEnd, StreamFollowsTheDocumentedJobOrder) {
    const Image chart = DrawTestChart(100, 64);
    for (bool continuous : {false, true}) {
        PrintChoices c;
        c.paper = kSmallPaper;
        c.continuous = continuous;
        Printed p;
        ASSERT_TRUE(Print(c, Identity(), {&chart, &chart}, p));
        const FramedStream f = FrameStream(p.stream);
        ASSERT_TRUE(f.ok()) << f.error;
        std::string order;
        for (const FramedCommand& cmd : f.commands) {
            const std::string tag = cmd.fromOutput ? "o" : cmd.name.substr(0, cmd.name.find(' '));
            if (order.empty() || order.substr(order.rfind('|') + 1) != tag) order += "|" + tag;
        }
        const std::string head = "|reset|ESC|raster|print|resolution|dot|page|paper|o";
        const std::string tail = "|end|raster|reset";
        EXPECT_EQ(order.substr(0, head.size()), head);
        EXPECT_EQ(order.substr(order.size() - tail.size()), tail);
        const size_t ends = static_cast<size_t>(std::count_if(f.commands.begin(), f.commands.end(), [](const FramedCommand& cmd) {
            return cmd.name == "page end, form feed";
        }));
        EXPECT_EQ(ends, continuous ? 0u : 2u) << order;
    }
}

// outmod refusing memory at any point of a job: the host reports it, names
// outmod, and leaves no session block behind.
TEST(PrintEndToEnd, AllocationFailuresEndTheJobCleanly) {
    PrintChoices c;
    c.paper = kSmallPaper;
    c.quality = 2;
    JobSettings job;
    std::string error;
    ASSERT_TRUE(ResolveJob(c, job, error)) << error;
    const Image chart = DrawTestChart(200, 64);
    int failures = 0;
    for (int after : {0, 1, 2, 3, 4, 6, 9, 14, 30, 60, 200}) {
        const int32_t heap = PlatformLiveCount("heap");
        MemorySink sink;
        PlatformFailCall("GlobalAlloc", after);
        const bool ok = PrintPages(job, Identity(), {&chart}, sink, PrintHooks{}, error);
        PlatformFailCall("GlobalAlloc", -1);
        EXPECT_EQ(PlatformLiveCount("heap"), heap) << "allocation " << after;
        if (!ok) {
            ++failures;
            EXPECT_NE(error.find("outmod"), std::string::npos) << error;
        }
    }
    EXPECT_GE(failures, 4);
}

class CalibratedPrint : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = fs::temp_directory_path() / ("vxhost_cal_" + std::to_string(::getpid()));
        fs::remove_all(work_);
    }
    void TearDown() override { fs::remove_all(work_); }
    // The planes printed with the table file that calmod answers for `adjust`.
    std::vector<PageCapture> PrintWith(std::array<int, 4> adjust, std::string& tableUsed) {
        PrintChoices c;
        c.paper = kSmallPaper;
        c.quality = 4;
        c.adjust = adjust;
        JobSettings job;
        std::string error;
        EXPECT_TRUE(ResolveJob(c, job, error)) << error;
        CalibrationRequest r;
        r.tableDir = fs::path(VX_SAMPLE_TABLE_FILE).parent_path().string();
        r.workDir = work_.string();
        r.tableName = job.tableFileName;
        r.media = job.mediaCode;
        r.quality = job.quality;
        r.adjust = adjust;
        CalibrationAnswer answer;
        EXPECT_TRUE(Calibrate(r, answer, error)) << error;
        EXPECT_EQ(answer.result, 0);
        tableUsed = answer.outPath;
        TableCurves curves;
        EXPECT_TRUE(ReadTableCurvesFile(answer.outPath, curves, error)) << error;
        const Image chart = DrawTestChart(200, 64);
        MemorySink sink;
        std::vector<PageCapture> capture;
        PrintHooks hooks;
        hooks.capture = &capture;
        EXPECT_TRUE(PrintPages(job, PlaneCurvesOf(TableForQuality(curves, job.quality)), {&chart}, sink, hooks, error));
        const DecodedStream d = DecodeHostStream(sink.Bytes());
        EXPECT_TRUE(d.ok()) << d.ErrorText();
        return capture;
    }
    fs::path work_;
};

TEST_F(CalibratedPrint, DiffersFromNeutralExactlyInTheAdjustedPlanes) {
    std::string neutralTable, table;
    const auto neutral = PrintWith({0, 0, 0, 0}, neutralTable);
    ASSERT_EQ(neutral.size(), 1u);
    struct Case {
        std::array<int, 4> adjust;  // C, M, Y, K
        std::array<bool, 4> changed;  // K, Y, M, C
    };
    const Case cases[] = {
        {{3, 0, 0, 0}, {false, false, false, true}},
        {{0, 0, 0, -3}, {true, false, false, false}},
        {{0, -3, 3, 0}, {false, true, true, false}},
        {{-8, 3, 3, 3}, {false, false, false, false}},  // no calibration at all
    };
    for (const Case& c : cases) {
        const auto got = PrintWith(c.adjust, table);
        ASSERT_EQ(got.size(), 1u);
        for (int p = 0; p < kPlaneCount; ++p) {
            const auto sp = static_cast<size_t>(p);
            const bool differs = got[0].fed.planes[sp].data != neutral[0].fed.planes[sp].data;
            EXPECT_EQ(differs, c.changed[sp]) << "plane " << kPlaneLetters[sp] << " with C,M,Y,K " << c.adjust[0]
                                              << "," << c.adjust[1] << "," << c.adjust[2] << "," << c.adjust[3];
        }
    }
    EXPECT_NE(neutralTable, table);
}

}  // namespace
}  // namespace vxhost
