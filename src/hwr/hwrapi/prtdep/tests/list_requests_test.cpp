// The driver-database lists, composite command lists and the output
// initialisation record on a small test database.
#include <gtest/gtest.h>

#include "list_fixture.h"
#include "platform_control.h"

namespace prtdep {
namespace {

using namespace build;
using test::Answer;
using test::TestContext;

// Reads lists, composite command lists and the initialisation record through the driver entry
// point and compares them with expected items, bytes and codes. Before each test the fixture
// builds the catalogue into built_ and takes the view image_ from it; a test that changes built_
// must take the view again before the next call. List and Composite make a size query followed by
// a read, while Call is a single request for tests that check sizes and buffers. An item is five
// 32-bit words, 20 bytes, compared word by word.
struct Item {
    uint32_t value, attr1, attr2, attr3, defaultFlag;
    bool operator==(const Item&) const = default;
};
// Googletest prints the items of a failed comparison through this operator.
std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << "{" << i.value << ", " << i.attr1 << ", " << i.attr2 << ", " << i.attr3 << ", " << i.defaultFlag
              << "}";
}
// Fill pattern of the list buffers: a word that still holds it after the read was not written by
// the request.
constexpr uint32_t kUntouched = 0xEEEEEEEEu;
constexpr uint32_t U = kUntouched;

class ListTest : public ::testing::Test {
protected:
    void SetUp() override { Use([](Catalogue&) {}); }
    template <typename F>
    void Use(F change) {
        // The catalogue starts afresh on each call, so one change does not carry over into the
        // next. The view is taken last because it must describe the new built_.
        Catalogue c;
        test::DefineListCatalogue(c);
        change(c);
        built_ = Build(c);
        ASSERT_TRUE(built_.errors.empty()) << built_.errors.front();
        image_ = built_.view();
    }
    int32_t Call(uint32_t key, const TestContext& tc, uint32_t size, void* buffer, uint32_t* sizeOut) {
        const AccessContext ctx = tc.get();
        return AccessDatabase(image_, EntryPoint::Drv, key, &ctx, size, buffer, sizeOut);
    }
    // Size query, then a read into a buffer of 0xEE bytes; sizeOut must stay as it was.
    std::vector<Item> List(uint32_t key, const TestContext& tc, int32_t* code = nullptr) {
        // A first answer other than DB_BUFFER_TOO_SMALL ends the helper with no items and that
        // code; otherwise the code handed back is the read's. A size of 60 gives 60 / 20 = 3
        // items.
        uint32_t size = 0;
        int32_t r = Call(key, tc, 0, nullptr, &size);
        if (code) *code = r;
        if (r != DB_BUFFER_TOO_SMALL) return {};
        std::vector<Item> items(size / 20, Item{U, U, U, U, U});
        uint32_t kept = 4242;
        r = Call(key, tc, size, items.data(), &kept);
        if (code) *code = r;
        EXPECT_EQ(kept, 4242u) << "lists write no size with DB_OK";
        return r == DB_OK ? items : std::vector<Item>{};
    }
    BuiltImage built_;
    DatabaseImage image_{};
};

TEST_F(ListTest, PaperListWithIdentifiersAndSubRequests) {
    uint32_t size = 0;
    EXPECT_EQ(Call(4112, test::ListSettings(), 0, nullptr, &size), DB_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 60u);
    // Parameter 28 is 0 here and key 20494 has no case for 0, so 15712, 15710 and 15717 show that
    // the sub-request sees the item's own value as parameter 28.
    EXPECT_EQ(List(4112, TestContext(29)),
              (std::vector<Item>{{11, 15762, 15712, U, U}, {9, 15760, 15710, U, U}, {13, 15767, 15717, U, U}}));
    int32_t code = 0;
    // 28 parameters are the numbers 0 to 27, so parameter 28 itself is absent.
    List(4112, TestContext(28), &code);
    EXPECT_EQ(code, DB_NO_PARAM);
}

TEST_F(ListTest, AllPapersAreMarkedByWhetherThePrintableListHoldsThem) {
    EXPECT_EQ(List(4113, TestContext(29)), (std::vector<Item>{{11, 15762, 15712, 0, U},
                                                               {9, 15760, 15710, 0, U},
                                                               {8, 15758, 15708, 1, U},
                                                               {13, 15767, 15717, 0, U}}));
}

TEST_F(ListTest, ModeListsFromTheKeyAndFromTheOptionTable) {
    // 15002 comes from the option table, 20001 from key 20492, the 1 after it from key 20491 and
    // the default flag from the pair of key 20483.
    const std::vector<Item> expected{{1, 15002, 20001, 1, 1}};
    EXPECT_EQ(List(4108, test::ListSettings()), expected);
    EXPECT_EQ(List(4109, test::ListSettings()), expected);  // the sub-requests see parameter 4 = 1
    TestContext zero = test::ListSettings();
    zero.Set(4, 0);
    EXPECT_EQ(List(4109, zero), expected);
    int32_t code = 0;
    List(4109, TestContext(4), &code);
    EXPECT_EQ(code, DB_NO_PARAM);
}

TEST_F(ListTest, DefaultsMarkOnlyTheirValue) {
    // The default is 271 from key 20484 although parameter 5 is 1: the flag follows the default
    // pair, not the current setting.
    EXPECT_EQ(List(4110, test::ListSettings()), (std::vector<Item>{{1, 15101, U, U, 0}, {271, 15117, U, U, 1}}));
    EXPECT_EQ(List(4111, test::ListSettings()), (std::vector<Item>{{1, 15101, U, U, 0}, {271, 15117, U, U, 1}}));
    EXPECT_EQ(List(4114, test::ListSettings()), (std::vector<Item>{{7, 15302, U, U, 1}}));
    EXPECT_EQ(List(4115, test::ListSettings()), (std::vector<Item>{{7, 15302, U, U, 1}}));
    // No identifiers; the words the list does not fill stay, but for the spread.
    EXPECT_EQ(List(4116, test::ListSettings()), (std::vector<Item>{{3, 0, U, U, 1}, {1, U, U, U, 0}}));
}

TEST_F(ListTest, QualityLists) {
    TestContext s = test::ListSettings();
    // Keys 20486 and 20487 are asked with the item's value as parameter 8: value 4 gives 2 and -3,
    // which reads as 0xFFFFFFFD. Key 20485 names 4 as the default while parameter 5 is 1.
    EXPECT_EQ(List(4118, s), (std::vector<Item>{{2, 1, 0xFFFFFFFCu, U, 0}, {4, 2, 0xFFFFFFFDu, U, 1},
                                                {5, 3, 0xFFFFFFFEu, U, 0}}));
    // Five packed values take up the first item's words 0 to 4, so after the spread its words 1 to
    // 3 are 0 while the later items keep the pattern there.
    EXPECT_EQ(List(4119, s), (std::vector<Item>{{1, 0, 0, 0, 0}, {2, U, U, U, 0}, {3, U, U, U, 0}, {4, U, U, U, 1},
                                                {5, U, U, U, 0}}));
    s.Set(5, 271);
    EXPECT_EQ(List(4119, s)[1].defaultFlag, 1u);
    // Without a default under the settings the quality lists fail.
    s.Set(5, 2);
    int32_t code = 0;
    List(4119, s, &code);
    EXPECT_EQ(code, DB_NOT_FOUND);
    // Eight parameters end at number 7, and the sub-requests of 4118 switch on parameter 8.
    List(4118, TestContext(8, {{5, 1}}), &code);
    EXPECT_EQ(code, DB_NO_PARAM);
}

TEST_F(ListTest, AbsentListKeysAnswerNoKey) {
    // The fixture leaves these keys out, so the fault table can add its own rules for 4177 and
    // 4180.
    for (uint32_t key : {4173u, 4174u, 4177u, 4180u}) {
        uint32_t size = 5;
        EXPECT_EQ(Call(key, test::ListSettings(), 0, nullptr, &size), DB_NO_KEY) << key;
        EXPECT_EQ(size, 5u);
    }
}

TEST_F(ListTest, FaultsOfTheListTables) {
    struct Case {
        const char* what;
        void (*change)(Catalogue&);
        uint32_t key;
        int32_t code;
    };
    // The keyDefs indexes count the key calls of the fixture from 0: 1 is 20492, 2 is 20491, 3 is
    // 20483, 6 is 4112, 11 is 4116, 15 is 20487 and 17 is 4119. A failing sub-request fails the
    // whole list, so DB_BUFFER_TOO_SMALL for the eight-byte one is the result of the read, not of
    // the size query.
    const Case cases[] = {
        {"value without identifier", [](Catalogue& c) { c.key(4177, i16({1, 2})); }, 4177, DB_NOT_FOUND},
        {"more values than identifiers", [](Catalogue& c) { c.key(4177, i16({1, 271, 1})); }, 4177, DB_ERROR},
        {"list parameter not in the table", [](Catalogue& c) { c.options.clear(); c.key(4177, i16({1})); }, 4177,
         DB_NOT_FOUND},
        {"sub-request of eight bytes", [](Catalogue& c) { c.keyDefs[1].root = i32({1, 2}); }, 4108,
         DB_BUFFER_TOO_SMALL},
        {"sub-request without a leaf", [](Catalogue& c) { c.keyDefs[1].root = sw(4, {on(2, i16({1}))}); }, 4108,
         DB_NOT_FOUND},
        {"sub-request of one byte", [](Catalogue& c) { c.keyDefs[1].root = bytes({1}); }, 4108, DB_ERROR},
        {"sub-request without elements", [](Catalogue& c) { c.keyDefs[2].root = i8(std::vector<int32_t>{}); }, 4108,
         DB_ERROR},
        {"quality sub-request of two bytes", [](Catalogue& c) { c.keyDefs[15].root = wtext(""); }, 4118, DB_ERROR},
        {"default pair of one value", [](Catalogue& c) { c.keyDefs[3].root = i8({1}); }, 4108, DB_ERROR},
        {"default absent: no default", [](Catalogue& c) { c.key(4180, i16({11})); }, 4180, DB_OK},
        {"list 4112 used up", [](Catalogue& c) { c.keyDefs[6].root = i16({11}); }, 4113, DB_ERROR},
        {"stored list of bytes", [](Catalogue& c) { c.keyDefs[11].root = bytes({3, 1}); }, 4116, DB_ERROR},
        {"quality list of characters", [](Catalogue& c) { c.keyDefs[17].root = wtext("1234"); }, 4119, DB_ERROR},
    };
    for (const Case& c : cases) {
        Use(c.change);
        int32_t code = 0;
        List(c.key, test::ListSettings(), &code);
        EXPECT_EQ(code, c.code) << c.what;
    }
}

TEST_F(ListTest, WithoutTablesTheTableListsFindNothing) {
    // The tables are taken from the view alone; built_ stays whole.
    DatabaseImage bare = image_;
    bare.options = nullptr;
    bare.composites = nullptr;
    bare.initRecords = nullptr;
    image_ = bare;
    int32_t code = 0;
    for (uint32_t key : {4109u, 4120u}) {
        List(key, test::ListSettings(), &code);
        EXPECT_EQ(code, DB_NOT_FOUND) << key;
    }
    List(4108, test::ListSettings(), &code);
    EXPECT_EQ(code, DB_NOT_FOUND);  // no identifiers without the option table
    // An absent record table is DB_ERROR, whereas settings that match no record give DB_NOT_FOUND.
    List(4126, test::ListSettings(), &code);
    EXPECT_EQ(code, DB_ERROR);
}

TEST_F(ListTest, OtherDriverKeysTakeTheCommonPath) {
    const Answer a = test::Read(image_, EntryPoint::Drv, 4101, test::ListSettings().get());
    EXPECT_EQ(a.code, DB_OK);
    // The 16-bit elements come back as 32-bit words, and 58420 stays positive because the widening
    // is unsigned.
    EXPECT_EQ(a.Ints(), std::vector<int32_t>({21590, 58420}));
}

class CompositeTest : public ListTest {
protected:
    Answer Composite(uint32_t key, const TestContext& tc) { return test::Read(image_, EntryPoint::Drv, key, tc.get()); }
    // The time set with PlatformSetLocalTime would otherwise outlast the test.
    void TearDown() override { PlatformUseSystemClock(); }
};

TEST_F(CompositeTest, PartsAreConcatenatedAndEmptyPartsAddNothing) {
    PlatformSetLocalTime(2001, 3, 2, 9, 5, 7);
    TestContext s = test::ListSettings();
    Answer a = Composite(4120, s);
    ASSERT_EQ(a.code, DB_OK);
    // 65 bytes of time command and 7 stored bytes; the 14 digits of date and time sit at offsets
    // 43 to 56.
    EXPECT_EQ(a.size, 72u);
    EXPECT_EQ(std::string(a.bytes.begin() + 43, a.bytes.begin() + 57), "20010302090507");
    EXPECT_EQ(std::vector<uint8_t>(a.bytes.begin() + 65, a.bytes.end()),
              test::Bytes({0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x0F}));
    s.Set(79, 1 << 23);
    a = Composite(4120, s);
    // Bit 23 of parameter 79 brings in the third part, which adds 12 bytes.
    EXPECT_EQ(a.size, 84u);
    EXPECT_EQ(a.bytes.at(72), 0x1B);
    EXPECT_EQ(a.bytes.at(74), 0x24);

    EXPECT_EQ(Composite(4123, s).bytes, test::Bytes({0x1B, 0x40}));
    a = Composite(4121, s);
    EXPECT_EQ(a.size, 6u + 51u + 6u + 1u);
    EXPECT_EQ(a.bytes.back(), 0x00);
    s.Set(28, 8).Set(7, 0);  // no page format; the group part is taken whatever parameter 7 holds
    a = Composite(4121, s);
    // 6 + 0 + 6 + 1: the switch on parameter 28 has no case for 8, and its part is passed over
    // without an error.
    EXPECT_EQ(a.size, 13u);
    EXPECT_EQ(a.bytes, test::Bytes({0x1B, 0x28, 0x62, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x6C, 0x02, 0x00, 0x34, 0x00}));
}

TEST_F(CompositeTest, TheExactSizeIsEnoughAndOneByteLessWritesNothing) {
    const TestContext s = test::ListSettings();
    uint32_t size = 0;
    ASSERT_EQ(Call(4121, s, 0, nullptr, &size), DB_BUFFER_TOO_SMALL);
    // One byte more than the list needs, to catch a write past the end.
    std::vector<uint8_t> buffer(size + 1, 0xAB);
    uint32_t got = 0;
    EXPECT_EQ(Call(4121, s, size - 1, buffer.data(), &got), DB_BUFFER_TOO_SMALL);
    EXPECT_EQ(got, size);
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xAB);
    got = 0;
    EXPECT_EQ(Call(4121, s, size, buffer.data(), &got), DB_OK);
    EXPECT_EQ(got, size);
    EXPECT_EQ(buffer[size], 0xAB);
}

