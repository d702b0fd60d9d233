// The calling protocol and its result codes.
#include <gtest/gtest.h>

#include "session_harness.h"

namespace {

using namespace outmod_test;

Config Shipped() {
    Config c;
    c.module = PlatformModuleInstance("outmod");
    return c;
}

// Only plane 0 carries dots. At 1 bit per pixel, 16 pixels fill the two bytes exactly, and they
// code as a literal with header 0x01.
Line BlackLine(int32_t number) {
    Line line;
    line.number = number;
    line.data[0] = {0xF0, 0x0F};
    line.width = {16, 16, 16, 16};
    return line;
}

TEST(Protocol, OpenAndCloseEdgeCases) {
    // Tests compare the live heap count with this starting value, so a leaked block shows up
    // whatever was allocated before.
    const int32_t heap = PlatformLiveCount("heap");
    EXPECT_EQ(OutputOpen(nullptr), OPEN_FAILED);
    EXPECT_EQ(PlatformLiveCount("heap"), heap);
    OutputContext* none = nullptr;
    // Closing accepts both a pointer to a null session and a null pointer.
    OutputClose(&none);
    OutputClose(nullptr);
    OutputContext* session = nullptr;
    EXPECT_EQ(OutputOpen(&session), OPEN_OK);
    EXPECT_NE(session, nullptr);
    OutputClose(&session);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(PlatformLiveCount("heap"), heap);
}

TEST(Protocol, OpenFailuresLeaveNothingAfterClose) {
    const int32_t heap = PlatformLiveCount("heap");
    // Failure 0 hits the first allocation and leaves the session null. Failures 1 and 2 leave a
    // partly built session that the caller still has to close.
    for (int n = 0; n < 3; ++n) {
        OutputContext* session = nullptr;
        PlatformFailCall("GlobalAlloc", n);
        EXPECT_EQ(OutputOpen(&session), OPEN_FAILED) << n;
        // Passing -1 switches the injected failure off again, so that it cannot reach the calls
        // that follow.
        PlatformFailCall("GlobalAlloc", -1);
        EXPECT_EQ(session == nullptr, n == 0);
        OutputClose(&session);
        EXPECT_EQ(PlatformLiveCount("heap"), heap) << n;
    }
}

TEST(Protocol, InitChecksTheVersionBeforeTouchingAnything) {
    Session session;
    ASSERT_EQ(session.Init(Shipped()), OUTPUT_OK);
    // Taken with a page already initialised: a refused version must neither free nor replace the
    // buffers the session holds.
    const int32_t heap = PlatformLiveCount("heap");
    Config bad = Shipped();
    bad.version = 118;
    EXPECT_EQ(session.Init(bad), OUTPUT_UNSUPPORTED);
    EXPECT_EQ(PlatformLiveCount("heap"), heap);
    // Initialising again without closing first is allowed, and 117 is the version accepted.
    bad.version = 117;
    EXPECT_EQ(session.Init(bad), OUTPUT_OK);
    // OutputInitTwo supplies the version itself.
    OutputInitRecord record = MakeRecord(Shipped());
    // A zero in the record would be refused if it were used, so success here shows that the
    // argument decides. Passing 0 as the argument is then refused.
    record.interfaceVersion = 0;
    EXPECT_EQ(OutputInitTwo(session.handle(), &record, 117), OUTPUT_OK);
    EXPECT_EQ(OutputInitTwo(session.handle(), &record, 0), OUTPUT_UNSUPPORTED);
}

TEST(Protocol, InitPartAfterInitAllocatesNothing) {
    Session session;
    ASSERT_EQ(session.Init(Shipped()), OUTPUT_OK);
    // OutputInit has already built the page buffers, so the first page initialisation finds
    // nothing left to allocate.
    const int32_t heap = PlatformLiveCount("heap");
    EXPECT_EQ(session.InitPart(Shipped()), OUTPUT_OK);
    EXPECT_EQ(PlatformLiveCount("heap"), heap);
    // After the page ends, the next page initialisation builds the buffers again.
    session.Flush();
    EXPECT_LT(PlatformLiveCount("heap"), heap);
    // The count returns to its earlier value, so the buffers freed by the flush are rebuilt once
    // and not added to.
    EXPECT_EQ(session.InitPart(Shipped()), OUTPUT_OK);
    EXPECT_EQ(PlatformLiveCount("heap"), heap);
}

TEST(Protocol, BusyAndFormFeedRefusals) {
    Session session;
    ASSERT_EQ(session.Init(Shipped()), OUTPUT_OK);
    ASSERT_EQ(session.InitPart(Shipped()), OUTPUT_OK);
    OutputItemList* list = nullptr;
    // A form feed belongs to continuous mode, which this configuration does not use, so it is
    // refused even with nothing pending.
    EXPECT_EQ(OutputFormFeed(session.handle(), &list, 100), OUTPUT_UNSUPPORTED);
    Line line = BlackLine(0);
    RasterLineDescriptor d = Describe(line);
    ASSERT_EQ(OutputProduce(session.handle(), &d, &list), OUTPUT_OK);
    ASSERT_NE(list, nullptr);
    // The first pointer refers to the list's own item array, so the list has to be read in place.
    EXPECT_EQ(list->first, &list->items[0]);
    OutputItemList* other = nullptr;
    // Until OutputComplete is called, produce, flush and form feed all answer busy and leave the
    // caller's list pointer as it was.
    EXPECT_EQ(OutputProduce(session.handle(), &d, &other), OUTPUT_BUSY);
    EXPECT_EQ(OutputFlush(session.handle(), &other), OUTPUT_BUSY);
    EXPECT_EQ(OutputFormFeed(session.handle(), &other, 100), OUTPUT_BUSY);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(list->count, 1);  // the refusals left the pending list alone
    EXPECT_EQ(OutputComplete(session.handle(), 0), OUTPUT_OK);
    EXPECT_EQ(OutputComplete(session.handle(), 0), OUTPUT_OK);  // nothing pending: nothing happens
    Line next = BlackLine(1);
    EXPECT_TRUE(session.Produce(next).empty());
}

TEST(Protocol, OutputCallsNeedAnInitialisedPage) {
    Session session;
    Line line = BlackLine(0);
    uint32_t code = 0;
    session.Produce(line, &code);
    EXPECT_EQ(code, OUTPUT_NOT_READY);
    session.Flush(&code);
    EXPECT_EQ(code, OUTPUT_NOT_READY);
    // OutputInit has to come first: a page initialisation cannot make a fresh session ready.
    EXPECT_EQ(session.InitPart(Shipped()), OUTPUT_NOT_READY);
    ASSERT_EQ(session.Init(Shipped()), OUTPUT_OK);
    // A flush works straight after OutputInit, without a page initialisation in between, because
    // the page buffers already exist.
    session.Flush(&code);
    EXPECT_EQ(code, OUTPUT_OK);
    // The buffers went with the page; a line before the next page is refused.
    session.Produce(line, &code);
    EXPECT_EQ(code, OUTPUT_NOT_READY);
}

TEST(Protocol, OutOfOrderLinesAreRefusedAndChangeNothing) {
    Session session;
    ASSERT_EQ(session.Init(Shipped()), OUTPUT_OK);
    ASSERT_EQ(session.InitPart(Shipped()), OUTPUT_OK);
    Line l5 = BlackLine(5);
    session.Produce(l5);
    uint32_t code = 0;
    for (int32_t number : {5, 4, -1}) {
        Line bad = BlackLine(number);
        EXPECT_TRUE(session.Produce(bad, &code).empty());
        EXPECT_EQ(code, OUTPUT_BAD_LINE) << number;
    }
    Line l6 = BlackLine(6);
    session.Produce(l6, &code);
    EXPECT_EQ(code, OUTPUT_OK);
    const std::vector<Bytes> flushed = session.Flush();
    ASSERT_EQ(flushed.size(), 2u);
    const Bytes line = {0x01, 0xF0, 0x0F, 0x80};
    EXPECT_EQ(flushed[1], Band(Blanks(5) + line + line + Blanks(9)));
}

TEST(Protocol, FormFeedShorterThanThePageIsRefusedAndChangesNothing) {
    // The page length must reach past the last line stored: a shorter one
    // would leave that line's band unsent and carry its colour onto the
    // next page.
    const Bytes black = {0x01, 0xF0, 0x0F, 0x80}, cyan = {0x01, 0x0F, 0xF0, 0x80};
    for (const uint16_t quality : {uint16_t{3}, uint16_t{5}}) {  // 1 slot at 1 bit, 21 slots at 2 bits
        Config c = Shipped();
        c.quality = quality;
        c.continuousMode = 1;
        Session session;
        ASSERT_EQ(session.Init(c), OUTPUT_OK);
        ASSERT_EQ(session.InitPart(c), OUTPUT_OK);
        Line l40 = BlackLine(40);
        // Four bytes cover 16 pixels at 2 bits, and at 1 bit the first two suffice. Nibbles 0 and
        // F have a single pattern each in conversion type 1, so the expected bytes do not depend
        // on a random draw.
        l40.data[0] = {0xF0, 0x0F, 0x00, 0x00};
        l40.data[3] = {0x0F, 0xF0, 0x00, 0x00};
        session.Produce(l40);
        uint32_t code = 0;
        for (const int32_t pageLines : {16, 40, 0, -8}) {
            EXPECT_TRUE(session.FormFeed(pageLines, &code).empty()) << pageLines;
            EXPECT_EQ(code, OUTPUT_BAD_LINE) << pageLines;
        }
        const std::vector<Bytes> fed = session.FormFeed(48, &code);
        ASSERT_EQ(code, OUTPUT_OK);
        // Without the delay, black and cyan leave together as four plane bands, the two planes
        // between them empty. With it, only the black band is due by the end of this page.
        if (quality == 3)
            EXPECT_EQ(fed, (std::vector<Bytes>{JobHeader(8), Skip(5), kInkFour, Band(black + Blanks(7)), kEmptyBand,
                                               kEmptyBand, Band(cyan + Blanks(7))}));
        else  // the cyan waits for the delay
            EXPECT_EQ(fed, (std::vector<Bytes>{JobHeader(8), Skip(5), kInkBlack, Band(black + Blanks(7))}));
    }
}

TEST(Protocol, ResourceProblemsAreReported) {
    Session session;
    Config missing = Shipped();
    // A module without a table and a zero module handle both report the no-memory code, not a code
    // of their own.
    missing.module = PlatformRegisterModule("outmod_test_no_table");
    EXPECT_EQ(session.Init(missing), OUTPUT_NO_MEMORY);
    missing.module = 0;
    EXPECT_EQ(session.Init(missing), OUTPUT_NO_MEMORY);
    Bytes table = ShippedTable();
    table[2] = 0x03;  // row 0, column 0, plane 2: depth nibble 3
    Config doctored = Shipped();
    doctored.module = ModuleWithTable("outmod_test_depth3", table);
    // A table of full size with a depth the library cannot use is unsupported, which is a
    // different answer from a table that is missing.
    EXPECT_EQ(session.Init(doctored), OUTPUT_UNSUPPORTED);
    // The table needs 180 bytes, five rows of nine columns with four planes each. One of 100 bytes
    // is treated like a missing one.
    Bytes shortTable(100, 0x01);
    doctored.module = ModuleWithTable("outmod_test_short", shortTable);
    EXPECT_EQ(session.Init(doctored), OUTPUT_NO_MEMORY);
    // The session is still good for a proper initialisation.
    EXPECT_EQ(session.Init(Shipped()), OUTPUT_OK);
}

TEST(Protocol, EveryInitAllocationFailureIsCleanedUpByClose) {
    const int32_t heap = PlatformLiveCount("heap");
    // 1, 11 and 21 band slots.
    std::vector<Config> configs(3, Shipped());
    configs[1].quality = 5;
    configs[2].quality = 5;
    configs[2].continuousMode = 1;
    for (const Config& config : configs) {
        bool succeeded = false;
        // Moves the failure one allocation later each time until OutputInit gets through, so each
        // of its allocations fails once. 400 is just a ceiling, and the check after the loop makes
        // sure success came before it.
        for (int n = 0; n < 400 && !succeeded; ++n) {
            OutputContext* session = nullptr;
            ASSERT_EQ(OutputOpen(&session), OPEN_OK);
            OutputInitRecord record = MakeRecord(config);
            // Set after OutputOpen, so that the count covers the allocations of OutputInit alone.
            PlatformFailCall("GlobalAlloc", n);
            const uint32_t code = OutputInit(&session, &record);
            PlatformFailCall("GlobalAlloc", -1);
            succeeded = code == OUTPUT_OK;
            if (!succeeded) {
                EXPECT_EQ(code, OUTPUT_NO_MEMORY) << n;
                OutputItemList* list = nullptr;
                // A failed initialisation leaves the session not ready, yet it can still be passed
                // to OutputClose.
                EXPECT_EQ(OutputFlush(&session, &list), OUTPUT_NOT_READY);
            }
            OutputClose(&session);
            ASSERT_EQ(PlatformLiveCount("heap"), heap) << "failure at allocation " << n;
        }
        EXPECT_TRUE(succeeded);
    }
}

TEST(Protocol, AllocationFailuresDuringOutputLeaveACloseableSession) {
    const int32_t heap = PlatformLiveCount("heap");
    Config config = Shipped();
    config.quality = 5;  // 11 slots
    config.resolution = 0;  // one line per band: many small command links
    int refusals = 0, brokenSessions = 0;
    for (int n = 0; n < 60; ++n) {
        OutputContext* session = nullptr;
        ASSERT_EQ(OutputOpen(&session), OPEN_OK);
        OutputInitRecord record = MakeRecord(config);
        ASSERT_EQ(OutputInit(&session, &record), OUTPUT_OK);
        ASSERT_EQ(OutputInitPart(&session, &record), OUTPUT_OK);
        // Initialisation is finished by now, so the injected failure lands in the output calls.
        PlatformFailCall("GlobalAlloc", n);
        // The numbers mix neighbouring lines, gaps and one very long jump, so that blank positions
        // and waiting colour bands also have to be written out.
        for (int32_t number : {0, 3, 4, 40, 41, 100000}) {
            Line line = BlackLine(number);
            line.data[2] = {0x0F, 0x0F};  // colour: ink selections and band groups
            line.width = {8, 8, 8, 8};     // 2 bits per pixel: two bytes
            RasterLineDescriptor d = Describe(line);
            OutputItemList* list = nullptr;
            const uint32_t code = OutputProduce(&session, &d, &list);
            // No memory refuses the current call. Not ready means that the session can take no
            // more output until it is initialised again, which is accepted here because an earlier
            // call may have failed.
            EXPECT_TRUE(code == OUTPUT_OK || code == OUTPUT_NO_MEMORY || code == OUTPUT_NOT_READY) << code;
            refusals += code == OUTPUT_NO_MEMORY ? 1 : 0;
            // Counts calls and not sessions: one broken session adds to it for each later line.
            brokenSessions += code == OUTPUT_NOT_READY ? 1 : 0;
            if (code == OUTPUT_OK) {
                EXPECT_LE(list->count, OUTPUT_MAX_ITEMS);
                // The list has to be completed before the next line, or that call would answer
                // busy instead of reaching an allocation.
                EXPECT_EQ(OutputComplete(&session, 0), OUTPUT_OK);
            }
        }
        OutputItemList* list = nullptr;
        const uint32_t code = OutputFlush(&session, &list);
        EXPECT_TRUE(code == OUTPUT_OK || code == OUTPUT_NO_MEMORY || code == OUTPUT_NOT_READY) << code;
        if (code == OUTPUT_OK) OutputComplete(&session, 0);
        PlatformFailCall("GlobalAlloc", -1);
        // OutputInit recovers a session whatever state the failure left.
        EXPECT_EQ(OutputInit(&session, &record), OUTPUT_OK);
        OutputClose(&session);
        ASSERT_EQ(PlatformLiveCount("heap"), heap) << "failure after " << n << " allocations";
    }
    // Both kinds of failure must have occurred at least once, otherwise the sweep would prove
    // nothing about them.
    EXPECT_GT(refusals, 0);
    EXPECT_GT(brokenSessions, 0);
}

TEST(Protocol, ContinuousFlushAndFormFeedLists) {
    Config c = Shipped();
    c.continuousMode = 1;
    {
        Session session;  // one slot: the closing flush has nothing to send
        ASSERT_EQ(session.Init(c), OUTPUT_OK);
        ASSERT_EQ(session.InitPart(c), OUTPUT_OK);
        Line line = BlackLine(0);
        // The first line is only stored. What comes back at once is the job header.
        EXPECT_EQ(session.Produce(line), (std::vector<Bytes>{JobHeader(8)}));
        EXPECT_EQ(session.FormFeed(8), (std::vector<Bytes>{JobHeader(8), kInkBlack, Band(Bytes{0x01, 0xF0, 0x0F, 0x80} + Blanks(7))}));
        ASSERT_EQ(session.InitPart(c), OUTPUT_OK);
        uint32_t code = 1;
        // The form feed has already sent the stored line and no other followed, so the closing
        // flush succeeds with an empty list.
        EXPECT_TRUE(session.Flush(&code).empty());
        EXPECT_EQ(code, OUTPUT_OK);
    }
    c.quality = 5;  // 21 slots
    Session session;
    ASSERT_EQ(session.Init(c), OUTPUT_OK);
    ASSERT_EQ(session.InitPart(c), OUTPUT_OK);
    // With the delay, even a page without lines closes with output: the job header first and the
    // form feed byte last.
    const std::vector<Bytes> flushed = session.Flush();
    ASSERT_EQ(flushed.size(), 2u);
    EXPECT_EQ(flushed.front(), JobHeader(8));
    EXPECT_EQ(flushed.back(), Bytes{0x0C});
}

}  // namespace
