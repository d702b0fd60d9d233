// The exports answer from the production image, which passes the checker.
#include <gtest/gtest.h>

#include "database_access.h"
#include "image_checker.h"
#include "platform_control.h"
#include "production_image.h"
#include "test_support.h"

namespace prtdep {
namespace {

TEST(ProductionImageTest, PassesTheChecker) {
    const ImageCheck check = CheckImage(kDatabaseImage);
    for (const std::string& p : check.problems) ADD_FAILURE() << p;
    EXPECT_GT(kDatabaseImage.keyCount, 0u);
    EXPECT_LT(check.deepestPath, kMaxEvaluationDepth);
}

test::Answer Export(decltype(&HWR_AccessRootDataBase) fn, uint32_t id, const AccessContext& ctx) {
    return test::ReadWith([&](uint32_t bs, void* buf, uint32_t* so) { return fn(id, &ctx, bs, buf, so); });
}

TEST(ExportsTest, AnswerFromTheProductionImage) {
    const test::TestContext tc(95);
    const AccessContext ctx = tc.get();
    const test::Answer version = Export(HWR_AccessRootDataBase, 2, ctx);
    ASSERT_EQ(version.code, DB_OK);
    EXPECT_EQ(version.size, 10u);
    EXPECT_EQ(version.Text(), std::u16string(u"1.50") + u'\0');
    const test::Answer sizes = Export(HWR_AccessDrvDataBase, 4101, ctx);
    EXPECT_EQ(sizes.Ints(), std::vector<int32_t>({21590, 58420}));
    EXPECT_EQ(Export(HWR_AccessDrvDataBase, 4123, ctx).bytes, test::Bytes({0x1B, 0x40}));
    test::TestContext root(1, {{0, 154}});
    const test::Answer name = Export(HWR_AccessRootDataBase, 8, root.get());
    EXPECT_EQ(name.size, 42u);
    EXPECT_EQ(name.Text(), std::u16string(u"KvsUI_SilentModeTime") + u'\0');
}

TEST(ExportsTest, TheFrameOfEachExport) {
    const decltype(&HWR_AccessRootDataBase) exports[] = {HWR_AccessRootDataBase, HWR_AccessDrvDataBase,
                                                        HWR_AccessLMDataBase,   HWR_AccessMntDataBase,
                                                        HWR_AccessPADataBase,   HWR_AccessSMDataBase};
    const test::TestContext tc(95);
    const AccessContext ctx = tc.get();
    for (auto fn : exports) {
        uint32_t size = 3;
        EXPECT_EQ(fn(0x5001, &ctx, 0, nullptr, &size), DB_NOT_FOUND);  // internal keys are refused
        EXPECT_EQ(fn(0x0000, nullptr, 0, nullptr, &size), DB_NO_CONTEXT);
        EXPECT_EQ(fn(0x7000, &ctx, 0, nullptr, &size), DB_NOT_FOUND);
        EXPECT_EQ(size, 3u);
    }
    uint32_t size = 0;
    EXPECT_EQ(HWR_AccessRootDataBase(0x0FFF, &ctx, 0, nullptr, &size), DB_NO_KEY);
    EXPECT_EQ(HWR_AccessRootDataBase(2, &ctx, 0, nullptr, nullptr), DB_ERROR);
}

TEST(ExportsTest, ATemporaryPrinterIsClosedAgain) {
    PlatformResetPrinters();
    PlatformAddPrinter(u"Desk");
    test::TestContext tc(1);
    tc.printerName = u"Desk";
    EXPECT_EQ(Export(HWR_AccessRootDataBase, 2, tc.get()).code, DB_OK);
    EXPECT_EQ(PlatformLiveCount("printer"), 0);
    PlatformResetPrinters();
}

}  // namespace
}  // namespace prtdep