TEST_F(CompositeTest, APartsErrorEndsTheList) {
    TestContext s = test::ListSettings();
    s.params.resize(52);  // the page-format part needs 53 parameters
    uint32_t size = 9;
    EXPECT_EQ(Call(4121, s, 0, nullptr, &size), DB_NO_PARAM);
    EXPECT_EQ(size, 9u);
    // The first entry belongs to 4120, the first composite list defined, and the node count is the
    // first index outside the node array.
    built_.compositeNodes[0] = static_cast<uint32_t>(built_.nodes.size());
    image_ = built_.view();
    EXPECT_EQ(Call(4120, test::ListSettings(), 0, nullptr, &size), DB_ERROR);
    EXPECT_EQ(Call(4124, test::ListSettings(), 0, nullptr, &size), DB_NOT_FOUND);  // not in the table
}

TEST_F(ListTest, InitRecordChosenBySixSettings) {
    TestContext s = test::ListSettings();
    // 82 is the smallest count that works; 81 answers DB_NO_PARAM below.
    s.params.resize(82);
    const Answer a = test::Read(image_, EntryPoint::Drv, 4126, s.get());
    ASSERT_EQ(a.code, DB_OK);
    EXPECT_EQ(a.size, 192u);
    EXPECT_EQ(std::vector<uint8_t>(a.bytes.begin(), a.bytes.begin() + 8), test::Bytes({0x74, 0, 0, 0, 0xFF, 0, 0, 1}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.bytes.data()) + 28), "pqt_1160.tbl");
    // Part C starts after A and B, at 48 + 40 = 88, so its field at offset 6 is byte 94, where 5
    // shows that row 1 was taken. Part D ends at 88 + 36 + 48 = 172.
    EXPECT_EQ(a.bytes.at(88), 13);
    EXPECT_EQ(a.bytes.at(94), 5);
    EXPECT_EQ(a.bytes.at(172), 0xCC);  // bytes 172-191 are not written
    s.Set(8, 4);
    EXPECT_EQ(test::Read(image_, EntryPoint::Drv, 4126, s.get()).bytes.at(16), 1);
    s.Set(6, 2);
    EXPECT_EQ(test::Read(image_, EntryPoint::Drv, 4126, s.get()).code, DB_ERROR);  // C row 2 does not exist
    s.Set(6, 3);
    uint32_t size = 8;
    uint8_t buffer[192];
    EXPECT_EQ(Call(4126, s, 192, buffer, &size), DB_NOT_FOUND);
    EXPECT_EQ(size, 8u);
    s.params.resize(81);
    EXPECT_EQ(Call(4126, s, 0, nullptr, &size), DB_NO_PARAM);
    EXPECT_EQ(Call(4126, s, 192, buffer, &size), DB_NO_PARAM);
}

TEST_F(ListTest, CompleteListItemsSpreadsTheValues) {
    // Three items of five words with the values packed in front; the call moves them to words 0, 5
    // and 10.
    uint32_t words[15] = {4, 1, 5, U, U, U, U, U, U, U, U, U, U, U, U};
    const TestContext s = test::ListSettings();
    const AccessContext ctx = s.get();
    EXPECT_EQ(CompleteListItems(image_, 4116, &ctx, reinterpret_cast<uint8_t*>(words), 3), DB_OK);
    EXPECT_EQ(words[0], 4u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[5], 1u);
    EXPECT_EQ(words[10], 5u);
    EXPECT_EQ(words[4] | words[9] | words[14], 0u);  // no entry is the default value 3
}

}  // namespace
}  // namespace prtdep
