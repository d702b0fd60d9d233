// The exports answer from the production image, which passes the checker.
#include <gtest/gtest.h>

#include <algorithm>

#include "database_access.h"
#include "image_checker.h"
#include "platform_control.h"
#include "production_image.h"
#include "test_support.h"

namespace prtdep {
namespace {

// Problems are reported one by one, so a broken image shows its whole list in one run. The key
// count guards against an empty image that would pass with nothing to check. The deepest path must
// stay strictly below the evaluation limit.
TEST(ProductionImageTest, PassesTheChecker) {
    const ImageCheck check = CheckImage(kDatabaseImage);
    for (const std::string& p : check.problems) ADD_FAILURE() << p;
    EXPECT_GT(kDatabaseImage.keyCount, 0u);
    EXPECT_LT(check.deepestPath, kMaxEvaluationDepth);
}

// The parameter takes its type from one export, so a function with another signature does not
// compile here. The lambda puts the request id and context in front of the three arguments that
// ReadWith supplies.
test::Answer Export(decltype(&HWR_AccessRootDataBase) fn, uint32_t id, const AccessContext& ctx) {
    return test::ReadWith([&](uint32_t bs, void* buf, uint32_t* so) { return fn(id, &ctx, bs, buf, so); });
}

TEST(ExportsTest, AnswerFromTheProductionImage) {
    const test::TestContext tc(95);
    const AccessContext ctx = tc.get();
    const test::Answer version = Export(HWR_AccessRootDataBase, 2, ctx);
    ASSERT_EQ(version.code, DB_OK);
    EXPECT_EQ(version.size, 10u);
    // The terminator is part of the answer: 4 characters and a zero at 2 bytes each make the 10
    // bytes. It is appended separately because building a string from a literal stops at the zero.
    EXPECT_EQ(version.Text(), std::u16string(u"1.50") + u'\0');
    const test::Answer sizes = Export(HWR_AccessDrvDataBase, 4101, ctx);
    EXPECT_EQ(sizes.Ints(), std::vector<int32_t>({21590, 58420}));
    EXPECT_EQ(Export(HWR_AccessDrvDataBase, 4123, ctx).bytes, test::Bytes({0x1B, 0x40}));
    // Parameter 0 with the value 154 selects the same name that kind 7 looks up for its window.
    // Its 20 characters and the terminator take 42 bytes.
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
        // The size keeps its 3 through three refusals. The second call shows the order of the
        // tests: id 0 lies outside every range, yet the null context is reported first.
        uint32_t size = 3;
        EXPECT_EQ(fn(0x5001, &ctx, 0, nullptr, &size), DB_NOT_FOUND);  // internal keys are refused
        EXPECT_EQ(fn(0x0000, nullptr, 0, nullptr, &size), DB_NO_CONTEXT);
        EXPECT_EQ(fn(0x7000, &ctx, 0, nullptr, &size), DB_NOT_FOUND);
        EXPECT_EQ(size, 3u);
    }
    uint32_t size = 0;
    // 0x0FFF is the last id in the root range, so it passes the range test and fails only in the
    // key index; hence DB_NO_KEY and not DB_NOT_FOUND.
    EXPECT_EQ(HWR_AccessRootDataBase(0x0FFF, &ctx, 0, nullptr, &size), DB_NO_KEY);
    EXPECT_EQ(HWR_AccessRootDataBase(2, &ctx, 0, nullptr, nullptr), DB_ERROR);
}

TEST(ExportsTest, ATemporaryPrinterIsClosedAgain) {
    // Starting from an empty printer table makes the final count of 0 meaningful: the one handle
    // opened through the name must have been closed by the export.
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

namespace prtdep {
namespace {

// The driver lists of the production database, as a host reads them.
std::vector<uint32_t> ListWords(uint32_t key, const test::TestContext& tc, int32_t* code = nullptr) {
    const AccessContext ctx = tc.get();
    uint32_t size = 0;
    // The first call has no buffer and can only ask for the size. Any code other than
    // DB_BUFFER_TOO_SMALL is therefore final and is passed on with an empty list.
    int32_t r = HWR_AccessDrvDataBase(key, &ctx, 0, nullptr, &size);
    if (r == DB_BUFFER_TOO_SMALL) {
        std::vector<uint32_t> words(size / 4, 0);
        r = HWR_AccessDrvDataBase(key, &ctx, size, words.data(), &size);
        if (code) *code = r;
        // A failed read returns an empty list, not the zeroed buffer, so callers cannot take the
        // zeros for rows.
        return r == DB_OK ? words : std::vector<uint32_t>{};
    }
    if (code) *code = r;
    return {};
}

// Returns a new context each time, so a test may change settings or shorten the parameters without
// affecting the others.
test::TestContext Mode() { return test::TestContext(95, {{4, 1}, {9, 0}, {5, 1}, {8, 2}, {6, 1}, {81, 0}, {28, 9}, {7, 7}}); }

TEST(ProductionListsTest, PaperLists) {
    const std::vector<uint32_t> printable = ListWords(4112, test::TestContext(29));
    // The lists are flat rows of five words, so 45 words are 9 rows and row n starts at word 5 *
    // n; the row for 256 is the last and starts at 40.
    ASSERT_EQ(printable.size(), 45u);
    EXPECT_EQ(std::vector<uint32_t>(printable.begin(), printable.begin() + 3), (std::vector<uint32_t>{11, 15762, 15712}));
    EXPECT_EQ(std::vector<uint32_t>(printable.begin() + 5, printable.begin() + 8), (std::vector<uint32_t>{9, 15760, 15710}));
    EXPECT_EQ(std::vector<uint32_t>(printable.begin() + 40, printable.begin() + 43),
              (std::vector<uint32_t>{256, 15744, 15744}));
    const std::vector<uint32_t> all = ListWords(4113, test::TestContext(29));
    ASSERT_EQ(all.size(), 95u);
    // These are the nine ids of the printable list. In the full list of 19 rows, word 3 is 0 for
    // them and 1 for the other ten.
    const std::vector<uint32_t> available = {11, 9, 13, 1, 5, 20, 27, 275, 256};
    for (size_t i = 0; i < 19; ++i) {
        const bool printableSize = std::find(available.begin(), available.end(), all[5 * i]) != available.end();
        EXPECT_EQ(all[5 * i + 3], printableSize ? 0u : 1u) << all[5 * i];
    }
}

TEST(ProductionListsTest, ModeAndQualityLists) {
    EXPECT_EQ(ListWords(4109, Mode()), (std::vector<uint32_t>{1, 15002, 20001, 1, 1}));
    int32_t code = 0;
    // Four parameters end at index 3, too few for this list, so the code is checked and the empty
    // result is ignored.
    ListWords(4109, test::TestContext(4), &code);
    EXPECT_EQ(code, DB_NO_PARAM);
    const std::vector<uint32_t> q = ListWords(4119, Mode());
    ASSERT_EQ(q.size(), 25u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(q[5 * i], i + 1);
        // Ids run from 1 to 5 in order, and the last word marks a single row, the one with id 4,
        // under these settings.
        EXPECT_EQ(q[5 * i + 4], i + 1 == 4 ? 1u : 0u);
    }
    const std::vector<uint32_t> m = ListWords(4118, Mode());
    ASSERT_EQ(m.size(), 15u);
    // The third word is a signed number seen as unsigned: 0xFFFFFFFC is -4, followed by -3 and -2.
    const uint32_t expected[3][3] = {{2, 1, 0xFFFFFFFCu}, {4, 2, 0xFFFFFFFDu}, {5, 3, 0xFFFFFFFEu}};
    for (size_t i = 0; i < 3; ++i)
        for (size_t w = 0; w < 3; ++w) EXPECT_EQ(m[5 * i + w], expected[i][w]) << i << "/" << w;
    // Both ids lie inside the driver range of 4097 to 8191, so the refusal comes from the key
    // index.
    for (uint32_t key : {4177u, 4180u}) {
        ListWords(key, Mode(), &code);
        EXPECT_EQ(code, DB_NO_KEY) << key;
    }
}

TEST(ProductionListsTest, CompositeListsAndTheInitRecord) {
    test::TestContext s = Mode();
    const test::Answer reset = Export(HWR_AccessDrvDataBase, 4123, s.get());
    EXPECT_EQ(reset.bytes, test::Bytes({0x1B, 0x40}));
    EXPECT_EQ(Export(HWR_AccessDrvDataBase, 4120, s.get()).size, 72u);
    // Bit 23 of parameter 79 makes the composite list 12 bytes longer, 84 instead of 72, so its
    // size depends on the settings and must be queried again after a change.
    s.Set(79, 1 << 23);
    EXPECT_EQ(Export(HWR_AccessDrvDataBase, 4120, s.get()).size, 84u);
    const test::Answer record = Export(HWR_AccessDrvDataBase, 4126, s.get());
    ASSERT_EQ(record.code, DB_OK);
    EXPECT_EQ(record.size, 192u);
    EXPECT_EQ(std::vector<uint8_t>(record.bytes.begin(), record.bytes.begin() + 8),
              test::Bytes({0x74, 0, 0, 0, 0xFF, 0, 0, 1}));
    EXPECT_EQ(record.bytes.at(94), 5);
    // Shortening to 81 drops index 81 and above, and the record then fails even as a size query.
    // The context is taken after the resize, since one taken earlier could still describe the old
    // array.
    s.params.resize(81);
    uint32_t size = 0;
    const AccessContext few = s.get();
    EXPECT_EQ(HWR_AccessDrvDataBase(4126, &few, 0, nullptr, &size), DB_NO_PARAM);
}

}  // namespace
}  // namespace prtdep
