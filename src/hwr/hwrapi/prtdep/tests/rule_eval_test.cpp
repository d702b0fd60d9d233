// EvaluateNode on small images: every node type, the order of cases and
// children, missing caller data, the printer-data and locale switches, and
// corrupt images.
#include <gtest/gtest.h>

#include <climits>

#include "platform.h"
#include "platform_control.h"
#include "test_support.h"

namespace prtdep {
namespace {

using namespace build;
using test::Answer;
using test::TestContext;

// Builds small rule trees, turns them into images and checks which leaf or code a request yields.
// EvalTest::Use builds a catalogue into built_, requires that builder and checker report nothing,
// and stores the view in image_; Code and Ints then read through the root entry point. Derived
// fixtures add a printer with stored data, a user country, or sound images whose nodes a test
// damages. After such damage the view has to be taken again from built_, which After does while
// also expecting the checker to report a problem. The closing tests cover the depth bound and
// direct calls of EvaluateNode.
Answer Root(const DatabaseImage& img, uint32_t key, const TestContext& tc) {
    return test::Read(img, EntryPoint::Root, key, tc.get());
}

class EvalTest : public ::testing::Test {
protected:
    void Use(const Catalogue& c) {
        built_ = Build(c);
        ASSERT_TRUE(built_.errors.empty()) << built_.errors.front();
        // Trees must satisfy the checker before any evaluation, which also gives the corruption
        // tests a sound starting point.
        ASSERT_TRUE(CheckImage(built_.view()).problems.empty());
        image_ = built_.view();
    }
    int32_t Code(uint32_t key, const TestContext& tc) { return Root(image_, key, tc).code; }
    std::vector<int32_t> Ints(uint32_t key, const TestContext& tc) {
        const Answer a = Root(image_, key, tc);
        // EXPECT rather than ASSERT, since googletest's fatal assertions need a function that
        // returns void.
        EXPECT_EQ(a.code, DB_OK) << key;
        return a.Ints();
    }
    BuiltImage built_;
    DatabaseImage image_{};
};

TEST_F(EvalTest, TwoKeysOnOneCaseList) {
    Catalogue c;
    // Key 10 and key 11 share the root; key 11 stops at its own leaf before
    // key 10's switch on parameter 2 is reached.
    c.keys({10, 11}, caseList(1, {group(1, {forKey(12, i8({9})), forKey(11, i8({1})),
                                            sw(2, {on(0, i8({24})), on(1, i8({8}))})})}));
    Use(c);
    EXPECT_EQ(Ints(11, TestContext(2, {{1, 1}})), std::vector<int32_t>({1}));  // parameter 2 missing is not reached
    EXPECT_EQ(Ints(10, TestContext(3, {{1, 1}, {2, 1}})), std::vector<int32_t>({8}));
    EXPECT_EQ(Code(10, TestContext(3, {{1, 0}})), DB_NOT_FOUND);
    EXPECT_EQ(Code(11, TestContext(3, {{1, 0}})), DB_NOT_FOUND);
    // -65535 is 0xFFFF0001, whose low 16 bits are 1; comparing just those would pick group 1.
    EXPECT_EQ(Code(10, TestContext(3, {{1, -65535}})), DB_NOT_FOUND);  // compared as 32 bits
    // Parameter 1 matches, but key 10 then goes on to the switch on parameter 2, which a context
    // of two parameters does not hold.
    EXPECT_EQ(Code(10, TestContext(2, {{1, 1}})), DB_NO_PARAM);
    EXPECT_EQ(Code(10, TestContext(1)), DB_NO_PARAM);
}

TEST_F(EvalTest, CaseListTriesEveryGroupOfTheValueAndPlainChildren) {
    Catalogue c;
    // Value 1 meets a first group whose leaf is for key 99, so the search goes on to the later
    // group of the same value. Value 3 matches no group and ends at the plain child 7.
    c.key(10, caseList(0, {group(1, {forKey(99, i8({0}))}), group(2, {i8({2})}), group(1, {i8({1})}), i8({7})}));
    Use(c);
    EXPECT_EQ(Ints(10, TestContext(1, {{0, 1}})), std::vector<int32_t>({1}));
    EXPECT_EQ(Ints(10, TestContext(1, {{0, 2}})), std::vector<int32_t>({2}));
    EXPECT_EQ(Ints(10, TestContext(1, {{0, 3}})), std::vector<int32_t>({7}));
}

TEST_F(EvalTest, SwitchesStopAtTheFirstMatchingCase) {
    Catalogue c;
    c.key(10, sw(0, {on(5, forKey(99, i8({1}))), on(5, i8({2})), between(1, INT_MAX, i8({3})),
                     between(INT_MIN, -1, i8({4})), otherwise(i8({5}))}));
    c.key(11, sw(0, {otherwise(i8({1}))}));
    c.key(12, masked(0, 0xFF, {on(49, i8({1})), otherwise(i8({0}))}));
    c.key(13, sw(0, {on(0xFFFFFFFFu, i8({1}))}));
    c.key(14, sw(0, std::vector<Case>{}));
    Use(c);
    // A matched case whose target holds no leaf for the key: not found, although case 2 would answer.
    EXPECT_EQ(Code(10, TestContext(1, {{0, 5}})), DB_NOT_FOUND);
    // Ranges include both ends: 1 and INT_MAX give 3 and INT_MIN gives 4, while 0 lies between the
    // two ranges and takes the default.
    EXPECT_EQ(Ints(10, TestContext(1, {{0, 1}})), std::vector<int32_t>({3}));
    EXPECT_EQ(Ints(10, TestContext(1, {{0, INT_MAX}})), std::vector<int32_t>({3}));
    EXPECT_EQ(Ints(10, TestContext(1, {{0, INT_MIN}})), std::vector<int32_t>({4}));
    EXPECT_EQ(Ints(10, TestContext(1, {{0, 0}})), std::vector<int32_t>({5}));
    // The parameter is read before the first case, a default included.
    EXPECT_EQ(Code(11, TestContext()), DB_NO_PARAM);
    // 0x131 & 0xFF is 0x31 = 49, the first case; 48 passes the mask unchanged and takes the
    // default.
    EXPECT_EQ(Ints(12, TestContext(1, {{0, 0x131}})), std::vector<int32_t>({1}));
    EXPECT_EQ(Ints(12, TestContext(1, {{0, 48}})), std::vector<int32_t>({0}));
    // -1 and 0xFFFFFFFF are the same 32 bits.
    EXPECT_EQ(Ints(13, TestContext(1, {{0, -1}})), std::vector<int32_t>({1}));
    // Even without cases the switch reads its parameter first, so an absent one gives DB_NO_PARAM
    // instead of DB_NOT_FOUND.
    EXPECT_EQ(Code(14, TestContext(1)), DB_NOT_FOUND);
    EXPECT_EQ(Code(14, TestContext()), DB_NO_PARAM);
}

TEST_F(EvalTest, SequencesGoOnPastNotFoundButStopAtErrors) {
    Catalogue c;
    // For key 10 the first child finds nothing when parameter 0 is 0 and lets the second answer.
    // For key 11 the first child needs parameter 5, and its error keeps the second child's leaf
    // from being reached.
    c.key(10, seq({sw(0, {on(1, i8({1}))}), i8({2})}));
    c.key(11, seq({sw(5, {on(1, i8({1}))}), i8({2})}));
    c.key(12, seq({}));
    Use(c);
    EXPECT_EQ(Ints(10, TestContext(1, {{0, 1}})), std::vector<int32_t>({1}));
    EXPECT_EQ(Ints(10, TestContext(1, {{0, 0}})), std::vector<int32_t>({2}));
    EXPECT_EQ(Code(11, TestContext(1)), DB_NO_PARAM);
    EXPECT_EQ(Code(12, TestContext(1)), DB_NOT_FOUND);
}

TEST_F(EvalTest, StringSwitchComparesWholeStringsExactly) {
    Catalogue c;
    // The outer switch reads string 1, so string 0 is only a filler in this test. The NO case
    // leads to a second switch, on string 4.
    c.key(10, strSw(1, {str("CL", i8({0})),
                        str("NO", strSw(4, {strs({"", "Cleaning", "TestPrint"}, i16({1, 2, 3, 4, 5}))})),
                        otherwise(i8({9}))}));
    Use(c);
    TestContext tc;
    tc.strings = {"x", "CL"};
    EXPECT_EQ(Ints(10, tc), std::vector<int32_t>({0}));
    tc.strings = {"x", "cl"};
    EXPECT_EQ(Ints(10, tc), std::vector<int32_t>({9}));
    tc.strings = {"x", "CLX"};
    EXPECT_EQ(Ints(10, tc), std::vector<int32_t>({9}));
    for (const char* op : {"", "Cleaning", "TestPrint"}) {
        tc.strings = {"x", "NO", nullptr, nullptr, op};
        EXPECT_EQ(Ints(10, tc), std::vector<int32_t>({1, 2, 3, 4, 5})) << op;
    }
    tc.strings = {"x", "NO", nullptr, nullptr, nullptr};  // a null string is the empty string
    EXPECT_EQ(Ints(10, tc), std::vector<int32_t>({1, 2, 3, 4, 5}));
    // The start of a case string is no match, and the inner switch has no default.
    tc.strings = {"x", "NO", nullptr, nullptr, "Clean"};
    EXPECT_EQ(Code(10, tc), DB_NOT_FOUND);
    // An array too short for the string number is DB_NO_STRING, unlike a null entry. The second
    // context passes the outer switch and fails at string 4 of the inner one.
    tc.strings = {"CL"};
    EXPECT_EQ(Code(10, tc), DB_NO_STRING);
    tc.strings = {"x", "NO"};
    EXPECT_EQ(Code(10, tc), DB_NO_STRING);
}

class PrinterDataSwitchTest : public EvalTest {
protected:
    void SetUp() override {
        // Removes printers left from earlier tests, so P starts with no stored value.
        PlatformResetPrinters();
        Catalogue c;
        // Key 8 turns a selector into the name of a printer value. The context with_ holds no
        // parameters, so the evaluator itself supplies the selector as parameter 0: 51 leads to
        // KvsUI_InkDry.
        c.key(8, sw(0, {on(51, wtext("KvsUI_InkDry")), on(52, wtext("Missing")), on(53, i8({1}))}));
        c.key(10, printerData(51, {on(7, i8({1})), between(100, 200, i8({2})), otherwise(i8({3}))}));
        c.key(11, printerData(52, {on(7, i8({1})), otherwise(i8({3}))}));
        c.key(12, printerData(52, {on(7, i8({1}))}));
        c.key(13, printerData(60, {otherwise(i8({3}))}));  // key 8 has no name for 60
        c.key(14, printerData(53, {otherwise(i8({3}))}));  // a name that is not a text
        Use(c);
        PlatformAddPrinter(u"P");
        ASSERT_NE(platform::OpenPrinterW(u"P", &handle_, nullptr), 0);
        with_.printer = handle_;
    }
    void TearDown() override {
        // The handle is closed before the printer it belongs to is removed.
        platform::ClosePrinter(handle_);
        PlatformResetPrinters();
    }
    void Store(const void* data, uint32_t size) {
        PlatformSetPrinterData(u"P", u"KvsUI_InkDry", platform::REG_DWORD, data, size);
    }
    platform::Handle handle_ = nullptr;
    TestContext with_;
};

TEST_F(PrinterDataSwitchTest, SwitchesOnTheStoredValue) {
    const uint32_t seven = 7, big = 150;
    Store(&seven, 4);
    EXPECT_EQ(Ints(10, with_), std::vector<int32_t>({1}));
    Store(&big, 4);
    EXPECT_EQ(Ints(10, with_), std::vector<int32_t>({2}));
    const uint8_t one = 7;  // a shorter value fills the low byte of a zero
    Store(&one, 1);
    EXPECT_EQ(Ints(10, with_), std::vector<int32_t>({1}));
    // Eight bytes that begin with 7: the answer 3 instead of 1 shows that a longer value is not
    // cut to its first four bytes.
    const uint8_t longer[8] = {7};
    Store(longer, 8);  // too long to read: the trailing default
    EXPECT_EQ(Ints(10, with_), std::vector<int32_t>({3}));
}

TEST_F(PrinterDataSwitchTest, AnUnreadableValueTakesOnlyATrailingDefault) {
    // Selector 52 names a value that is not stored. Key 11 falls back on its default, and key 12,
    // having none, finds nothing.
    EXPECT_EQ(Ints(11, with_), std::vector<int32_t>({3}));
    EXPECT_EQ(Code(12, with_), DB_NOT_FOUND);
    // A default covers an unreadable value but not an absent printer handle or an unusable name,
    // so the next three requests fail although their switches have one.
    EXPECT_EQ(Code(11, TestContext()), DB_NO_CONTEXT);
    EXPECT_EQ(Code(13, with_), DB_ERROR);
    EXPECT_EQ(Code(14, with_), DB_ERROR);
}

TEST_F(PrinterDataSwitchTest, WithoutKeyEightTheSwitchAnswersNoKey) {
    // Replaces the image from SetUp while the printer stays open, so the absence of key 8 alone
    // decides the result.
    Catalogue c;
    c.key(10, printerData(51, {otherwise(i8({3}))}));
    Use(c);
    EXPECT_EQ(Code(10, with_), DB_NO_KEY);
}

class LocaleSwitchTest : public EvalTest {
protected:
    // Sets a readable country again after tests that change it or make its reading fail.
    void TearDown() override { PlatformSetUserCountry("1"); }
};

TEST_F(LocaleSwitchTest, SwitchesOnTheCountryCode) {
    Catalogue c;
    c.key(10, locale({on(49, i8({1})), on(1, i8({2})), otherwise(i8({3}))}));
    Use(c);
    PlatformSetUserCountry("49");
    EXPECT_EQ(Ints(10, TestContext()), std::vector<int32_t>({1}));
    PlatformSetUserCountry("1");
    EXPECT_EQ(Ints(10, TestContext()), std::vector<int32_t>({2}));
    PlatformSetUserCountry("81");
    EXPECT_EQ(Ints(10, TestContext()), std::vector<int32_t>({3}));
    PlatformSetUserCountry(nullptr);  // no default path for a failed read
    EXPECT_EQ(Code(10, TestContext()), DB_ERROR);
}

TEST_F(LocaleSwitchTest, OnlyOneSelectorIsAccepted) {
    Catalogue c;
    c.key(10, locale({otherwise(i8({3}))}));
    Use(c);
    // The root still has its default case, yet the changed selector makes the switch fail before
    // that case can answer.
    built_.nodes[built_.keyNodes[0]].value = MakeValue(20494, 1);
    image_ = built_.view();
    PlatformSetUserCountry("49");
    EXPECT_EQ(Code(10, TestContext()), DB_ERROR);
}

// Corrupt images: each is made from a sound one by changing one node.
class CorruptImageTest : public EvalTest {
protected:
    // Tests call this again between cases to discard the last damage, since Use builds the arrays
    // anew.
    void SetUp() override {
        Catalogue c;
        c.key(10, seq({sw(0, {on(1, i8({1})), otherwise(i8({2}))})}));
        c.key(11, strSw(0, {str("A", i8({1})), otherwise(i8({2}))}));
        c.key(12, masked(0, 0xF, {on(1, i8({1}))}));
        c.key(13, sw(0, {between(1, 5, i8({1}))}));
        Use(c);
    }
    // Returns 0 for an unknown key, which is also a valid index, so pass only keys defined in
    // SetUp.
    uint32_t RootOf(uint16_t key) {
        for (size_t i = 0; i < built_.keys.size(); ++i)
            if (built_.keys[i] == key) return built_.keyNodes[i];
        return 0;
    }
    RuleNode& Node(uint32_t i) { return built_.nodes.at(i); }
    int32_t After(uint16_t key, const TestContext& tc) {
        image_ = built_.view();
        EXPECT_FALSE(CheckImage(image_).problems.empty()) << "the checker should see the fault";
        return Code(key, tc);
    }
};

TEST_F(CorruptImageTest, ABadNodeTypeIsAnError) {
    for (uint32_t type : {0u, 16u, 20u, 21u, 22u, 255u}) {
        SetUp();
        const uint32_t seqNode = RootOf(10);
        const uint32_t sw = NodeIndexOf(Node(seqNode).descriptor);
        // The type sits in the top byte. The index below it is kept, so that the type alone is
        // wrong.
        Node(sw).descriptor = (type << 24) | NodeIndexOf(Node(sw).descriptor);
        EXPECT_EQ(After(10, TestContext(1, {{0, 1}})), DB_ERROR) << type;
    }
}

TEST_F(CorruptImageTest, ACaseOfTheWrongKindIsAnErrorWhenReached) {
    const uint32_t sw = NodeIndexOf(Node(RootOf(10)).descriptor);
    const uint32_t firstCase = NodeIndexOf(Node(sw).descriptor);
    // The cases lie next to each other, so firstCase + 1 is the default case. Parameter value 1 is
    // answered before it, value 2 reaches it.
    Node(firstCase + 1).descriptor = MakeDescriptor(RuleNodeType::CaseString, NodeIndexOf(Node(firstCase + 1).descriptor));
    image_ = built_.view();
    EXPECT_EQ(Code(10, TestContext(1, {{0, 1}})), DB_OK);  // the first case matches before the bad one
    EXPECT_EQ(After(10, TestContext(1, {{0, 2}})), DB_ERROR);
}

TEST_F(CorruptImageTest, AnIndexOutOfBoundsIsAnError) {
    // The node count, which is the first index past the last node.
    const auto outside = static_cast<uint32_t>(built_.nodes.size());
    {
        const uint32_t sw = NodeIndexOf(Node(RootOf(10)).descriptor);
        const uint32_t firstCase = NodeIndexOf(Node(sw).descriptor);
        Node(firstCase).descriptor = MakeDescriptor(RuleNodeType::CaseEqual, outside);  // a target
        EXPECT_EQ(After(10, TestContext(1, {{0, 1}})), DB_ERROR);
    }
    SetUp();
    {
        Node(RootOf(10)).descriptor = MakeDescriptor(RuleNodeType::NodeSequence, outside);  // children
        EXPECT_EQ(After(10, TestContext(1, {{0, 1}})), DB_ERROR);
    }
    SetUp();
    {
        built_.keyNodes[0] = outside;  // a root
        EXPECT_EQ(After(10, TestContext(1)), DB_ERROR);
    }
    SetUp();
    {
        const uint32_t firstCase = NodeIndexOf(Node(RootOf(11)).descriptor);
        Node(firstCase).value = outside;  // a string descriptor
        TestContext tc;
        tc.strings = {"A"};
        EXPECT_EQ(After(11, tc), DB_ERROR);
    }
    SetUp();
    {
        // The root of key 12 now points at the switch node of key 10, where a mask node is
        // expected.
        Node(RootOf(12)).descriptor = MakeDescriptor(RuleNodeType::NodeMaskedSwitch, NodeIndexOf(Node(RootOf(10)).descriptor));
        EXPECT_EQ(After(12, TestContext(1, {{0, 1}})), DB_ERROR);  // no mask node where it points
    }
}

TEST_F(CorruptImageTest, ABrokenPoolRangeIsAnError) {
    {
        const uint32_t firstCase = NodeIndexOf(Node(RootOf(11)).descriptor);
        RuleNode& descriptor = Node(Node(firstCase).value);
        // The case's value leads to a descriptor node, and that node's value gives the place in
        // the string pool. Here it lies one past the pool's size.
        descriptor.value = MakeValue(0, static_cast<uint32_t>(built_.stringPool.size()) + 1);
        TestContext tc;
        tc.strings = {"A"};
        EXPECT_EQ(After(11, tc), DB_ERROR);
    }
    SetUp();
    {
        const uint32_t firstCase = NodeIndexOf(Node(RootOf(13)).descriptor);
        // A range case reads its low and high bounds from two neighbouring pool entries. Starting
        // at the last entry, the high bound falls outside.
        Node(firstCase).value = static_cast<uint32_t>(built_.int32Pool.size()) - 1;  // half a pair
        EXPECT_EQ(After(13, TestContext(1, {{0, 3}})), DB_ERROR);
    }
}

TEST_F(CorruptImageTest, ACycleEndsAtTheDepthBound) {
    const uint32_t root = RootOf(10);
    const uint32_t sw = NodeIndexOf(Node(root).descriptor);
    const uint32_t firstCase = NodeIndexOf(Node(sw).descriptor);
    // Value 2 now runs from root to switch to default case and back to the root; the depth bound
    // turns this endless path into DB_ERROR.
    Node(firstCase + 1).descriptor = MakeDescriptor(RuleNodeType::CaseDefault, root);  // back to the root
    image_ = built_.view();
    EXPECT_EQ(Code(10, TestContext(1, {{0, 1}})), DB_OK);  // the path that avoids the cycle
    EXPECT_EQ(After(10, TestContext(1, {{0, 2}})), DB_ERROR);
}

TEST(DepthBoundTest, DeepButFiniteTreesAnswerUpToTheBound) {
    auto chain = [](uint32_t depth) {
        // The leaf counts as depth 1 and each seq adds one, so chain(3) is a leaf inside two
        // sequences.
        Rule r = i8({1});
        for (uint32_t i = 1; i < depth; ++i) r = seq({r});
        Catalogue c;
        c.key(1, r);
        return Build(c);
    };
    const BuiltImage ok = chain(kMaxEvaluationDepth);
    const BuiltImage deep = chain(kMaxEvaluationDepth + 1);
    EXPECT_EQ(CheckImage(ok.view()).deepestPath, kMaxEvaluationDepth);
    EXPECT_EQ(test::Read(ok.view(), EntryPoint::Root, 1, AccessContext{}).code, DB_OK);
    EXPECT_EQ(test::Read(deep.view(), EntryPoint::Root, 1, AccessContext{}).code, DB_ERROR);
}

TEST(EvaluateNodeTest, WritesTheLeafOnlyOnSuccessAndNeedsAnOutput) {
    Catalogue c;
    c.key(1, sw(0, {on(1, i8({1})), on(2, forKey(2, i8({2})))}));
    const BuiltImage built = Build(c);
    const DatabaseImage img = built.view();
    const RuleNode root = img.nodes[img.keyNodes[0]];
    TestContext tc(1, {{0, 2}});
    const AccessContext ctx = tc.get();
    // Marker values: a call that finds no leaf must leave them in place.
    RuleNode out{123, 456};
    EXPECT_EQ(EvaluateNode(img, 1, &ctx, root.descriptor, root.value, &out), DB_NOT_FOUND);
    EXPECT_EQ(out.descriptor, 123u);
    // Just the low 16 bits of the key count, so 0x50002 finds the leaf of key 2. That key needs no
    // entry in the key table, because evaluation starts at the node passed in.
    EXPECT_EQ(EvaluateNode(img, 0x50002, &ctx, root.descriptor, root.value, &out), DB_OK);
    EXPECT_EQ(HighOf(out.value), 2u);
    EXPECT_EQ(EvaluateNode(img, 2, &ctx, root.descriptor, root.value, nullptr), DB_ERROR);
    EXPECT_EQ(MatchBytes("ab", "ab", 2), 1);
    EXPECT_EQ(MatchBytes("ab", "ac", 2), 0);
    // Zero bytes match even through null pointers, while a null pointer with a length of 1 is no
    // match.
    EXPECT_EQ(MatchBytes(nullptr, nullptr, 0), 1);
    EXPECT_EQ(MatchBytes("a", nullptr, 1), 0);
}

}  // namespace
}  // namespace prtdep
