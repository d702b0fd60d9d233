// Round trips through the raster output library: a host drives its exported
// entry points with generated pages, the pieces it hands back are joined
// into one stream, and the decoder must give back every plane of every page
// exactly as the library was fed it (after its in-place dot conversion).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>

#include "outmod.h"
#include "platform_control.h"
#include "stream_decoder.h"

namespace vxdecode {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int16_t kWidth = 640;  // pixels of every plane

struct Config {
    const char* name;
    uint16_t qualityCode, mediaCode, resolution;
    int16_t continuousMode;  // 1 continuous, 2 normal
    // What the mode table gives for it:
    std::array<int32_t, 4> depth;
    int32_t bandSlots, linesPerBand;
    std::array<int, 4> conversion;
};

struct PagePlan {
    int32_t height;              // page length in lines (continuous: given to the form feed)
    std::vector<int32_t> lines;  // lines the host passes, increasing
};

struct ExpectedRow {
    std::array<Bytes, 4> sent;       // the planes as the host passed them
    std::array<Bytes, 4> converted;  // the planes after the library's in-place conversion
};
using ExpectedPage = std::map<int32_t, ExpectedRow>;

struct Job {
    Bytes stream;
    std::vector<size_t> pageStarts;  // stream size after each form feed
    std::vector<ExpectedPage> pages;
};

void Take(Job& job, const OutputItemList* list) {
    ASSERT_NE(list, nullptr);
    for (uint16_t i = 0; i < list->count; ++i)
        job.stream.insert(job.stream.end(), list->first[i].data, list->first[i].data + list->first[i].length);
}

// One plane of one line: random runs and literals inside a random span, junk outside the
// candidate bytes that left and right leave, sometimes no data or a blank line.
struct PlaneInput {
    Bytes data;
    PlaneLine line{};
};

PlaneInput MakePlane(std::mt19937& random, int32_t depth) {
    PlaneInput in;
    const size_t n = static_cast<size_t>(kWidth * depth / 8);
    in.line.width = kWidth;
    const unsigned kind = random() % 8;
    if (kind == 0) return in;  // no data: blank
    in.data.assign(n, 0);
    in.line.data = in.data.data();
    if (kind == 1) {
        in.line.left = kWidth;  // known blank, whatever the bytes say
        in.data[random() % n] = 0x5A;
        return in;
    }
    if (kind == 2) return in;  // all zero
    const size_t start = random() % n;
    const size_t end = start + random() % (n - start);
    for (size_t i = start; i <= end;) {
        const size_t run = 1 + (random() % 4 == 0 ? random() % 140 : random() % 3);
        const uint8_t value = random() % 5 == 0 ? 0 : static_cast<uint8_t>(random());
        for (size_t k = 0; k < run && i <= end; ++k, ++i) in.data[i] = random() % 3 == 0 ? static_cast<uint8_t>(random()) : value;
    }
    if (kind == 3) {
        // Margins known blank, with junk the library must ignore beyond the candidate bytes.
        const int shift = depth == 1 ? 3 : depth == 2 ? 2 : 1;
        in.line.left = static_cast<int16_t>(random() % (kWidth / 2));
        in.line.right = static_cast<int16_t>(random() % (kWidth / 2));
        const size_t first = static_cast<size_t>(in.line.left >> shift);
        const size_t last = static_cast<size_t>((kWidth - in.line.right - 1) >> shift);
        for (size_t i = 0; i < n; ++i) {
            if (i < first || i > last) in.data[i] = 0xA5;
        }
    }
    return in;
}

// The bytes a decoder must give back for a plane after the library has seen it.
Bytes Expected(const PlaneInput& in, int32_t depth) {
    const size_t n = static_cast<size_t>(kWidth * depth / 8);
    Bytes out(n, 0);
    if (in.line.data == nullptr || in.line.left == in.line.width) return out;
    const int shift = depth == 1 ? 3 : depth == 2 ? 2 : 1;
    const int first = in.line.left >> shift, last = (in.line.width - in.line.right - 1) >> shift;
    for (int i = std::max(first, 0); i <= last && i < static_cast<int>(n); ++i)
        out[static_cast<size_t>(i)] = in.data[static_cast<size_t>(i)];
    return out;
}

Job RunJob(const Config& c, const std::vector<PagePlan>& plan, uint32_t seed) {
    std::mt19937 random(seed);
    Job job;
    OutputInitRecord record{};
    record.interfaceVersion = 116;
    record.mediaCode = c.mediaCode;
    record.qualityCode = c.qualityCode;
    record.resolution = c.resolution;
    record.continuousMode = c.continuousMode;
    record.moduleInstance = PlatformModuleInstance("outmod");
    const bool continuous = c.continuousMode == 1;

    OutputContext* session = nullptr;
    EXPECT_EQ(OutputOpen(&session) & 0xFFFF, OPEN_OK);
    EXPECT_EQ(OutputInit(&session, &record) & 0xFFFF, OUTPUT_OK);
    OutputItemList* list = nullptr;
    for (const auto& page : plan) {
        EXPECT_EQ(OutputInitPart(&session, &record) & 0xFFFF, OUTPUT_OK);
        ExpectedPage expected;
        for (int32_t line : page.lines) {
            std::array<PlaneInput, 4> planes;
            RasterLineDescriptor d{};
            d.line = line;
            auto& rows = expected[line];
            for (size_t p = 0; p < 4; ++p) {
                planes[p] = MakePlane(random, c.depth[p]);
                d.planes[p] = planes[p].line;
                rows.sent[p] = Expected(planes[p], c.depth[p]);
            }
            EXPECT_EQ(OutputProduce(&session, &d, &list) & 0xFFFF, OUTPUT_OK);
            Take(job, list);
            OutputComplete(&session, 0);
            for (size_t p = 0; p < 4; ++p) rows.converted[p] = Expected(planes[p], c.depth[p]);
        }
        job.pages.push_back(std::move(expected));
        if (continuous) {
            EXPECT_EQ(OutputFormFeed(&session, &list, page.height) & 0xFFFF, OUTPUT_OK);
            Take(job, list);
            OutputComplete(&session, 0);
            job.pageStarts.push_back(job.stream.size());
        } else {
            EXPECT_EQ(OutputFlush(&session, &list) & 0xFFFF, OUTPUT_OK);
            Take(job, list);
            OutputComplete(&session, 0);
        }
    }
    if (continuous) {
        EXPECT_EQ(OutputFlush(&session, &list) & 0xFFFF, OUTPUT_OK);
        Take(job, list);
        OutputComplete(&session, 0);
    }
    OutputClose(&session);
    return job;
}

DecodeResult Compare(const Config& c, const std::vector<PagePlan>& plan, const Job& job, bool markPages) {
    SCOPED_TRACE(markPages ? "page starts given" : "page ends inferred");
    DecodeOptions o;
    o.depth = c.depth;
    o.widthPixels = {kWidth, kWidth, kWidth, kWidth};
    o.bandSlots = c.bandSlots;
    for (const auto& page : plan) o.pageLines.push_back(page.height);
    if (markPages) o.pageStarts = job.pageStarts;
    auto r = DecodeStream(job.stream, o);
    EXPECT_TRUE(r.ok()) << ErrorName(r.error->code) << " at " << r.error->offset << ": " << r.error->message;
    EXPECT_EQ(r.layout.linesPerBand, c.linesPerBand);
    EXPECT_EQ(r.layout.continuous, c.continuousMode == 1);
    EXPECT_EQ(r.pages.size(), plan.size());
    if (!r.ok() || r.pages.size() != plan.size()) return r;
    for (size_t page = 0; page < plan.size(); ++page) {
        int mismatches = 0;
        for (int plane = 0; plane < 4; ++plane) {
            EXPECT_LT(r.Summary(page, plane).lastInkRow, plan[page].height) << "page " << page << " plane " << plane;
            const auto q = static_cast<size_t>(plane);
            const Bytes blank(static_cast<size_t>(kWidth * c.depth[q] / 8), 0);
            for (int32_t row = 0; row < plan[page].height; ++row) {
                const auto it = job.pages[page].find(row);
                const Bytes& want = it != job.pages[page].end() ? it->second.converted[q] : blank;
                const Bytes& sent = it != job.pages[page].end() ? it->second.sent[q] : blank;
                const Bytes got = r.Row(page, plane, row);
                if ((got != want || !ConvertedFrom(c.conversion[q], sent, got)) && ++mismatches <= 3)
                    ADD_FAILURE() << "page " << page << " plane " << plane << " row " << row << " differs";
            }
        }
        EXPECT_EQ(mismatches, 0) << "page " << page;
    }
    return r;
}

// Drives the library through the plan and decodes its stream; continuous streams both with
// their page starts and with the page ends inferred.
DecodeResult ExpectRoundTrip(const Config& c, const std::vector<PagePlan>& plan, uint32_t seed) {
    SCOPED_TRACE(c.name);
    const Job job = RunJob(c, plan, seed);
    if (c.continuousMode == 1) Compare(c, plan, job, false);
    return Compare(c, plan, job, true);
}

// Lines in clusters, a jump longer than the delay window, and lines in the last bands.
PagePlan Page(int32_t height, int32_t linesPerBand, int32_t bandSlots, uint32_t seed) {
    std::mt19937 random(seed);
    PagePlan p{height, {}};
    const int32_t window = linesPerBand * (bandSlots + 1);
    int32_t line = static_cast<int32_t>(random() % 3 == 0 ? 0 : random() % 40);
    while (line < height) {
        p.lines.push_back(line);
        const unsigned step = random() % 16;
        line += step == 0 ? window + static_cast<int32_t>(random() % 40) : step < 4 ? 1 + static_cast<int32_t>(random() % 30) : 1;
    }
    return p;
}

const Config kNormal[] = {
    {"1 bit, 16 lines per band", 20, 0, 600, 2, {1, 1, 1, 1}, 1, 16, {0, 0, 0, 0}},
    {"2 bit with colour delay, 16 lines per band", 0, 0, 600, 2, {2, 2, 2, 2}, 11, 16, {1, 0, 0, 0}},
    {"2 bit with colour delay, 1 line per band", 0, 0, 360, 2, {2, 2, 2, 2}, 11, 1, {1, 0, 0, 0}},
    {"4 bit colour, conversion type 2", 5, 18, 300, 2, {1, 4, 4, 4}, 1, 16, {0, 2, 2, 2}},
    {"4 bit colour, conversion type 3", 0, 18, 600, 2, {1, 4, 4, 4}, 1, 16, {0, 3, 3, 3}},
};

TEST(RoundTrip, NormalPagesComeBackExactly) {
    uint32_t seed = 1;
    for (const auto& c : kNormal) {
        const int32_t height = c.linesPerBand == 1 ? 160 : 700;
        ExpectRoundTrip(c, {Page(height, c.linesPerBand, c.bandSlots, seed), Page(height, c.linesPerBand, c.bandSlots, seed + 1)},
                        seed);
        seed += 2;
    }
}

TEST(RoundTrip, ContinuousPagesCarryTheirColourAcross) {
    const Config delayed{"continuous, colour delay", 0, 0, 600, 1, {2, 2, 2, 2}, 21, 8, {1, 0, 0, 0}};
    const Config plain{"continuous, no delay", 20, 0, 600, 1, {1, 1, 1, 1}, 1, 8, {0, 0, 0, 0}};
    for (const auto& c : {delayed, plain}) {
        std::vector<PagePlan> plan;
        for (uint32_t page = 0; page < 3; ++page) {
            PagePlan p = Page(400, 8, c.bandSlots, 100 + page);
            p.lines.front() = 0;  // every page opens at its first band
            plan.push_back(std::move(p));
        }
        // A page starting low while colour from the page before still waits in its slots.
        PagePlan low{400, {}};
        for (int32_t line = 100; line < 140; ++line) low.lines.push_back(line);
        for (int32_t line = 380; line < 400; ++line) low.lines.push_back(line);
        plan.push_back(std::move(low));
        // A last page whose closing bands are blank before the colour that waits for the flush.
        PagePlan last{400, {}};
        for (int32_t line = 0; line < 50; ++line) last.lines.push_back(line);
        for (int32_t line = 300; line < 310; ++line) last.lines.push_back(line);
        plan.push_back(std::move(last));
        const auto r = ExpectRoundTrip(c, plan, 7);
        // The delayed job did carry colour over page ends: colour blocks with ink sent in a
        // page's first positions belong to the page before.
        const bool carried = std::any_of(r.commands.begin(), r.commands.end(), [&](const Command& cmd) {
            return cmd.plane > 0 && cmd.lines > 0 && cmd.position < c.bandSlots - 1;
        });
        EXPECT_EQ(carried, c.bandSlots > 1) << c.name;
    }
}

TEST(RoundTrip, LongSkipsAreSplitAndDecoded) {
    const Config c{"1 line per band, long skip", 20, 0, 360, 2, {1, 1, 1, 1}, 1, 1, {0, 0, 0, 0}};
    ExpectRoundTrip(c, {{70000, {0, 3, 40000, 40001, 69990}}}, 11);
}

}  // namespace
}  // namespace vxdecode
