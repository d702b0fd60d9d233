// The streaming job: a cancel mid-page, the calls refused out of order or
// with wrong rows, and pictures decoded while their page prints.
#include "job_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "picture_feed.h"
#include "print_settings.h"
#include "stream_decode.h"
#include "stream_framing.h"

namespace vxhost {
namespace {

PlaneCurves Identity() {
    PlaneCurves c;
    c.fill(IdentityCurve());
    return c;
}

JobSettings Job(bool continuous, bool mono = false) {
    PrintChoices c;
    c.paper = "90x120";
    c.quality = 2;
    c.continuous = continuous;
    c.monochrome = mono;
    JobSettings job;
    std::string error;
    EXPECT_TRUE(ResolveJob(c, job, error)) << error;
    return job;
}

// Ink on every pixel of every plane: no row is blank.
Image Inked(int w, int h) {
    Image img(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.Row(y) + 3 * x;
            p[0] = static_cast<uint8_t>(40 + (x + y) % 90);
            p[1] = static_cast<uint8_t>(60 + x % 70);
            p[2] = static_cast<uint8_t>(30 + y % 100);
        }
    return img;
}

bool AnyInk(const PlaneRaster& r, int y) {
    return std::any_of(r.Line(y), r.Line(y) + r.bytesPerLine, [](uint8_t b) { return b != 0; });
}

// The stream decodes to the captured pages row for row and ends with the job's end.
void ExpectWholeJob(const std::vector<uint8_t>& stream, const std::vector<PageCapture>& capture, int width) {
    const DecodedStream d = DecodeHostStream(stream);
    ASSERT_TRUE(d.ok()) << d.ErrorOffset() << ": " << d.ErrorText();
    ASSERT_EQ(d.result.pages.size(), capture.size());
    for (size_t page = 0; page < capture.size(); ++page) {
        const PageRaster back = d.Raster(page, width);
        for (size_t pl = 0; pl < kPlaneCount; ++pl) {
            const PlaneRaster& sent = capture[page].sent.planes[pl];
            for (int y = 0; y < sent.lines; ++y) {
                const bool same = y < back.planes[pl].lines
                                      ? std::equal(sent.Line(y), sent.Line(y) + sent.bytesPerLine, back.planes[pl].Line(y))
                                      : !AnyInk(sent, y);
                ASSERT_TRUE(same) << "page " << page << " plane " << pl << " row " << y;
            }
        }
    }
    const FramedStream f = FrameStream(stream);
    ASSERT_TRUE(f.ok()) << f.error;
    ASSERT_GE(f.commands.size(), 3u);
    const auto at = [&](size_t back) { return f.commands[f.commands.size() - back].name; };
    EXPECT_EQ(at(3).rfind("end of raster", 0), 0u) << at(3);
    EXPECT_EQ(at(2).rfind("raster graphics mode", 0), 0u) << at(2);
    EXPECT_EQ(at(1).rfind("reset", 0), 0u) << at(1);
}

// A cancel set in the middle of the second page: the stream stops taking
// rows within a band, and ends that page and the job as a whole job ends.
TEST(JobStream, CancelMidPageEndsOnWholePagesAndTheJobEnd) {
    for (bool continuous : {false, true}) {
        const JobSettings job = Job(continuous);
        const Image page = Inked(job.areaWidth, job.areaHeight);  // printed 1:1: row y is line y
        std::atomic<bool> cancel{false};
        std::vector<PageCapture> capture;
        MemorySink sink;
        StreamOptions options;
        options.cancel = &cancel;
        options.capture = &capture;
        JobStream stream(job, Identity(), sink, options);
        std::string error;
        ASSERT_TRUE(stream.Begin(error)) << error;
        ASSERT_TRUE(StreamImage(stream, page, error)) << error;
        ASSERT_TRUE(stream.BeginPage(page.width, page.height, 3, error)) << error;
        const int before = 300 + 17;  // rows pushed before the cancel
        int pushed = 0;
        for (; pushed < page.height; ++pushed) {
            if (pushed == before) cancel = true;
            if (!stream.PushRow({page.Row(pushed), page.RowBytes()}, error)) break;
        }
        EXPECT_TRUE(stream.Cancelled());
        EXPECT_LT(pushed, before + 64) << "the cancel took more than a band";
        EXPECT_FALSE(stream.BeginPage(page.width, page.height, 3, error));
        ASSERT_TRUE(stream.Cancel(error)) << error;
        EXPECT_FALSE(stream.PageOpen());
        EXPECT_EQ(stream.PagesDone(), 2);
        ASSERT_EQ(capture.size(), 2u);
        // The second page holds the bands done before the cancel, nothing after it.
        const PlaneRaster& k = capture[1].fed.planes[kBlack];
        EXPECT_TRUE(AnyInk(k, before / 64 * 64 - 1));
        for (int y = before; y < k.lines; ++y) ASSERT_FALSE(AnyInk(k, y)) << "row " << y;
        ExpectWholeJob(sink.Bytes(), capture, job.areaWidth);
    }
}

// Calls out of order and wrong rows are refused with a message; a refused
// call leaves the stream as it was, and the job still ends whole.
TEST(JobStream, RefusesCallsOutOfOrderAndWrongRows) {
    const JobSettings job = Job(false);
    const Image picture = Inked(40, 30);
    const std::vector<uint8_t> row(picture.RowBytes(), 128);
    std::vector<PageCapture> capture;
    MemorySink sink;
    StreamOptions options;
    options.capture = &capture;
    JobStream stream(job, Identity(), sink, options);
    std::string error;
    EXPECT_FALSE(stream.BeginPage(40, 30, 3, error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(stream.Begin(error)) << error;
    EXPECT_FALSE(stream.Begin(error));
    EXPECT_FALSE(stream.PushRow(row, error));
    EXPECT_FALSE(stream.EndPage(error));
    struct Bad {
        int w, h, channels;
    };
    for (const Bad& b : {Bad{0, 30, 3}, Bad{40, -1, 3}, Bad{40, 30, 2}, Bad{40, 30, 4}, Bad{1 << 20, 30, 1}}) {
        error.clear();
        EXPECT_FALSE(stream.BeginPage(b.w, b.h, b.channels, error)) << b.w << "x" << b.h << "x" << b.channels;
        EXPECT_FALSE(error.empty());
    }
    ASSERT_TRUE(stream.BeginPage(40, 30, 3, error)) << error;
    EXPECT_FALSE(stream.BeginPage(40, 30, 3, error));
    EXPECT_FALSE(stream.PushRow(std::span<const uint8_t>(row).first(row.size() - 1), error));
    EXPECT_NE(error.find("bytes"), std::string::npos) << error;
    for (int y = 0; y < picture.height; ++y) ASSERT_TRUE(stream.PushRow({picture.Row(y), picture.RowBytes()}, error));
    EXPECT_FALSE(stream.PushRow(row, error));
    EXPECT_NE(error.find("more rows"), std::string::npos) << error;
    ASSERT_TRUE(stream.EndPage(error)) << error;
    ASSERT_TRUE(stream.End(error)) << error;
    EXPECT_FALSE(stream.End(error));
    EXPECT_FALSE(stream.BeginPage(40, 30, 3, error));
    ExpectWholeJob(sink.Bytes(), capture, job.areaWidth);
}

// Curves set between pages tone-map the pages that follow and no page
// before them: each page's planes are those of a stream begun with its
// curves; the call is refused while a page is open.
TEST(JobStream, CurvesSetBetweenPagesApplyToTheFollowingPages) {
    const JobSettings job = Job(false);
    const Image page = Inked(job.areaWidth, 64 * 3);
    PlaneCurves darker = Identity();
    for (int v = 0; v < kCurveEntries; ++v)
        darker[kCyan][static_cast<size_t>(v)] = static_cast<uint16_t>(std::min(kCurveTop, v * 16 + 900));
    auto print = [&](const std::vector<const PlaneCurves*>& perPage) {
        std::vector<PageCapture> capture;
        MemorySink sink;
        StreamOptions options;
        options.capture = &capture;
        JobStream stream(job, *perPage.front(), sink, options);
        std::string error;
        EXPECT_TRUE(stream.Begin(error)) << error;
        for (const PlaneCurves* curves : perPage) {
            EXPECT_TRUE(stream.SetCurves(*curves, error)) << error;
            EXPECT_TRUE(stream.BeginPage(page.width, page.height, 3, error)) << error;
            EXPECT_FALSE(stream.SetCurves(*curves, error));
            for (int y = 0; y < page.height; ++y) EXPECT_TRUE(stream.PushRow({page.Row(y), page.RowBytes()}, error));
            EXPECT_TRUE(stream.EndPage(error)) << error;
        }
        EXPECT_TRUE(stream.End(error)) << error;
        ExpectWholeJob(sink.Bytes(), capture, job.areaWidth);
        return capture;
    };
    const PlaneCurves identity = Identity();
    const std::vector<PageCapture> mixed = print({&identity, &darker, &identity});
    const std::vector<PageCapture> plain = print({&identity});
    const std::vector<PageCapture> dark = print({&darker});
    ASSERT_EQ(mixed.size(), 3u);
    for (size_t p = 0; p < kPlaneCount; ++p) {
        EXPECT_EQ(mixed[0].fed.planes[p].data, plain[0].fed.planes[p].data) << "plane " << p;
        EXPECT_EQ(mixed[1].fed.planes[p].data, dark[0].fed.planes[p].data) << "plane " << p;
        EXPECT_EQ(mixed[2].fed.planes[p].data, plain[0].fed.planes[p].data) << "plane " << p;
    }
    EXPECT_NE(dark[0].fed.planes[kCyan].data, plain[0].fed.planes[kCyan].data);
}

// A picture decoded on its own thread while its page prints gives the bytes of
// the picture decoded first; one whose data ends early fails with its name,
// and the job still ends whole.
TEST(JobStream, PicturesDecodedWhilePrintingGiveTheSameBytes) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vxhost_feed_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string png = (dir / "p.png").string(), cut = (dir / "cut.png").string();
    std::string error;
    // Grain on the colours, so that the compressed rows spread over the file.
    Image grainy = Inked(300, 410);
    uint32_t seed = 1;
    for (uint8_t& v : grainy.pixels) v = static_cast<uint8_t>(v + ((seed = seed * 1103515245u + 12345u) >> 28));
    ASSERT_TRUE(WritePng(png, grainy, error)) << error;
    {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadWholeFile(png, bytes, error)) << error;
        bytes.resize(bytes.size() * 2 / 3);
        ASSERT_TRUE(WriteFileAtomically(cut, bytes, error)) << error;
    }
    const JobSettings job = Job(false);
    MemorySink whole, fed;
    {
        Image image;
        ASSERT_TRUE(ReadImage(png, image, error)) << error;
        JobStream stream(job, Identity(), whole);
        ASSERT_TRUE(stream.Begin(error) && StreamImage(stream, image, error) && stream.End(error)) << error;
    }
    {
        JobStream stream(job, Identity(), fed);
        PictureReader picture;
        bool pictureFailed = true;
        ASSERT_TRUE(picture.Open(png, error)) << error;
        ASSERT_TRUE(stream.Begin(error) && StreamPicture(stream, picture, error, pictureFailed) && stream.End(error))
            << error;
        EXPECT_FALSE(pictureFailed);
    }
    EXPECT_TRUE(fed.Bytes() == whole.Bytes());
    MemorySink sink;
    std::vector<PageCapture> capture;
    StreamOptions options;
    options.capture = &capture;
    JobStream stream(job, Identity(), sink, options);
    // Through libpng, which gives the rows before the damage: the page fails
    // part printed (the host's decoder fails a damaged picture at its first row).
    PictureReader damaged;
    bool pictureFailed = false;
    ASSERT_TRUE(damaged.Open(cut, error, {PngDecoder::kLibpng, 0})) << error;
    ASSERT_TRUE(stream.Begin(error));
    EXPECT_FALSE(StreamPicture(stream, damaged, error, pictureFailed));
    EXPECT_TRUE(pictureFailed);
    EXPECT_NE(error.find("cut.png"), std::string::npos) << error;
    ASSERT_TRUE(stream.Cancel(error)) << error;
    ExpectWholeJob(sink.Bytes(), capture, job.areaWidth);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vxhost
