// ReadLeaf: the delivery of each leaf type, the size rule, and the pool
// bounds; the working copies of CloneContext.
#include <gtest/gtest.h>

#include "platform_control.h"
#include "test_support.h"

namespace prtdep {
namespace {

using test::Answer;

// A hand-made image over fixed pools, so that leaves can name any range.
struct Pools {
    int32_t int32s[3] = {65536, -5, 4203};
    // Two entries have the top bit set, so signed and unsigned delivery differ: 58420 is 0xE434
    // and reads as -7116 when signed, and 0x8000 as -32768.
    uint16_t int16s[3] = {58420, 1, 0x8000};
    uint8_t bytes[4] = {0xFF, 0x01, 'A', 0x80};
    // The image only points into this object, so the Pools must outlive it; the tests keep both as
    // locals, with the Pools declared first.
    DatabaseImage image() const {
        DatabaseImage img{};
        img.int32Pool = int32s;
        img.int32Count = 3;
        img.int16Pool = int16s;
        img.int16Count = 3;
        img.bytePool = bytes;
        img.byteCount = 4;
        return img;
    }
};

// For pool leaves, at and count are in elements of the pool and not in bytes. For a computed leaf
// the count position carries the record kind, so a count of 2 asks for kind 2.
RuleNode Leaf(RuleNodeType t, uint32_t at, uint32_t count) { return RuleNode{MakeDescriptor(t, at), MakeValue(1, count)}; }

// The context may stay null for pool leaves, which are read from the image alone; computed leaves
// need it for their parameters.
Answer ReadNode(const DatabaseImage& img, const RuleNode& leaf, const AccessContext* ctx = nullptr) {
    return test::ReadWith([&](uint32_t bs, void* buf, uint32_t* so) { return ReadLeaf(img, ctx, bs, buf, so, &leaf); });
}

TEST(ReadLeafTest, EachTypeDeliversItsElements) {
    Pools pools;
    const DatabaseImage img = pools.image();
    struct Case {
        RuleNode leaf;
        std::vector<uint8_t> expected;
    };
    // Numbers are delivered as 4 bytes whatever their pool width, text as 2 bytes per character,
    // and raw bytes unchanged. The pool byte 0xFF thus becomes FF FF FF FF as a signed number, FF
    // 00 00 00 as an unsigned one and FF 00 as a character: text is never sign-extended.
    const Case cases[] = {
        {Leaf(RuleNodeType::LeafBytes, 0, 4), test::Bytes({0xFF, 0x01, 'A', 0x80})},
        {Leaf(RuleNodeType::LeafInt8, 0, 2), test::Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0})},
        {Leaf(RuleNodeType::LeafUInt8, 0, 2), test::Bytes({0xFF, 0, 0, 0, 1, 0, 0, 0})},
        {Leaf(RuleNodeType::LeafWideText, 0, 3), test::Bytes({0xFF, 0, 1, 0, 'A', 0})},
        {Leaf(RuleNodeType::LeafInt16, 0, 3), test::Bytes({0x34, 0xE4, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0x80, 0xFF, 0xFF})},
        {Leaf(RuleNodeType::LeafUInt16, 0, 3), test::Bytes({0x34, 0xE4, 0, 0, 1, 0, 0, 0, 0, 0x80, 0, 0})},
        {Leaf(RuleNodeType::LeafInt32, 1, 2), test::Bytes({0xFB, 0xFF, 0xFF, 0xFF, 0x6B, 0x10, 0, 0})},
    };
    for (const Case& c : cases) {
        const Answer a = ReadNode(img, c.leaf);
        EXPECT_EQ(a.code, DB_OK) << NodeTypeOf(c.leaf.descriptor);
        EXPECT_EQ(a.size, c.expected.size()) << NodeTypeOf(c.leaf.descriptor);
        EXPECT_EQ(a.bytes, c.expected) << NodeTypeOf(c.leaf.descriptor);
    }
}

