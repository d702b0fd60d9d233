// The print stream on a pool of threads: the bytes are the same for any
// number of them, and with the picture decoded on a thread of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "job_stream.h"
#include "picture_feed.h"
#include "print_settings.h"
#include "test_chart.h"

namespace vxhost {
namespace {

PlaneCurves Identity() {
    PlaneCurves c;
    c.fill(IdentityCurve());
    return c;
}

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

// One thread and many make the same stream, in every page mode and colour mode,
// for pictures that are reduced, enlarged and printed 1:1.
TEST(JobStream, AnyNumberOfThreadsGivesTheSameBytes) {
    for (bool continuous : {false, true})
        for (bool mono : {false, true}) {
            PrintChoices c;
            c.paper = "90x120";
            c.quality = 2;
            c.continuous = continuous;
            c.monochrome = mono;
            JobSettings job;
            std::string error;
            ASSERT_TRUE(ResolveJob(c, job, error)) << error;
            const Image chart = DrawTestChart(600, 800);
            const Image small = Inked(57, 41);
            const Image exact = Inked(job.areaWidth, job.areaHeight);
            std::vector<uint8_t> first;
            for (int threads : {1, 3}) {
                MemorySink sink;
                StreamOptions options;
                options.threads = threads;
                JobStream stream(job, Identity(), sink, options);
                ASSERT_TRUE(stream.Begin(error)) << error;
                for (const Image* p : {&chart, &small, &exact}) ASSERT_TRUE(StreamImage(stream, *p, error)) << error;
                ASSERT_TRUE(stream.End(error)) << error;
                if (threads == 1)
                    first = sink.Bytes();
                else
                    EXPECT_TRUE(sink.Bytes() == first) << threads << " threads" << (mono ? " mono" : "")
                                                       << (continuous ? " continuous" : "");
            }
        }
}

// A picture decoded on a thread of its own while its bands are made on others
// gives the bytes of the picture decoded first.
TEST(JobStream, DecodingWhilePrintingGivesTheSameBytes) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vxhost_feed_threads_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string png = (dir / "p.png").string();
    std::string error;
    ASSERT_TRUE(WritePng(png, Inked(500, 700), error)) << error;
    PrintChoices c;
    c.paper = "90x120";
    JobSettings job;
    ASSERT_TRUE(ResolveJob(c, job, error)) << error;
    StreamOptions options;
    options.threads = 3;
    MemorySink whole, fed;
    {
        Image image;
        ASSERT_TRUE(ReadImage(png, image, error)) << error;
        JobStream stream(job, Identity(), whole, options);
        ASSERT_TRUE(stream.Begin(error) && StreamImage(stream, image, error) && stream.End(error)) << error;
    }
    {
        JobStream stream(job, Identity(), fed, options);
        PictureReader picture;
        bool pictureFailed = false;
        ASSERT_TRUE(picture.Open(png, error)) << error;
        ASSERT_TRUE(stream.Begin(error) && StreamPicture(stream, picture, error, pictureFailed) && stream.End(error))
            << error;
    }
    EXPECT_TRUE(fed.Bytes() == whole.Bytes());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vxhost
