// Lines within the page width (8 inches at 600 dots per inch) fit the band
// buffers as allocated, in every shipped configuration and with worst-case
// data; only wider lines make a band block grow.
#include <gtest/gtest.h>

#include <random>

#include "output_context.h"
#include "session_harness.h"

namespace {

using namespace outmod_test;

// Feeds hard-to-compress lines through whole sessions and watches the capacity of each band block.
// The first test covers all table rows and columns with both flags and both modes, takes the
// capacities after initialisation and expects them unchanged after more than two bands of lines.
// The second sends one line too long for its slot and checks that the block grew and still holds a
// well-formed band. Both read the session record directly, so they depend on its layout. At this
// width a plane line takes 600, 1200 or 2400 bytes for 1, 2 or 4 bits.
constexpr int16_t kPageWidth = 4800;

// Data that codes as long as data can: random bytes with literal-breaking
// pairs placed where a literal is nearly full.
Bytes WorstCaseLine(std::minstd_rand& rng, size_t bytes, int style) {
    Bytes data(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        // Neither style yields a zero byte, so the ink extent is the full line. Style 0 sets the
        // low bit of random bytes. The other climbs through 1..125, so neighbours differ, and puts
        // two 0xC8 at positions 126 and 127 of each 128 bytes.
        if (style == 0)
            data[i] = static_cast<uint8_t>(rng() | 1);
        else
            data[i] = i % 128 >= 126 ? 0xC8 : static_cast<uint8_t>(1 + i % 125);
    }
    return data;
}

// Lists each plane's ring in link order, then its staging block. Two lists are equal only if no
// block changed size and no ring changed length.
std::vector<uint32_t> Capacities(OutputContext* s) {
    std::vector<uint32_t> capacities;
    for (int p = 0; p < 4; ++p) {
        for (const vxo::BufferLink* link = &s->planes[p].bandRing; link != nullptr; link = link->next)
            capacities.push_back(link->capacity);
        capacities.push_back(s->stagingBuffer[p].capacity);
    }
    return capacities;
}

TEST(BufferCapacity, PageWidthLinesNeverGrowABuffer) {
    const uint32_t module = ModuleWithTable("outmod_capacity", ShippedTable());
    // One code for each table row: 3 is unlisted and gives row 0, the others rows 1 to 4.
    const uint16_t qualities[] = {3, 15, 10, 5, 0};
    // One code for each of the columns 0 to 8, in that order. With the flags and modes this makes
    // 5 * 9 * 4 * 2 = 360 sessions.
    const uint16_t media[] = {0, 7, 1, 18, 15, 21, 16, 26, 27};
    std::minstd_rand rng(3);
    for (uint16_t quality : qualities)
        for (uint16_t medium : media)
            for (int flags = 0; flags < 4; ++flags)
                for (int16_t mode : {int16_t{1}, int16_t{2}}) {
                    Config config;
                    config.module = module;
                    config.quality = quality;
                    config.media = medium;
                    // Bit 0 of the counter is flagA and bit 1 is flagB, so 0..3 covers all
                    // combinations.
                    config.flagA = static_cast<uint16_t>(flags & 1);
                    config.flagB = static_cast<int16_t>(flags >> 1);
                    config.continuousMode = mode;
                    Session session;
                    ASSERT_EQ(session.Init(config), OUTPUT_OK);
                    ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
                    OutputContext* s = *session.handle();
                    // Must be taken before the first line, while the blocks have their allocated
                    // size.
                    const std::vector<uint32_t> before = Capacities(s);
                    const int lines = s->linesPerBand;
                    // Fills two bands and opens a third: 17 lines for bands of 8, 33 for bands of
                    // 16.
                    for (int32_t number = 0; number < 2 * lines + 1; ++number) {
                        Line line;
                        line.number = number;
                        for (size_t p = 0; p < 4; ++p) {
                            const int shift = s->planes[p].pixelShift;
                            // The byte count follows the plane's own depth, and odd and even lines
                            // alternate between the two data styles.
                            line.data[p] = WorstCaseLine(rng, static_cast<size_t>(kPageWidth >> shift), number % 2);
                            line.width[p] = kPageWidth;
                        }
                        uint32_t code = 0;
                        session.Produce(line, &code);
                        ASSERT_EQ(code, OUTPUT_OK) << quality << "/" << medium << " line " << number;
                    }
                    EXPECT_EQ(Capacities(s), before) << "quality " << quality << " media " << medium;
                }
}

TEST(BufferCapacity, WiderLinesGrowTheBlockAndKeepItsContent) {
    Config config;
    config.module = ModuleWithTable("outmod_capacity_wide", UniformTable(0x84));  // 4 bits, 21 slots
    config.continuousMode = 1;
    Session session;
    ASSERT_EQ(session.Init(config), OUTPUT_OK);
    ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
    OutputContext* s = *session.handle();
    ASSERT_EQ(s->bandSlots, 21);
    ASSERT_EQ(s->planes[0].bandRing.capacity, 10240u);
    std::minstd_rand rng(9);
    Line line;
    for (size_t p = 0; p < 4; ++p) {
        // 24000 pixels at 4 bits are 12000 bytes, more than the 10240 of a slot, and random odd
        // bytes hardly compress.
        line.data[p] = WorstCaseLine(rng, 12000, 0);
        line.width[p] = 24000;
    }
    uint32_t code = 0;
    session.Produce(line, &code);
    ASSERT_EQ(code, OUTPUT_OK);
    const vxo::BufferLink& slot = s->planes[0].bandRing;
    EXPECT_GT(slot.capacity, 10240u);
    EXPECT_EQ(slot.start[2], 0x46);
    // The length stored in the band leaves out its 5 header bytes; it must match the cursor after
    // the block has grown.
    EXPECT_EQ(vxo::BandLength(slot), vxo::Used(slot) - 5);
    EXPECT_EQ(slot.start[5], 0x7F);  // a full literal opens the line
    // The table entry 0x84 has no conversion bit, so the line's first byte appears unchanged
    // behind the run code.
    EXPECT_EQ(slot.start[6], line.data[0][0]);
}

}  // namespace