TEST(ReadLeafTest, ACountOfZeroHasSizeZero) {
    Pools pools;
    const DatabaseImage img = pools.image();
    const RuleNode leaf = Leaf(RuleNodeType::LeafInt32, 0, 0);
    uint32_t size = 99;
    // A null buffer makes this a size query even when the size is 0, so the answer is
    // DB_BUFFER_TOO_SMALL. With a buffer given, 0 bytes are enough and the same leaf is DB_OK.
    EXPECT_EQ(ReadLeaf(img, nullptr, 0, nullptr, &size, &leaf), DB_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 0u);
    uint8_t buffer[4] = {9, 9, 9, 9};
    size = 99;
    EXPECT_EQ(ReadLeaf(img, nullptr, 0, buffer, &size, &leaf), DB_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], 9);
}

TEST(ReadLeafTest, ARangeMayEndAtThePoolEndButNotBeyond) {
    Pools pools;
    const DatabaseImage img = pools.image();
    struct Case {
        RuleNode fits, beyond;
    };
    // In each pair the first range ends exactly at the pool end, such as 1 + 2 = 3 of the 16-bit
    // pool. The second goes past it by one element, or by far for the largest index and count used
    // here.
    const Case cases[] = {
        {Leaf(RuleNodeType::LeafBytes, 2, 2), Leaf(RuleNodeType::LeafBytes, 2, 3)},
        {Leaf(RuleNodeType::LeafWideText, 3, 1), Leaf(RuleNodeType::LeafWideText, 4, 1)},
        {Leaf(RuleNodeType::LeafUInt16, 1, 2), Leaf(RuleNodeType::LeafUInt16, 1, 3)},
        {Leaf(RuleNodeType::LeafInt32, 0, 3), Leaf(RuleNodeType::LeafInt32, 0xFFFFFF, 0xFFFF)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadNode(img, c.fits).code, DB_OK);
        // The size query still answers; only the read fails, and leaves sizeOut alone.
        uint32_t size = 0;
        EXPECT_EQ(ReadLeaf(img, nullptr, 0, nullptr, &size, &c.beyond), DB_BUFFER_TOO_SMALL);
        // The buffer has the size the query reported, so the read fails because of the pool bounds
        // and not for lack of room.
        std::vector<uint8_t> buffer(size);
        uint32_t kept = 1234;
        EXPECT_EQ(ReadLeaf(img, nullptr, size, buffer.data(), &kept, &c.beyond), DB_ERROR);
        EXPECT_EQ(kept, 1234u);
    }
    DatabaseImage noPool = img;
    // The byte count still says 4, so the bounds alone would allow this leaf; the missing pool
    // must be noticed separately.
    noPool.bytePool = nullptr;
    EXPECT_EQ(ReadNode(noPool, Leaf(RuleNodeType::LeafBytes, 0, 1)).code, DB_ERROR);
}

TEST(ReadLeafTest, AnInvalidTypeIsAnErrorBeforeAnySize) {
    Pools pools;
    const DatabaseImage img = pools.image();
    // An inner node, a case and two numbers tried as invalid types. The type is tested before the
    // size is worked out, so even a size query answers DB_ERROR and leaves the size alone.
    for (RuleNodeType t : {RuleNodeType::NodeSequence, RuleNodeType::CaseEqual, static_cast<RuleNodeType>(0),
                           static_cast<RuleNodeType>(22)}) {
        const RuleNode leaf = Leaf(t, 0, 1);
        uint32_t size = 55;
        EXPECT_EQ(ReadLeaf(img, nullptr, 0, nullptr, &size, &leaf), DB_ERROR);
        EXPECT_EQ(size, 55u);
    }
}

