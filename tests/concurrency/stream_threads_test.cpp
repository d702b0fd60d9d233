// The print stream on a pool of threads: the bytes are the same for any
// number of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job_stream.h"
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

}  // namespace
}  // namespace vxhost
