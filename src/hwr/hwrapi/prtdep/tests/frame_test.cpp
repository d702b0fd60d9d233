// The request frame: ranges, the order of the first tests, the size-query
// protocol and the temporary printer handle.
#include <gtest/gtest.h>

#include "platform.h"
#include "platform_control.h"
#include "test_support.h"

namespace prtdep {
namespace {

using namespace build;
using test::Read;
using test::TestContext;

// The edges of each range and the ids just below them. Since these keys exist in the image,
// DB_NOT_FOUND for one of them can only come from the range test and not from a missing key.
constexpr uint16_t kKeysHeld[] = {0x0001, 0x0FFF, 0x1000, 0x1001, 0x1FFF, 0x2000, 0x2001, 0x2FFF, 0x3000,
                                  0x3001, 0x3FFF, 0x4000, 0x4001, 0x4FFF, 0x5001, 0x5FFF, 0x6000, 0x6001,
                                  0x6FFF, 0x7000, 0xFFFF};

// Holds one small image whose keys each lead to a different outcome: plain text, a missing
// parameter, a missing string, no matching case, and printer data. The tests send raw requests
// through Call and compare the code and the untouched outputs.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        Catalogue c;
        for (uint16_t k : kKeysHeld) c.key(k, i8({1}));
        c.key(2, wtext("1.50"));
        c.key(3, sw(0, {otherwise(i8({7}))}));                 // reads parameter 0
        c.key(5, strSw(0, {str("X", i8({1}))}));                 // reads string 0
        c.key(6, sw(0, {on(1, i8({1}))}));                       // not found for other values
        // Key 7 needs two steps: key 8 under the value 51 gives the name KvsUI_InkDry, and the
        // printer's value of that name picks the leaf. A stored 3 gives 33 and other values give
        // 44, so 33 proves that the printer was really read.
        c.key(7, printerData(51, {on(3, i8({33})), otherwise(i8({44}))}));
        c.key(8, sw(0, {on(51, wtext("KvsUI_InkDry"))}));
        built_ = Build(c);
        // The catalogue must build without errors, as a fatal failure in SetUp skips the test
        // body.
        ASSERT_TRUE(built_.errors.empty());
        image_ = built_.view();
    }

    // Passes size, buffer and sizeOut through as they are, so that tests can give a null buffer, a
    // short one or no sizeOut, which Read does not let them choose.
    int32_t Call(EntryPoint e, uint32_t id, const AccessContext* ctx, uint32_t size, void* buf, uint32_t* out) {
        return AccessDatabase(image_, e, id, ctx, size, buf, out);
    }

    BuiltImage built_;
    DatabaseImage image_{};
};

TEST_F(FrameTest, EachEntryPointAcceptsExactlyItsRange) {
    struct Range {
        EntryPoint entry;
        uint32_t lower, upper;
    };
    const Range ranges[] = {{EntryPoint::Root, 0x0001, 0x0FFF}, {EntryPoint::Drv, 0x1001, 0x1FFF},
                            {EntryPoint::LM, 0x2001, 0x2FFF},   {EntryPoint::Mnt, 0x3001, 0x3FFF},
                            {EntryPoint::PA, 0x4001, 0x4FFF},   {EntryPoint::SM, 0x6001, 0x6FFF}};
    const AccessContext ctx = TestContext(1).get();
    for (const Range& r : ranges) {
        for (uint16_t key : kKeysHeld) {
            uint32_t size = 0;
            // With no buffer, a key that is found answers DB_BUFFER_TOO_SMALL, so this code stands
            // for acceptance here. Held keys outside the range must answer DB_NOT_FOUND.
            const int32_t code = Call(r.entry, key, &ctx, 0, nullptr, &size);
            const bool inRange = key >= r.lower && key <= r.upper;
            EXPECT_EQ(code, inRange ? DB_BUFFER_TOO_SMALL : DB_NOT_FOUND)
                << "entry " << static_cast<int>(r.entry) << " key " << key;
        }
        uint32_t size = 0;
        // In the range but not in the key index.
        EXPECT_EQ(Call(r.entry, r.upper - 1, &ctx, 0, nullptr, &size), DB_NO_KEY);
    }
}