TEST(ReadLeafTest, ComputedLeavesAskTheRecordTwice) {
    Pools pools;
    const DatabaseImage img = pools.image();
    // 53 parameters are the least that kind 2 accepts. Index 52 is not set here, and the result is
    // the area of mode 0.
    test::TestContext params(53, {{29, 21000}, {30, 29700}});
    const AccessContext ctx = params.get();
    const Answer a = ReadNode(img, Leaf(RuleNodeType::LeafComputed, 0, 2), &ctx);
    EXPECT_EQ(a.code, DB_OK);
    EXPECT_EQ(a.Ints(), std::vector<int32_t>({340, 20320, 300, 28900}));
    // An unknown kind: size 0 to the query, DB_NOT_FOUND to the read.
    const RuleNode unknown = Leaf(RuleNodeType::LeafComputed, 0, 99);
    uint32_t size = 7;
    // ReadLeaf does not pass the record's DB_NOT_FOUND to a size query but reports a size of 0, so
    // a host learns of the unknown kind only from the read that follows.
    EXPECT_EQ(ReadLeaf(img, &ctx, 0, nullptr, &size, &unknown), DB_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 0u);
    uint8_t buffer[4];
    size = 7;
    EXPECT_EQ(ReadLeaf(img, &ctx, 4, buffer, &size, &unknown), DB_NOT_FOUND);
    EXPECT_EQ(size, 7u);
    // A record's failure passes through unchanged, without a size.
    test::TestContext few(52);
    const AccessContext fewCtx = few.get();
    const RuleNode page = Leaf(RuleNodeType::LeafComputed, 0, 1);
    EXPECT_EQ(ReadLeaf(img, &fewCtx, 0, nullptr, &size, &page), DB_NO_PARAM);
    EXPECT_EQ(size, 7u);
}

TEST(CloneContextTest, CopiesTheSourceIntoTheShapeOfTheKind) {
    // Taken before the first copy and compared at the end, so that a block FreeContext leaves
    // behind shows up, including the string arrays of some shapes.
    const int32_t heapBefore = PlatformLiveCount("heap");
    const int32_t params[3] = {10, 20, 30};
    const char* strings[2] = {"a", "b"};
    // The printer value is never opened or used, only copied, so any recognisable pointer will do.
    const AccessContext source{reinterpret_cast<void*>(0x1234), 77, 2, strings, 3, params, u"name"};
    AccessContext* copy = CloneContext(1, &source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->printer, source.printer);
    EXPECT_EQ(copy->reserved, 77u);
    // The kind sets the counts and not the source: kind 1 has room for 95 parameters and no
    // strings. The three source parameters are copied, the remaining ones are zero, and the two
    // strings and the printer name are left out.
    EXPECT_EQ(copy->paramCount, 95u);
    EXPECT_EQ(copy->stringCount, 0u);
    EXPECT_EQ(copy->strings, nullptr);
    EXPECT_EQ(copy->printerName, nullptr);
    EXPECT_EQ(copy->params[0], 10);
    EXPECT_EQ(copy->params[2], 30);
    EXPECT_EQ(copy->params[3], 0);
    EXPECT_EQ(copy->params[94], 0);
    FreeContext(copy);

    struct Shape {
        uint32_t kind, params, strings;
    };
    // Kinds 0 and 3 have room for a single parameter, fewer than the source's three, so copying
    // must stop at the smaller count. Kinds 2 and 5 have more strings than the source, and the
    // extra entries must be null.
    for (Shape s : {Shape{0, 1, 1}, Shape{2, 13, 5}, Shape{3, 1, 0}, Shape{4, 4, 0}, Shape{5, 16, 8}}) {
        AccessContext* c = CloneContext(s.kind, &source);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->paramCount, s.params);
        EXPECT_EQ(c->stringCount, s.strings);
        if (s.strings >= 2) {
            EXPECT_STREQ(c->strings[1], "b");
            EXPECT_EQ(c->strings[2], nullptr);
        }
        FreeContext(c);
    }
    // Without a source the copy still has the shape of its kind, with zero parameters and null
    // strings, so a caller can fill it in.
    AccessContext* empty = CloneContext(0, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->printer, nullptr);
    EXPECT_EQ(empty->params[0], 0);
    EXPECT_EQ(empty->strings[0], nullptr);
    FreeContext(empty);
    FreeContext(nullptr);
    // Kind 6 has no shape, so nothing is allocated and null comes back; FreeContext accepts null
    // as well.
    EXPECT_EQ(CloneContext(6, &source), nullptr);
    EXPECT_EQ(PlatformLiveCount("heap"), heapBefore);
}

}  // namespace
}  // namespace prtdep
