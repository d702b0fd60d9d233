// Session state that the entry points keep or reset.
#include <gtest/gtest.h>

#include "output_context.h"
#include "session_harness.h"

namespace {

using namespace outmod_test;

uint32_t Module() { return ModuleWithTable("outmod_state", ShippedTable()); }

TEST(SessionState, InitTwoKeepsTheHostsBytesWithItsOwnVersion) {
    Session session;
    Config config;
    config.module = Module();
    OutputInitRecord record = MakeRecord(config);
    // Neither 0 here nor 116 in the later record equals 117, so the copy's version can only have
    // come from the OutputInitTwo argument.
    record.interfaceVersion = 0;
    // Differs from the 0x5A fill of MakeRecord, which shows that this record's byte was carried
    // over.
    record.host152[0] = 0xA7;
    ASSERT_EQ(OutputInitTwo(session.handle(), &record, 117), OUTPUT_OK);
    OutputContext* s = *session.handle();
    EXPECT_EQ(s->initCopy.interfaceVersion, 117);
    EXPECT_EQ(s->initCopy.host152[0], 0xA7);
    EXPECT_EQ(s->interfaceLevel, 0x0103);
    // Later page initialisations refresh the copy but keep its version.
    record.host152[0] = 0x3C;
    record.interfaceVersion = 116;
    ASSERT_EQ(OutputInitPart(session.handle(), &record), OUTPUT_OK);
    EXPECT_EQ(s->initCopy.interfaceVersion, 117);
    EXPECT_EQ(s->initCopy.host152[0], 0x3C);
}

TEST(SessionState, NormalPagesStartAfreshContinuousPagesCarryOn) {
    // Mode 2 is the normal page and mode 1 the continuous one; both run the same two lines and
    // then part at the end of the page.
    for (int16_t mode : {int16_t{2}, int16_t{1}}) {
        Config config;
        config.module = Module();
        config.quality = 5;  // colour delay, black conversion type 1
        config.continuousMode = mode;
        Session session;
        ASSERT_EQ(session.Init(config), OUTPUT_OK);
        ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
        OutputContext* s = *session.handle();
        EXPECT_EQ(s->patternSeed, 1u);
        Line line;
        // Eight pixels in two bytes means 2 bits per pixel. The two empty planes reach the library
        // as null pointers.
        line.data = {Bytes{0x55, 0x11}, Bytes{}, Bytes{}, Bytes{0x40, 0x00}};
        line.width = {8, 8, 8, 8};
        session.Produce(line);
        line.number = s->linesPerBand;  // a new band sends band 0
        // The black bytes are set again so that band 1 gets the same input whatever the first call
        // did to the buffer.
        line.data[0] = {0x55, 0x11};
        session.Produce(line);
        const uint32_t seed = s->patternSeed;
        // The seed must have moved away from 1 by now; otherwise a reset and a carried-over seed
        // would look alike below.
        EXPECT_NE(seed, 1u);
        EXPECT_EQ(s->inkSelection, 1);
        if (mode == 2) {
            session.Flush();
            ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
            EXPECT_EQ(s->patternSeed, 1u);
            EXPECT_EQ(s->headerState, 0);
            EXPECT_EQ(s->inkSelection, 0);
            for (int p = 0; p < 4; ++p)
                for (const vxo::BufferLink* link = &s->planes[p].bandRing; link != nullptr; link = link->next)
                    EXPECT_EQ(vxo::Used(*link), 5u);
        } else {
            session.FormFeed(s->linesPerBand * 4);
            ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
            EXPECT_EQ(s->patternSeed, seed);
            EXPECT_EQ(s->headerState, 2);
            EXPECT_NE(s->inkSelection, 0);
            EXPECT_EQ(s->planes[0].current.lineInBand, -1);
            // The cyan of bands 0 and 1 waits in the slots of the next page.
            int holding = 0;
            for (const vxo::BufferLink* link = &s->planes[3].bandRing; link != nullptr; link = link->next)
                holding += vxo::BandLength(*link) > s->linesPerBand ? 1 : 0;
            // A blank line codes to one byte, so a band longer than linesPerBand has at least one
            // line with data. Two such slots match the two bands that were given cyan.
            EXPECT_EQ(holding, 2);
        }
    }
}

TEST(SessionState, SessionsAlikeProduceTheSameBytes) {
    Config config;
    config.module = Module();
    config.quality = 0;
    config.media = 18;  // colour conversion type 3
    std::vector<Bytes> streams;
    // Each run opens a session of its own, so equal streams show that nothing from the first run
    // leaks into the second.
    for (int run = 0; run < 2; ++run) {
        Session session;
        ASSERT_EQ(session.Init(config), OUTPUT_OK);
        ASSERT_EQ(session.InitPart(config), OUTPUT_OK);
        Bytes stream;
        for (int32_t number = 0; number < 40; number += 3) {
            Line line;
            line.number = number;
            line.data = {Bytes{0xF0}, Bytes{0x36, 0x25}, Bytes{0x11, 0x44}, Bytes{0x52, 0x63}};
            // Black has 8 pixels in one byte, 1 bit each; the colours have 4 pixels in two bytes,
            // 4 bits each.
            line.width = {8, 4, 4, 4};
            stream = stream + Concat(session.Produce(line));
        }
        streams.push_back(stream + Concat(session.Flush()));
    }
    EXPECT_EQ(streams[0], streams[1]);
    // Failed calls yield empty pieces, and two empty streams would compare equal; the size check
    // rules that out.
    EXPECT_GT(streams[0].size(), 100u);
}

}  // namespace