TEST_F(FrameTest, NullContextComesBeforeTheRangeTest) {
    uint32_t size = 77;
    // Id 0 would fail the range test as well, so DB_NO_CONTEXT shows which test runs first.
    EXPECT_EQ(Call(EntryPoint::Root, 0x0000, nullptr, 0, nullptr, &size), DB_NO_CONTEXT);
    EXPECT_EQ(Call(EntryPoint::Root, 2, nullptr, 0, nullptr, &size), DB_NO_CONTEXT);
    EXPECT_EQ(size, 77u);
}

TEST_F(FrameTest, HighBitsOfTheRequestIdAreIgnored) {
    const AccessContext ctx = TestContext(1).get();
    // The id is cut to 16 bits before the range test: 0xABCD0002 becomes key 2, and 0x10000
    // becomes 0, which no range accepts.
    const test::Answer a = Read(image_, EntryPoint::Root, 0xABCD0002u, ctx);
    ASSERT_EQ(a.code, DB_OK);
    EXPECT_EQ(a.Text(), std::u16string(u"1.50") + u'\0');
    uint32_t size = 0;
    EXPECT_EQ(Call(EntryPoint::Root, 0x10000u, &ctx, 0, nullptr, &size), DB_NOT_FOUND);
}

TEST_F(FrameTest, SizeQueryAndReadOfAWideText) {
    const AccessContext ctx = TestContext(1).get();
    uint8_t buffer[16];
    // The fill value shows which bytes were written: none for a short buffer, and exactly 10 for
    // the read, so byte 10 must still hold 0xAA.
    std::memset(buffer, 0xAA, sizeof buffer);
    uint32_t size = 0;
    // A null buffer is a size query whatever bufferSize says.
    EXPECT_EQ(Call(EntryPoint::Root, 2, &ctx, 1000, nullptr, &size), DB_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 10u);
    // One byte short: the size again, and nothing written.
    size = 0;
    EXPECT_EQ(Call(EntryPoint::Root, 2, &ctx, 9, buffer, &size), DB_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 10u);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAA);
    size = 0;
    EXPECT_EQ(Call(EntryPoint::Root, 2, &ctx, 10, buffer, &size), DB_OK);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::memcmp(buffer, u"1.50", 10), 0);
    EXPECT_EQ(buffer[10], 0xAA);
}

TEST_F(FrameTest, SizeOutKeepsItsValueOnEveryOtherCode) {
    TestContext noParams;
    TestContext oneParam(1, {{0, 5}});
    TestContext noStrings(1);
    struct Case {
        uint32_t id;
        const TestContext* ctx;
        int32_t code;
    };
    // Each id stops at a different stage. 0x0003 + 0x0FF0 is 0x0FF3, inside the root range but not
    // held, and key 6 has a case only for 1 while parameter 0 is 5.
    const Case cases[] = {
        {0x0000, &oneParam, DB_NOT_FOUND},   // outside the range
        {0x0003 + 0x0FF0, &oneParam, DB_NO_KEY},
        {3, &noParams, DB_NO_PARAM},
        {5, &noStrings, DB_NO_STRING},
        {6, &oneParam, DB_NOT_FOUND},        // no leaf under these settings
        {7, &oneParam, DB_NO_CONTEXT},       // printer data without a printer
    };
    for (const Case& c : cases) {
        const AccessContext ctx = c.ctx->get();
        uint8_t buffer[8] = {};
        // The buffer is large enough for the small leaves, so these codes are not about space. The
        // marker must survive because a host may rely on the size only after DB_OK or
        // DB_BUFFER_TOO_SMALL.
        uint32_t size = 0x5A5A5A5A;
        EXPECT_EQ(Call(EntryPoint::Root, c.id, &ctx, sizeof buffer, buffer, &size), c.code) << c.id;
        EXPECT_EQ(size, 0x5A5A5A5Au) << c.id;
    }
}

TEST_F(FrameTest, ACallWithoutSizeOutIsRefusedAndWritesNothing) {
    const AccessContext ctx = TestContext(1).get();
    uint8_t buffer[16];
    std::memset(buffer, 0xAA, sizeof buffer);
    // The buffer would hold the answer, so the missing sizeOut alone causes the refusal, and it
    // must come before any copying.
    EXPECT_EQ(Call(EntryPoint::Root, 2, &ctx, sizeof buffer, buffer, nullptr), DB_ERROR);
    EXPECT_EQ(Call(EntryPoint::Drv, 0x1001, &ctx, sizeof buffer, buffer, nullptr), DB_ERROR);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAA);
}

