// The image builder: the notation compiles to the encodings the evaluator
// reads, shares what is written once, and reports what cannot be encoded;
// the checker and the emitted source.
#include <gtest/gtest.h>

#include "test_support.h"

namespace prtdep {
namespace {

using namespace build;
using test::TestContext;

// Compiles small catalogues with Build and checks them from two sides: reading keys back as a
// caller would, and looking into the node table and pools directly. The reading tests show that
// the evaluator agrees with the builder, while the inspecting ones pin the exact encoding. Later
// tests damage or misdefine an image to see that Build and CheckImage report it, and search the
// emitted source for expected pieces.
std::vector<int32_t> Ints(const DatabaseImage& img, uint32_t key, const TestContext& tc) {
    const test::Answer a = test::Read(img, EntryPoint::Root, key, tc.get());
    EXPECT_EQ(a.code, DB_OK) << key;
    return a.Ints();
}

TEST(BuilderTest, RuleListsAnswerTheFirstRowWhoseConditionsHold) {
    Catalogue c;
    // The rows overlap, so their order matters: parameters 11 and 5 satisfy the first row, the
    // second and the last, and the answer must be 1.
    c.key(1, rules({
                 when({p(0) == 11, p(1) == 5}, i16({1})),
                 when({p(0) == 11}, i16({2})),
                 when({p(0).in({20, 27})}, i16({3})),
                 when({(p(2) & 0xFF00) == 0x100}, i16({4})),
                 when({s(0) == "CL"}, i16({5})),
                 when({p(0).between(100, 200)}, i16({6})),
                 always(i16({7})),
             }));
    const BuiltImage b = Build(c);
    ASSERT_TRUE(b.errors.empty());
    const DatabaseImage img = b.view();
    auto tc = [](int32_t p0, int32_t p1, int32_t p2, const char* s0) {
        TestContext t(3, {{0, p0}, {1, p1}, {2, p2}});
        t.strings = {s0};
        return t;
    };
    EXPECT_EQ(Ints(img, 1, tc(11, 5, 0, "")), std::vector<int32_t>({1}));
    EXPECT_EQ(Ints(img, 1, tc(11, 4, 0, "")), std::vector<int32_t>({2}));
    EXPECT_EQ(Ints(img, 1, tc(27, 0, 0, "")), std::vector<int32_t>({3}));
    // 0x1FF & 0xFF00 is 0x100, so the row holds whatever the low byte is.
    EXPECT_EQ(Ints(img, 1, tc(0, 0, 0x1FF, "")), std::vector<int32_t>({4}));
    EXPECT_EQ(Ints(img, 1, tc(0, 0, 0, "CL")), std::vector<int32_t>({5}));
    EXPECT_EQ(Ints(img, 1, tc(150, 0, 0, "")), std::vector<int32_t>({6}));
    EXPECT_EQ(Ints(img, 1, tc(0, 0, 0, "")), std::vector<int32_t>({7}));
}

TEST(BuilderTest, EncodesTheNodesAsTheImageFormatSays) {
    Catalogue c;
    c.key(2, wtext("1.50"));
    c.key(4101, u16({21590, 58420}));
    c.key(4100, computed(Kind::PaperPrintableArea));
    c.key(8210, masked(2, 0xFF, {on(49, i8({1})), otherwise(i8({0}))}));
    const BuiltImage b = Build(c);
    ASSERT_TRUE(b.errors.empty());
    // keyNodes runs parallel to keys, so the positions used below follow the sorted order and not
    // the order of definition: 0 is key 2, 1 is key 4100 and 3 is key 8210.
    ASSERT_EQ(b.keys, (std::vector<uint16_t>{2, 4100, 4101, 8210}));  // ascending
    const RuleNode text = b.nodes[b.keyNodes[0]];
    // Node types are compared as plain numbers here and below, so renumbering the enumeration
    // makes this test fail.
    EXPECT_EQ(NodeTypeOf(text.descriptor), 7u);
    // High half: the key, 2. Low half: the length, 5, which is the four characters of "1.50" and
    // the terminating NUL.
    EXPECT_EQ(text.value, MakeValue(2, 5));
    EXPECT_EQ(std::string(b.bytePool.begin() + NodeIndexOf(text.descriptor),
                          b.bytePool.begin() + NodeIndexOf(text.descriptor) + 5),
              std::string("1.50", 5));
    EXPECT_EQ(b.nodes[b.keyNodes[1]].descriptor, MakeDescriptor(RuleNodeType::LeafComputed, 0));
    EXPECT_EQ(b.nodes[b.keyNodes[1]].value, MakeValue(4100, 2));
    const RuleNode sw = b.nodes[b.keyNodes[3]];
    EXPECT_EQ(NodeTypeOf(sw.descriptor), 19u);
    // High half: parameter 2. Low half: two cases; the mask node that comes between the switch and
    // its cases is not counted.
    EXPECT_EQ(sw.value, MakeValue(2, 2));
    const RuleNode mask = b.nodes[NodeIndexOf(sw.descriptor)];
    EXPECT_EQ(NodeTypeOf(mask.descriptor), 20u);
    EXPECT_EQ(mask.value, 0xFFu);
    EXPECT_EQ(b.nodes[NodeIndexOf(mask.descriptor)].value, 49u);
}

TEST(BuilderTest, SharedRulesAndPoolContentsAreStoredOnce) {
    const Rule names = sw(0, {on(1, wtext("Alpha")), on(2, wtext("Beta"))});
    const Rule big = i16({1, 2, 3, 4, 5, 6, 7, 8});
    Catalogue c;
    c.key(1, seq({forKey(2, names), big}));
    c.key(3, seq({forKey(2, names), big}));
    c.key(4, i16({3, 4, 5}));
    const BuiltImage b = Build(c);
    ASSERT_TRUE(b.errors.empty());
    EXPECT_EQ(b.int16Pool.size(), 8u);  // key 4's values lie inside key 1's
    // Each text keeps its NUL: 5 + 1 for the first and 4 + 1 for the second.
    EXPECT_EQ(b.bytePool.size(), 11u);  // "Alpha\0Beta\0"
    // The two key-2 switches are one node block; leaves of the unkeyed big
    // rule answer their own keys 1 and 3.
    const RuleNode s1 = b.nodes[NodeIndexOf(b.nodes[b.keyNodes[0]].descriptor)];
    const RuleNode s3 = b.nodes[NodeIndexOf(b.nodes[b.keyNodes[1]].descriptor)];
    EXPECT_EQ(s1.descriptor, s3.descriptor);
    // Parameter 0 is 9, which neither case of the names switch matches, so the sequence moves on
    // to the eight numbers.
    EXPECT_EQ(Ints(b.view(), 3, TestContext(1, {{0, 9}})).size(), 8u);
    // Key 2 exists only on leaves inside the trees of keys 1 and 3. It has no entry in the key
    // table, so a direct request ends with DB_NO_KEY.
    EXPECT_EQ(test::Read(b.view(), EntryPoint::Root, 2, TestContext(1, {{0, 2}}).get()).code, DB_NO_KEY);
}

TEST(BuilderTest, ThePoolOrderOfStringsCanBeFixed) {
    Catalogue c;
    c.stringPool({"SSR", "", "CL", "NO"});
    c.key(1, strSw(0, {str("NO", i8({1})), str("", i8({2}))}));
    BuiltImage b = Build(c);
    ASSERT_TRUE(b.errors.empty());
    // The pool is the given strings joined without separators; the empty one adds nothing, and
    // "NO" starts at 3 + 2 = 5.
    EXPECT_EQ(b.stringPool, "SSRCLNO");
    // Three steps lead to the text: the switch gives its first case, and that case's value is the
    // index of the node describing the string.
    const RuleNode firstCase = b.nodes[NodeIndexOf(b.nodes[b.keyNodes[0]].descriptor)];
    const RuleNode descriptor = b.nodes[firstCase.value];
    EXPECT_EQ(descriptor.descriptor, MakeDescriptor(RuleNodeType::LeafBytes, 5));
    EXPECT_EQ(LowOf(descriptor.value), 2u);
    TestContext t;
    t.strings = {""};
    EXPECT_EQ(Ints(b.view(), 1, t), std::vector<int32_t>({2}));

    // With a fixed pool, a string that is not in it is an error and is not appended. The catalogue
    // still holds the valid key 1, so exactly one error is expected, and it must name the string.
    c.key(2, strSw(0, {str("XX", i8({1}))}));
    b = Build(c);
    ASSERT_EQ(b.errors.size(), 1u);
    EXPECT_NE(b.errors[0].find("XX"), std::string::npos);
}

TEST(BuilderTest, ReportsWhatCannotBeEncoded) {
    struct Case {
        const char* what;
        void (*define)(Catalogue&);
    };
    // Several values lie just past a limit: 128 for int8, 65536 for uint16. The part row has 40
    // bytes, and a 32-bit value at offset 38 would need bytes 38 to 41.
    const Case cases[] = {
        {"int8 out of range", [](Catalogue& c) { c.key(1, i8({128})); }},
        {"uint8 negative", [](Catalogue& c) { c.key(1, u8({-1})); }},
        {"int16 out of range", [](Catalogue& c) { c.key(1, i16({40000})); }},
        {"uint16 out of range", [](Catalogue& c) { c.key(1, u16({65536})); }},
        {"key twice", [](Catalogue& c) { c.key(1, i8({1})); c.key(1, i8({2})); }},
        {"string case in a number switch", [](Catalogue& c) { c.key(1, sw(0, {str("A", i8({1}))})); }},
        {"number case in a string switch", [](Catalogue& c) { c.key(1, strSw(0, {on(1, i8({1}))})); }},
        {"part row outside", [](Catalogue& c) { c.initPart(InitPart::B, PartRow(40).u32(38, 1)); }},
        {"part row of the wrong size", [](Catalogue& c) { c.initPart(InitPart::C, PartRow(40)); }},
        {"too many values", [](Catalogue& c) { c.key(1, bytes(std::vector<uint8_t>(70000, 0))); }},
    };
    // Each case starts from an empty catalogue, so errors cannot carry over. Only the presence of
    // an error is tested, not its text.
    for (const Case& k : cases) {
        Catalogue c;
        k.define(c);
        EXPECT_FALSE(Build(c).errors.empty()) << k.what;
    }
}

TEST(CheckerTest, ReportsDepthAndAcceptsSharedNodes) {
    const Rule shared = sw(0, {on(1, seq({i8({1})}))});
    Catalogue c;
    c.key(1, seq({shared, forKey(2, shared)}));
    c.key(2, shared);
    c.compositeList(4123, {bytes({0x1B, 0x40})});
    c.optionTable({{28, {{11, 1}}}});
    const BuiltImage b = Build(c);
    const ImageCheck check = CheckImage(b.view());
    EXPECT_TRUE(check.problems.empty());
    // Outer sequence, switch, inner sequence and leaf make 4; the case node between the switch and
    // its target does not count as a level.
    EXPECT_EQ(check.deepestPath, 4u);

    // Works on a copy with three spots damaged: an option start, a composite node index and a
    // single initialisation row. Only the total of three problems is compared.
    BuiltImage broken = b;
    broken.optionStarts[0] = 5;
    broken.compositeNodes[0] = 999;
    broken.initRows.push_back(InitRow{{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}});
    broken.hasInitRecords = true;
    EXPECT_EQ(CheckImage(broken.view()).problems.size(), 3u);
}

TEST(EmitterTest, WritesEveryTableAsConstantArrays) {
    Catalogue c;
    c.key(2, wtext("1.50"));
    // The lowest 32-bit number has to be written as a subtraction, because 2147483648 does not fit
    // an int before the minus sign is applied. The emitter must write it the same way.
    c.key(13, sw(0, {between(-2147483647 - 1, -1, i32({-2147483647 - 1}))}));
    c.compositeList(4123, {bytes({0x1B, 0x40})});
    const std::string src = EmitImageSource(Build(c), "kSome");
    for (const char* part : {"constinit const DatabaseImage kSome", "kNodes[", "kKeys[2] = {\n    2, 13,",
                             "kCompositeKeys[1]", "-2147483647 - 1", "nullptr"})
        EXPECT_NE(src.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace prtdep
