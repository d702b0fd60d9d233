// Every allocating path under a failing allocator: the request answers a
// code, and no block stays behind.
#include <gtest/gtest.h>

#include "list_fixture.h"
#include "platform.h"
#include "platform_control.h"

namespace prtdep {
namespace {

using namespace build;
using test::TestContext;

class AllocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformResetPrinters();
        Catalogue c;
        test::DefineListCatalogue(c);
        c.key(8, sw(0, {on(51, wtext("KvsUI_InkDry")), on(154, wtext("KvsUI_SilentModeTime"))}));
        c.key(10, printerData(51, {on(3, i8({1})), otherwise(i8({2}))}));
        c.key(11, locale({on(49, i8({1})), otherwise(i8({2}))}));
        c.key(12, computed(Kind::SilentModeCommand));
        built_ = Build(c);
        ASSERT_TRUE(built_.errors.empty());
        image_ = built_.view();
        const uint32_t v = 3;
        PlatformSetPrinterData(u"P", u"KvsUI_InkDry", platform::REG_DWORD, &v, 4);
        const uint32_t allDay = 0u | 1439u << 16;
        PlatformSetPrinterData(u"P", u"KvsUI_SilentModeTime", platform::REG_DWORD, &allDay, 4);
        PlatformSetUserCountry("49");
    }
    void TearDown() override {
        PlatformFailCall("GlobalAlloc", -1);
        PlatformResetPrinters();
    }
    BuiltImage built_;
    DatabaseImage image_{};
};

TEST_F(AllocationTest, EveryAllocationMayFailWithoutALeak) {
    struct Request {
        EntryPoint entry;
        uint32_t key;
        int32_t failure;  // the answer when an allocation fails
    };
    const Request requests[] = {
        {EntryPoint::Root, 10, DB_ERROR},             // working copy and value name
        {EntryPoint::Root, 11, DB_ERROR},             // locale text
        {EntryPoint::Root, 12, DB_OK},                // silent mode: the off text
        {EntryPoint::Drv, 4108, DB_ERROR},            // working copy of the sub-requests
        {EntryPoint::Drv, 4113, DB_ERROR},            // working copy and the block of list 4112
        {EntryPoint::Drv, 4118, DB_ERROR},
        {EntryPoint::Drv, 4121, DB_ERROR},            // slot block
    };
    TestContext s = test::ListSettings();
    s.printerName = u"P";
    const AccessContext ctx = s.get();
    for (const Request& r : requests) {
        // The answer without failures, then with the n-th allocation failing
        // for every n until a request runs through unharmed.
        const test::Answer good = test::Read(image_, r.entry, r.key, ctx);
        ASSERT_EQ(good.code, DB_OK) << r.key;
        // Fail the n-th allocation for n = 0, 1, ... until the request runs
        // through with no allocation failing.
        int32_t failedRuns = 0;
        for (int32_t n = 0; n < 16; ++n) {
            const int32_t heap = PlatformLiveCount("heap");
            PlatformFailCall("GlobalAlloc", n);
            std::vector<uint8_t> buffer(good.bytes.size() + 1, 0xCC);
            uint32_t size = 0;
            const int32_t code = AccessDatabase(image_, r.entry, r.key, &ctx, static_cast<uint32_t>(buffer.size()),
                                                buffer.data(), &size);
            buffer.resize(good.bytes.size());
            const bool unharmed = code == DB_OK && buffer == good.bytes;
            PlatformFailCall("GlobalAlloc", -1);
            EXPECT_EQ(PlatformLiveCount("heap"), heap) << r.key << " failing allocation " << n;
            EXPECT_EQ(PlatformLiveCount("printer"), 0) << r.key;
            if (unharmed) break;
            EXPECT_EQ(code, r.failure) << r.key << " failing allocation " << n;
            ++failedRuns;
        }
        EXPECT_GT(failedRuns, 0) << r.key << ": no allocation was made";
    }
}

TEST_F(AllocationTest, CloneContextGivesNullWhenTheAllocationFails) {
    PlatformFailCall("GlobalAlloc", 0);
    EXPECT_EQ(CloneContext(1, nullptr), nullptr);
}

TEST_F(AllocationTest, AFailedLocaleFetchFreesItsText) {
    const int32_t heap = PlatformLiveCount("heap");
    PlatformFailCall("GetLocaleInfoA", 1);  // the length query passes, the fetch fails
    int32_t country = 0;
    EXPECT_EQ(ReadUserCountry(kLocaleSelector, &country), DB_ERROR);
    PlatformFailCall("GetLocaleInfoA", -1);
    EXPECT_EQ(PlatformLiveCount("heap"), heap);
    EXPECT_EQ(ReadUserCountry(kLocaleSelector, &country), 0);
    EXPECT_EQ(country, 49);
    EXPECT_EQ(ReadUserCountry(kLocaleSelector, nullptr), DB_ERROR);
}

}  // namespace
}  // namespace prtdep