// Adds a printer whose stored value is 3, the case of key 7 that answers 33. Setting the data is
// enough to make the printer known, since a later test opens it by name. The table is emptied on
// both sides of a test, so handle counts start from nothing.
class PrinterHandleTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        PlatformResetPrinters();
        const uint32_t three = 3;
        PlatformSetPrinterData(u"Office", u"KvsUI_InkDry", platform::REG_DWORD, &three, sizeof three);
    }
    void TearDown() override { PlatformResetPrinters(); }
};

TEST_F(PrinterHandleTest, ANamedPrinterIsOpenedForTheCallAndClosedAfterIt) {
    TestContext named(1);
    named.printerName = u"Office";
    const AccessContext ctx = named.get();
    // The count is compared with its earlier value, so a handle left open by the call would show
    // as a difference.
    const int32_t before = PlatformLiveCount("printer");
    const test::Answer a = Read(image_, EntryPoint::Root, 7, ctx);
    ASSERT_EQ(a.code, DB_OK);
    EXPECT_EQ(a.Ints(), std::vector<int32_t>({33}));  // the value read through the opened handle
    EXPECT_EQ(PlatformLiveCount("printer"), before);
    // Closed on the error paths as well.
    uint32_t size = 0;
    EXPECT_EQ(Call(EntryPoint::Root, 0x0FF3, &ctx, 0, nullptr, &size), DB_NO_KEY);
    // The size answer leaves the frame early too, and must close the temporary handle like a
    // failure or a full read.
    EXPECT_EQ(Call(EntryPoint::Root, 3, &ctx, 0, nullptr, &size), DB_BUFFER_TOO_SMALL);
    EXPECT_EQ(PlatformLiveCount("printer"), before);
}

TEST_F(PrinterHandleTest, AnUnknownPrinterNameStillAnswersWhatNeedsNoPrinter) {
    TestContext named(1);
    named.printerName = u"Nowhere";
    const AccessContext ctx = named.get();
    // A name that cannot be opened does not end the request. The call goes on without a printer,
    // and only key 7, which needs one, answers DB_NO_CONTEXT.
    EXPECT_EQ(Read(image_, EntryPoint::Root, 2, ctx).code, DB_OK);
    uint32_t size = 0;
    EXPECT_EQ(Call(EntryPoint::Root, 7, &ctx, 0, nullptr, &size), DB_NO_CONTEXT);
    EXPECT_EQ(PlatformLiveCount("printer"), 0);
}

TEST_F(PrinterHandleTest, AHandleGivenByTheHostIsUsedAndNeverClosed) {
    platform::Handle handle = nullptr;
    ASSERT_NE(platform::OpenPrinterW(u"Office", &handle, nullptr), 0);
    TestContext given(1);
    given.printer = handle;
    given.printerName = u"Nowhere";  // ignored while a handle is given
    const AccessContext ctx = given.get();
    const test::Answer a = Read(image_, EntryPoint::Root, 7, ctx);
    EXPECT_EQ(a.code, DB_OK);
    EXPECT_EQ(a.Ints(), std::vector<int32_t>({33}));
    // The one live handle is the test's own. Closing it must still succeed afterwards, which would
    // fail if the call had closed it already.
    EXPECT_EQ(PlatformLiveCount("printer"), 1);
    EXPECT_NE(platform::ClosePrinter(handle), 0);
}

TEST_F(PrinterHandleTest, TheCallersContextIsNeverWritten) {
    TestContext named(1);
    named.printerName = u"Office";
    const AccessContext ctx = named.get();
    // A named printer makes the frame open a handle for the call. Comparing the whole structure
    // shows that this handle is kept elsewhere and never stored in the caller's context, where it
    // would be left behind closed.
    const AccessContext copy = ctx;
    Read(image_, EntryPoint::Root, 7, ctx);
    EXPECT_EQ(std::memcmp(&ctx, &copy, sizeof ctx), 0);
}

}  // namespace
}  // namespace prtdep
