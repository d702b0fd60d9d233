// The streams of a table of jobs stay byte for byte what the host printed
// when the streaming pipeline replaced the whole-page one: the test chart in
// every media, quality, colour mode and page mode, and multi-page jobs of
// pictures that are scaled up, scaled down and printed 1:1. Each stream is
// compared by its length and a 64-bit FNV-1a hash, made at every vector
// level the processor runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "database.h"
#include "platform_control.h"
#include "print_job.h"
#include "print_settings.h"
#include "test_chart.h"
#include "vector_levels.h"

namespace vxhost {
namespace {

struct Fingerprint {
    size_t size;
    uint64_t hash;
    bool operator==(const Fingerprint&) const = default;
};

Fingerprint Of(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return {bytes.size(), h};
}

PlaneCurves Identity() {
    PlaneCurves c;
    c.fill(IdentityCurve());
    return c;
}

// A steep tone curve per plane, so that the curve's effect is in the stream too.
PlaneCurves Steep() {
    PlaneCurves c;
    for (size_t p = 0; p < c.size(); ++p)
        for (int i = 0; i < kCurveEntries; ++i)
            c[p][static_cast<size_t>(i)] = static_cast<uint16_t>(std::min(kCurveTop, i * (20 + 4 * static_cast<int>(p)) + 8));
    return c;
}

Image Gradient(int w, int h, int channels) {
    Image img(w, h, channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < channels; ++ch)
                img.Row(y)[x * channels + ch] = static_cast<uint8_t>((x * 7 + y * 3 + ch * 85 + (x * y) % 13) & 255);
    return img;
}

const std::map<std::string, Fingerprint>& Expected() {
    static const std::map<std::string, Fingerprint> table = {
#include "stream_golden_table.inc"
    };
    return table;
}

void Check(const std::string& name, const PrintChoices& choices, const PlaneCurves& curves,
           const std::vector<const Image*>& pages, std::string& table) {
    JobSettings job;
    std::string error;
    PlatformSetLocalTime(2026, 3, 14, 15, 9, 26);  // the job start carries the time
    const bool resolved = ResolveJob(choices, job, error);
    PlatformUseSystemClock();
    ASSERT_TRUE(resolved) << name << ": " << error;
    const auto it = Expected().find(name);
    for (VectorLevel level : LevelsToTest()) {
        const LevelScope scope(level);
        MemorySink sink;
        ASSERT_TRUE(PrintPages(job, curves, pages, sink, PrintHooks{}, error)) << name << ": " << error;
        const Fingerprint got = Of(sink.Bytes());
        if (level == VectorLevel::kBaseline) {
            char line[160];
            std::snprintf(line, sizeof line, "{\"%s\", {%zu, 0x%016llxull}},\n", name.c_str(), got.size,
                          static_cast<unsigned long long>(got.hash));
            table += line;
        }
        ASSERT_NE(it, Expected().end()) << "no fingerprint for " << name;
        EXPECT_EQ(it->second.size, got.size) << name << " " << LevelName(level);
        EXPECT_EQ(it->second.hash, got.hash) << name << " " << LevelName(level);
    }
}

TEST(StreamGolden, TestChartInEveryListedMode) {
    const Image chart = DrawTestChart(400, 64);
    Database db;
    std::vector<ListItem> media, qualities;
    ASSERT_TRUE(db.List(key::kMediaList, media));
    std::string table;
    for (const ListItem& m : media) {
        db.Set(param::kMedia, static_cast<int32_t>(m.optionValue));
        ASSERT_TRUE(db.List(key::kQualityList, qualities));
        for (const ListItem& q : qualities)
            for (bool mono : {false, true})
                for (bool continuous : {false, true}) {
                    PrintChoices c;
                    c.paper = "90x120";
                    c.media = std::to_string(m.optionValue);
                    c.quality = static_cast<int>(q.optionValue);
                    c.monochrome = mono;
                    c.continuous = continuous;
                    c.fullArea = continuous;
                    Check("chart m" + c.media + " q" + std::to_string(c.quality) + (mono ? " mono" : " colour") +
                              (continuous ? " continuous" : " normal"),
                          c, Identity(), {&chart}, table);
                }
    }
    if (HasFailure()) std::fputs(table.c_str(), stdout);
}

TEST(StreamGolden, MultiPageJobsScaledEveryWay) {
    const Image chart = DrawTestChart(90, 120);
    const Image small = Gradient(37, 29, 3);     // enlarged
    const Image grey = Gradient(61, 45, 1);      // enlarged, grey
    const Image large = Gradient(2300, 1900, 3); // reduced
    std::string table;
    for (bool continuous : {false, true})
        for (int quality : {2, 4}) {
            PrintChoices c;
            c.paper = "90x120";
            c.media = "plain";
            c.quality = quality;
            c.continuous = continuous;
            const std::string mode = " q" + std::to_string(quality) + (continuous ? " continuous" : " normal");
            Check("pages" + mode, c, Identity(), {&chart, &small, &grey, &large, &chart}, table);
            Check("steep" + mode, c, Steep(), {&small, &large}, table);
        }
    if (HasFailure()) std::fputs(table.c_str(), stdout);
}

// A page printed 1:1: the picture is exactly the printable area.
TEST(StreamGolden, PictureOfTheAreaSize) {
    PrintChoices c;
    c.paper = "90x120";
    JobSettings job;
    std::string error;
    ASSERT_TRUE(ResolveJob(c, job, error)) << error;
    const Image exact = Gradient(job.areaWidth, job.areaHeight, 3);
    std::string table;
    Check("exact", c, Steep(), {&exact, &exact}, table);
    c.monochrome = true;
    Check("exact mono", c, Steep(), {&exact}, table);
    if (HasFailure()) std::fputs(table.c_str(), stdout);
}

}  // namespace
}  // namespace vxhost
