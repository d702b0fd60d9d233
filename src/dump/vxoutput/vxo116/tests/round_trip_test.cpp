// Seeded random pages in every configuration: the stream the library hands
// back, decoded, gives back the host's planes after dot conversion.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "session_harness.h"
#include "stream_decoder.h"

namespace {

using namespace outmod_test;

// One way of cutting a page into bands. The decoder needs the same figures as the library to put
// the bands back in place.
struct Layout {
    int16_t continuousMode;  // 1 continuous (8 lines per band), 2 normal
    uint16_t resolution;     // normal mode: 600 gives 16 lines per band, 0 gives 1
    bool delay;
    int slots, linesPerBand;
};

constexpr Layout kLayouts[] = {
    {2, 600, false, 1, 16}, {2, 0, false, 1, 1},  {1, 600, false, 1, 8},
    {2, 600, true, 11, 16}, {2, 0, true, 11, 1}, {1, 600, true, 21, 8},
};

// These are the depths a mode table may hold; OutputInit refuses a depth of 3.
constexpr int kDepths[] = {1, 2, 4};
// The conversion bits of a mode table byte: none, then 0x10, 0x20 and 0x40 for types 1, 2 and 3.
constexpr uint8_t kConversionBits[] = {0x00, 0x10, 0x20, 0x40};

// Shift from pixels to bytes: 8, 4 or 2 pixels per byte give 3, 2 or 1.
int ShiftOf(int depth) { return depth == 1 ? 3 : depth == 2 ? 2 : 1; }

// Holds only the rows that were passed to the library, so the lines skipped between them have no
// entry and are not compared.
struct Expected {
    // page -> row -> plane bytes, as the decoder gives them back
    std::vector<std::map<int32_t, std::array<Bytes, 4>>> pages;
};

// Fills one plane line with runs, literals and gaps; sometimes blank in one
// of the ways a host can say so. Bytes outside left and right are junk the
// library must ignore; the expected row holds zeros there.
void MakePlane(std::minstd_rand& rng, int16_t width, int depth, Bytes& data, PlaneLine& line) {
    const auto bytes = static_cast<size_t>((width * depth + 7) / 8);
    line = PlaneLine{nullptr, width, 0, 0, 0};
    // Kind 0 has no data, kind 1 is blank through its left margin and kind 2 has margins with junk
    // outside. The other three kinds are plain lines.
    const auto kind = rng() % 6;
    if (kind == 0) {
        data.clear();
        return;
    }
    data.assign(bytes, 0);
    if (kind == 1) {
        // A left margin equal to the width marks the line as blank. The nonzero byte makes the
        // test fail if the library looks at the data anyway.
        line.left = width;
        data[rng() % bytes] = 0x77;
        return;
    }
    size_t i = rng() % bytes;
    // The end lies between the start and the last byte, so at least one byte is written and the
    // bytes on both sides stay zero.
    const size_t end = i + rng() % (bytes - i);
    while (i <= end) {
        // One run in four may be up to 300 bytes long and the others are 1 to 3, which mixes
        // repeats with literals. The inner loop cuts a run off at the end position.
        const size_t run = 1 + (rng() % 4 == 0 ? rng() % 300 : rng() % 3);
        const auto value = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
        for (size_t k = 0; k < run && i <= end; ++k, ++i) data[i] = value;
    }
    if (kind == 2) {
        // Margins are whole bytes, 0 to 7 on each side. The narrowest plane has 15 bytes at 1 bit
        // per pixel, so at least one byte stays inside.
        const auto ppb = static_cast<unsigned>(8 / depth);
        line.left = static_cast<int16_t>(rng() % 8 * ppb);
        line.right = static_cast<int16_t>(rng() % 8 * ppb);
        data.front() = 0x11;  // ignored when left is not 0
        data.back() = 0x22;
    }
}

// Copies the bytes inside the margins and leaves the rest zero. For 120 pixels at 1 bit with left
// 16 and right 8, bytes 2 to 13 are copied out of 0 to 14.
Bytes ExpectedRow(const Bytes& data, const PlaneLine& line, int depth, size_t rowBytes) {
    Bytes row(rowBytes, 0);
    if (data.empty() || line.left == line.width) return row;
    const int shift = ShiftOf(depth);
    const int first = line.left >> shift, last = (line.width - line.right - 1) >> shift;
    for (int i = first; i <= last; ++i) row[static_cast<size_t>(i)] = data[static_cast<size_t>(i)];
    return row;
}

struct Job {
    Bytes stream;
    // Stream offset just after each form feed, which is where the next page begins. This and
    // pageLines are filled in continuous mode only and stay in step, one entry per form feed.
    std::vector<size_t> pageStarts;
    std::vector<int32_t> pageLines;
    Expected expected;
};

void Append(Job& job, const std::vector<Bytes>& pieces) {
    for (const auto& piece : pieces) job.stream.insert(job.stream.end(), piece.begin(), piece.end());
}

// Drives one job of `pages` pages and records what the host passed.
void RunJob(const Config& config, const std::array<int, 4>& depth, int linesPerBand, int pages, uint32_t seed,
            Job& job) {
    // The generator gives the same sequence for the same seed, so a failing job can be repeated
    // exactly.
    std::minstd_rand rng(seed);
    // Widths differ between planes so that a mix-up of planes shows. All are multiples of 8 and
    // fill whole bytes at each depth.
    const std::array<int16_t, 4> width = {200, 160, 200, 120};
    Session session;
    ASSERT_EQ(session.Init(config), OUTPUT_OK);
    const bool continuous = config.continuousMode == 1;
    for (int page = 0; page < pages; ++page) {
        ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
        // Pages with bands of several lines are 6 to 35 whole bands high, while one-line bands
        // allow any height from 20 to 219.
        const int32_t height = linesPerBand == 1 ? static_cast<int32_t>(20 + rng() % 200)
                                                 : linesPerBand * static_cast<int32_t>(6 + rng() % 30);
        auto& rows = job.expected.pages.emplace_back();
        // Every page passes at least one line, so that it opens with a job header.
        int32_t number = static_cast<int32_t>(rng() % 3 == 0 ? rng() % static_cast<unsigned>(height) : 0);
        // Three steps in four go to the next line. The others may leave up to 39 lines out, which
        // makes the library fill in blank lines or skip bands.
        for (; number < height; number += 1 + static_cast<int32_t>(rng() % 4 == 0 ? rng() % 40 : 0)) {
            Line line;
            line.number = number;
            std::array<PlaneLine, 4> planes{};
            for (size_t p = 0; p < 4; ++p) {
                MakePlane(rng, width[p], depth[p], line.data[p], planes[p]);
                line.width[p] = planes[p].width;
                line.left[p] = planes[p].left;
                line.right[p] = planes[p].right;
            }
            RasterLineDescriptor d = Describe(line);
            OutputItemList* list = nullptr;
            ASSERT_EQ(OutputProduce(session.handle(), &d, &list), OUTPUT_OK) << "line " << number;
            // The pieces are copied before OutputComplete gives up the pending list. Without that
            // call the next line would be refused as busy.
            Append(job, Pieces(list));
            OutputComplete(session.handle(), 0);
            std::array<Bytes, 4> converted;
            for (size_t p = 0; p < 4; ++p) {
                const auto rowBytes = static_cast<size_t>((width[p] * depth[p] + 7) / 8);
                // Read after OutputProduce, so the expected row holds the bytes as that call left
                // them in the host's buffer. Building it earlier would record the dots before
                // conversion.
                converted[p] = ExpectedRow(line.data[p], planes[p], depth[p], rowBytes);
            }
            rows[number] = converted;
        }
        // A continuous page ends with a form feed, and one flush after the loop closes the job. In
        // normal mode the flush itself ends each page, and the next OutputInitPart builds the
        // buffers again.
        if (continuous) {
            Append(job, session.FormFeed(height));
            job.pageLines.push_back(height);
            job.pageStarts.push_back(job.stream.size());
        } else {
            Append(job, session.Flush());
        }
    }
    if (continuous) Append(job, session.Flush());
}

void CheckJob(const Job& job, const std::array<int, 4>& depth, const Layout& layout, const std::string& name) {
    vxdecode::DecodeOptions options;
    options.linesPerBand = layout.linesPerBand;
    options.bandSlots = layout.slots;
    options.continuous = layout.continuousMode == 1 ? 1 : 0;
    options.depth = depth;
    // Has to match the widths the lines were produced with, since the decoder works out the length
    // of a row from them.
    options.widthPixels = {200, 160, 200, 120};
    options.pageLines = job.pageLines;
    options.pageStarts = job.pageStarts;
    const vxdecode::DecodeResult result = vxdecode::DecodeStream(job.stream, options);
    // Stops at a decoding error, because the pages after it would only produce misleading
    // differences.
    ASSERT_TRUE(result.ok()) << name << ": " << result.error->message << " at " << result.error->offset;
    // More pages than expected are accepted; the comparison below covers the recorded ones.
    ASSERT_GE(result.pages.size(), job.expected.pages.size()) << name;
    for (size_t page = 0; page < job.expected.pages.size(); ++page)
        for (const auto& [row, planes] : job.expected.pages[page])
            for (int p = 0; p < 4; ++p)
                ASSERT_EQ(result.Row(page, p, row), planes[static_cast<size_t>(p)])
                    << name << " page " << page << " row " << row << " plane " << p;
}

// Six layouts, three depths, four conversions and the two plane choices make 144 jobs of three
// pages each.
TEST(RoundTrip, EveryLayoutDepthAndConversionType) {
    int job = 0;
    for (const Layout& layout : kLayouts)
        for (int depth : kDepths)
            for (uint8_t conversion : kConversionBits) {
                // Black at the chosen depth and conversion; colour at the
                // chosen depth without conversion, then the reverse, so that
                // every plane meets every combination.
                for (int colourConverts = 0; colourConverts < 2; ++colourConverts) {
                    Bytes table(vxo::kModeTableSize);
                    // All rows and columns get the same four plane bytes, so the table gives the
                    // same entry whichever quality and medium the configuration selects.
                    for (size_t i = 0; i < table.size(); ++i) {
                        // Every fourth byte belongs to black. In the first pass the conversion
                        // bits go to black, and in the second the comparison flips and they go to
                        // the three colour planes.
                        const bool converts = (i % 4 == 0) != (colourConverts == 1);
                        table[i] = static_cast<uint8_t>(depth | (converts ? conversion : 0) | (layout.delay ? 0x80 : 0));
                    }
                    // The name shows the raw conversion bits shifted down, so a 4 here stands for
                    // conversion type 3.
                    const std::string name = "layout " + std::to_string(layout.slots) + "x" +
                                             std::to_string(layout.linesPerBand) + " depth " + std::to_string(depth) +
                                             " conversion " + std::to_string(conversion >> 4) +
                                             (colourConverts ? " on colour" : " on black");
                    Config config;
                    // The job number gives each table a module name of its own, so that no job
                    // picks up the table of another.
                    config.module = ModuleWithTable(("outmod_round_trip_" + std::to_string(job)).c_str(), table);
                    config.continuousMode = layout.continuousMode;
                    config.resolution = layout.resolution;
                    const std::array<int, 4> depths = {depth, depth, depth, depth};
                    Job run;
                    // A different seed for each job varies the pages, while a job keeps the same
                    // pages from run to run.
                    RunJob(config, depths, layout.linesPerBand, 3, static_cast<uint32_t>(1000 + job), run);
                    CheckJob(run, depths, layout, name);
                    ++job;
                }
            }
}

TEST(RoundTrip, ClosingFlushPlacesCarriedColourAfterAShortPage) {
    // One short continuous page whose only line is in band 0: the form feed
    // leaves blank positions pending and the colour of band 0 waiting.
    Config config;
    config.module = PlatformModuleInstance("outmod");
    config.quality = 5;  // 21 slots, every plane 2 bits per pixel
    config.continuousMode = 1;
    const std::array<int, 4> depths = {2, 2, 2, 2};
    const Layout layout{1, 600, true, 21, 8};
    Job job;
    Session session;
    ASSERT_EQ(session.Init(config), OUTPUT_OK);
    ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
    Line line;
    line.width = {200, 160, 200, 120};
    // 200 pixels at 2 bits per pixel take 50 bytes.
    line.data[0] = Bytes(50, 0);
    line.data[0][7] = 0x3C;
    line.data[2] = Bytes(50, 0);
    line.data[2][3] = 0x22;
    Append(job, session.Produce(line));
    // 80 lines are ten bands, fewer than the 21 slots, so the colour of band 0 is not yet due when
    // the page ends.
    Append(job, session.FormFeed(80));
    job.pageLines.push_back(80);
    job.pageStarts.push_back(job.stream.size());
    // This flush has to bring out the waiting colour at its place on the first page, although that
    // page is already closed.
    Append(job, session.Flush());
    auto& rows = job.expected.pages.emplace_back();
    // Planes 1 and 3 were given no data and must decode as zeros: 160 and 120 pixels at 2 bits
    // take 40 and 30 bytes.
    rows[0] = {line.data[0], Bytes(40, 0), line.data[2], Bytes(30, 0)};
    CheckJob(job, depths, layout, "short page");
}

TEST(RoundTrip, ClosingFlushRightAfterLinesSendsTheOpenPage) {
    // A host that ends a continuous job with OutputFlush straight after the
    // last page's lines, without that page's form feed: the page's bands and
    // the colour carried from the page before still go out whole, with and
    // without the colour delay.
    for (const uint16_t quality : {uint16_t{5}, uint16_t{3}}) {  // 21 slots, 1 slot
        Config config;
        config.module = PlatformModuleInstance("outmod");
        config.quality = quality;
        config.continuousMode = 1;
        const int slots = quality == 5 ? 21 : 1;
        const int depth = quality == 5 ? 2 : 1;
        const std::array<int, 4> depths = {depth, depth, depth, depth};
        // The slot count doubles as the delay switch: more than one slot means that colour is held
        // back.
        const Layout layout{1, 600, slots != 1, slots, 8};
        const auto bytes = [&](int16_t width) { return static_cast<size_t>(width * depth / 8); };
        Job job;
        Session session;
        ASSERT_EQ(session.Init(config), OUTPUT_OK);
        for (int page = 0; page < 2; ++page) {
            ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
            auto& rows = job.expected.pages.emplace_back();
            for (const int32_t number : {0, 3, 12}) {
                Line line;
                line.number = number;
                line.width = {200, 160, 200, 120};
                line.data[0] = Bytes(bytes(200), 0);
                // The value changes with line and page, from 0x11 up to 0x1E, so a row that lands
                // in the wrong place cannot match.
                line.data[0][5] = static_cast<uint8_t>(0x11 + number + page);
                line.data[3] = Bytes(bytes(120), 0);
                line.data[3][2] = static_cast<uint8_t>(0x24 + page);
                Append(job, session.Produce(line));
                rows[number] = {line.data[0], Bytes(bytes(160), 0), Bytes(bytes(200), 0), line.data[3]};
            }
            // Only the first page gets its form feed. The second stays open, and the flush after
            // the loop has to send it.
            if (page == 0) {
                Append(job, session.FormFeed(40));
                job.pageLines.push_back(40);
                job.pageStarts.push_back(job.stream.size());
            }
        }
        uint32_t code = 1;
        // This one call has to deliver the bands of the open page as well as the colour still
        // waiting from the page before.
        Append(job, session.Flush(&code));
        ASSERT_EQ(code, OUTPUT_OK);
        CheckJob(job, depths, layout, "slots " + std::to_string(slots));
    }
}

TEST(RoundTrip, ShippedTableRowsAndColumns) {
    // One quality for each table row, 3 standing for row 0, and below it one medium for each of
    // the nine columns. With both modes that makes 90 jobs.
    const uint16_t qualities[] = {3, 15, 10, 5, 0};
    const uint16_t media[] = {0, 7, 1, 18, 15, 21, 16, 26, 27};
    const auto table = vxo::ShippedModeTable();
    int job = 0;
    for (uint16_t quality : qualities)
        for (uint16_t medium : media)
            for (int16_t mode : {int16_t{1}, int16_t{2}}) {
                Config config;
                config.module = PlatformModuleInstance("outmod");
                config.quality = quality;
                config.media = medium;
                // The mode loop is the innermost, so flag A is 0 in the continuous jobs and 1 in
                // the normal ones. Flag B is set in every third job.
                config.flagA = static_cast<uint16_t>(job % 2);
                config.flagB = static_cast<int16_t>(job % 3 == 0 ? 1 : 0);
                config.continuousMode = mode;
                const vxo::ModeSelection selection{quality, medium, config.flagA, config.flagB};
                std::array<int, 4> depths{};
                // The depths come from the library's own lookup, because flags and exception rules
                // can change what the table holds. The decoder needs the depth that was really
                // used.
                for (int p = 0; p < 4; ++p) depths[static_cast<size_t>(p)] = vxo::DepthCode(table, selection, p);
                const int slots = vxo::BandSlots(table, selection, mode == 1);
                // The band height follows the mode, 8 lines in continuous and 16 in normal, and
                // RunJob uses it to choose whole-band page heights.
                const Layout layout{mode, 600, slots != 1, slots, mode == 1 ? 8 : 16};
                Job run;
                RunJob(config, depths, layout.linesPerBand, 2, static_cast<uint32_t>(77 + job), run);
                CheckJob(run, depths, layout, "quality " + std::to_string(quality) + " media " + std::to_string(medium));
                ++job;
            }
}

}  // namespace
