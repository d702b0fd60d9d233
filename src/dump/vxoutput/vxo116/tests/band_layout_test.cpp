// The band layout a host reads from the mode-table code is the one a session
// allocates, and the coded-line bound holds for any line and extent.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "band_layout.h"
#include "line_coder.h"
#include "mode_table.h"
#include "output_context.h"
#include "session_harness.h"

namespace {

// Checks the band layout in two ways. The first test runs a table of configurations through the
// layout functions and then through a real session, so that both must give the same slots,
// capacities and lines per band. The second codes random lines into blocks of exactly the promised
// size and compares the coded length with the bound for the measured extent, and that bound with
// the worst case for the whole line.
struct LayoutCase {
    const char* name;
    uint16_t quality, media;
    int16_t continuousMode;
    uint16_t resolution;
    int slots;
    uint32_t slotCapacity, stagingCapacity;
    int linesPerBand;
};

TEST(BandLayout, IsWhatASessionAllocates) {
    // Quality 5 with media 0 reads 0x92 in the shipped table, which has the delay bit; quality 3
    // falls to row 0, whose 0x01 has not. That alone moves the slots between 21 or 11 and 1.
    const LayoutCase cases[] = {
        {"continuous with delay", 5, 0, 1, 600, 21, 10240, 20480, 8},
        {"continuous without delay", 3, 0, 1, 600, 1, 40960, 40960, 8},
        {"normal with delay", 5, 0, 2, 600, 11, 20480, 20480, 16},
        {"normal without delay at 300 dpi", 3, 0, 2, 300, 1, 40960, 40960, 16},
        {"normal without delay at 360 dpi", 3, 0, 2, 360, 1, 40960, 40960, 1},
    };
    const uint32_t module = outmod_test::ModuleWithTable("outmod_band_layout", outmod_test::ShippedTable());
    for (const auto& c : cases) {
        // modeFlagA matters only in row 1 and modeFlagB at 0 switches its exceptions off, so these
        // cases read the plain table entries.
        const vxo::ModeSelection selection{c.quality, c.media, 1, 0};
        const bool continuous = c.continuousMode == 1;
        const int slots = vxo::BandSlots(vxo::ShippedModeTable(), selection, continuous);
        EXPECT_EQ(slots, c.slots) << c.name;
        EXPECT_EQ(vxo::SlotCapacity(slots), c.slotCapacity) << c.name;
        EXPECT_EQ(vxo::StagingCapacity(slots), c.stagingCapacity) << c.name;
        EXPECT_EQ(vxo::LinesPerBand(continuous, c.resolution), c.linesPerBand) << c.name;

        outmod_test::Config config;
        config.module = module;
        config.quality = c.quality;
        config.media = c.media;
        config.continuousMode = c.continuousMode;
        config.resolution = c.resolution;
        outmod_test::Session session;
        // Has to stop the test on failure, because the session record is dereferenced next.
        ASSERT_EQ(session.Init(config), OUTPUT_OK) << c.name;
        const OutputContext& s = **session.handle();
        EXPECT_EQ(s.bandSlots, slots) << c.name;
        EXPECT_EQ(s.linesPerBand, c.linesPerBand) << c.name;
        for (int p = 0; p < 4; ++p) {
            // Looks at the first link of each ring; FullInitialisation gives the others the same
            // capacity.
            EXPECT_EQ(s.planes[p].bandRing.capacity, c.slotCapacity) << c.name;
            EXPECT_EQ(s.stagingBuffer[p].capacity, c.stagingCapacity) << c.name;
        }
    }
}

TEST(BandLayout, WorstCodedLineBoundsEveryExtentOfALine) {
    std::mt19937 rng(11);
    // 127, 128 and 129 lie on both sides of a run-length boundary; the largest, 2480, still gives
    // a width of 19840 pixels, within 16 bits.
    for (const std::size_t bytes : {1u, 2u, 127u, 128u, 129u, 620u, 2480u}) {
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> line(bytes, 0);
            // Alternating literals and pairs cost the most per byte; zero
            // stretches move the extent.
            for (std::size_t i = 0; i < bytes; ++i)
                line[i] = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : (i % 3 == 2 ? line[i - 1] : 1 + rng() % 200));
            // With a shift of 3 a byte holds eight pixels, so this width measures exactly `bytes`
            // bytes.
            const auto width = static_cast<int16_t>(bytes * 8);
            vxo::BandState state{};
            vxo::MeasureLine(PlaneLine{line.data(), width, 0, 0, 0}, 3, state);
            // Header plus bound with nothing to spare, so the bound is also the room the coder
            // really gets.
            std::vector<uint8_t> block(vxo::kBandHeaderSize + vxo::CodedLineBound(state));
            vxo::BufferLink link{};
            link.start = block.data();
            link.capacity = static_cast<uint32_t>(block.size());
            vxo::ResetBand(link);
            uint32_t seed = 1;
            const std::size_t coded = vxo::CodeLine(state, link, line.data(), 0, seed);
            // Together the two checks give coded <= bound of the extent <= worst case of the line.
            EXPECT_LE(coded, vxo::CodedLineBound(state));
            EXPECT_LE(vxo::CodedLineBound(state), vxo::WorstCodedLine(bytes)) << bytes;
        }
        EXPECT_EQ(vxo::WorstBand(16, bytes), vxo::kBandHeaderSize + 16 * vxo::WorstCodedLine(bytes));
    }
}

}  // namespace
