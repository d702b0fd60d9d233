// Buffer chains, band blocks and command pieces.
#include <gtest/gtest.h>

#include <vector>

#include "command_buffer.h"
#include "output_context.h"
#include "printer_commands.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A skip command is a five-byte prefix followed by the count in two bytes, high byte first, so 300
// = 0x012C ends in 01 2C. Counts from 1 to 32767 are coded; zero, negative counts and 32768
// produce no bytes.
TEST(RasterSkip, BuildsBigEndianCounts) {
    const std::vector<std::pair<int64_t, Bytes>> cases = {
        {1, {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01}},
        {300, {0x1B, 0x28, 0x65, 0x02, 0x00, 0x01, 0x2C}},
        {32767, {0x1B, 0x28, 0x65, 0x02, 0x00, 0x7F, 0xFF}},
        {0, {}},
        {-4, {}},
        {32768, {}},
    };
    for (const auto& [count, bytes] : cases) {
        Bytes out(8, 0xEE);
        // The return value is the command's length, so a refused count shrinks the buffer to
        // nothing and compares equal to the empty vector.
        out.resize(vxo::BuildRasterSkip(count, out.data()));
        EXPECT_EQ(out, bytes) << count;
    }
}

TEST(BandBlock, LengthIsLittleEndianAndResetLeavesTheHeader) {
    Bytes block = {0x1B, 0x28, 0x46, 0xFF, 0x00, 0x80, 0x80};
    // The length sits in bytes 3 and 4, low byte first. Adding 1 to 0x00FF has to carry into byte
    // 4, giving 00 01.
    vxo::AddToBandLength(block.data(), 1);
    EXPECT_EQ(block[3], 0x00);
    EXPECT_EQ(block[4], 0x01);
    vxo::BufferLink link{};
    link.start = block.data();
    link.cursor = block.data() + block.size();
    link.capacity = static_cast<uint32_t>(block.size());
    // 256 is read from the header field, not worked out from the cursor, since only two bytes
    // follow the header in this block.
    EXPECT_EQ(vxo::BandLength(link), 256);
    vxo::ResetBand(link);
    EXPECT_EQ(vxo::Used(link), 5u);
    EXPECT_EQ(vxo::BandLength(link), 0);
}

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the head gets its block, so that TearDown can demand the same number once
        // the chain is released.
        heapAtStart_ = PlatformLiveCount("heap");
        ASSERT_TRUE(vxo::GiveBlock(head_, vxo::kCommandLinkCapacity));
    }
    void TearDown() override {
        vxo::ReleaseChain(head_);
        vxo::ReleaseChain(head_);  // a second release does nothing
        EXPECT_EQ(PlatformLiveCount("heap"), heapAtStart_);
    }
    vxo::BufferLink head_{};
    int32_t heapAtStart_ = 0;
};

TEST_F(ChainTest, RingSlotsCountFromTheHead) {
    vxo::BufferLink* last = &head_;
    std::vector<vxo::BufferLink*> links = {&head_};
    for (int i = 1; i < 11; ++i) {
        last = vxo::AppendLink(*last, 64);
        ASSERT_NE(last, nullptr);
        links.push_back(last);
    }
    // The slot is the number modulo the ring size: 12 % 11 = 1, while 0, 11 and 22 come back to
    // the head. A negative number also gives the head, as does a ring of one slot.
    EXPECT_EQ(vxo::RingSlot(head_, 12, 11), links[1]);
    EXPECT_EQ(vxo::RingSlot(head_, 0, 11), &head_);
    EXPECT_EQ(vxo::RingSlot(head_, 11, 11), &head_);
    EXPECT_EQ(vxo::RingSlot(head_, 22, 11), &head_);
    EXPECT_EQ(vxo::RingSlot(head_, 10, 11), links[10]);
    EXPECT_EQ(vxo::RingSlot(head_, -3, 11), &head_);
    EXPECT_EQ(vxo::RingSlot(head_, 5, 1), &head_);
}

TEST_F(ChainTest, TakeEmptyLinkReusesTheHeadThenAppends) {
    vxo::BufferLink* first = vxo::TakeEmptyLink(head_);
    EXPECT_EQ(first, &head_);
    *first->cursor++ = 0x0C;
    // The head now holds a byte, so it no longer counts as empty and a new link is appended behind
    // it.
    vxo::BufferLink* second = vxo::TakeEmptyLink(head_);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, &head_);
    EXPECT_EQ(second->capacity, 80u);
    *second->cursor++ = 0x0C;
    vxo::BufferLink* big = vxo::TakeEmptyLink(head_, 700);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->capacity, 700u);
    vxo::RecycleChain(head_);
    EXPECT_EQ(head_.next, nullptr);
    EXPECT_TRUE(vxo::IsEmpty(head_));
    // Recycling frees the appended links but keeps the head's own block, which is the one
    // allocation left over the starting count.
    EXPECT_EQ(PlatformLiveCount("heap"), heapAtStart_ + 1);
}

TEST_F(ChainTest, EnsureRoomKeepsTheContent) {
    vxo::ResetBand(head_);
    for (int i = 0; i < 70; ++i) *head_.cursor++ = static_cast<uint8_t>(i);
    ASSERT_TRUE(vxo::EnsureRoom(head_, 500));
    EXPECT_GE(vxo::Room(head_), 500u);
    // Five header bytes and 70 content bytes make 75, so the last content byte, 69, sits at index
    // 74 even after the block has grown.
    EXPECT_EQ(vxo::Used(head_), 75u);
    EXPECT_EQ(head_.start[2], 0x46);
    EXPECT_EQ(head_.start[74], 69);
    PlatformFailCall("GlobalAlloc", 0);
    // A growth that fails must report false and leave the used bytes as they were.
    EXPECT_FALSE(vxo::EnsureRoom(head_, 100000));
    PlatformFailCall("GlobalAlloc", -1);
    EXPECT_EQ(vxo::Used(head_), 75u);
}

TEST(RasterSkipPieces, SplitLongSkipsAndPackThemWhenTheListIsShort) {
    OutputItemList list{};
    OutputContext session{};
    session.items = &list;
    ASSERT_TRUE(vxo::GiveBlock(session.commandChain, vxo::kCommandLinkCapacity));
    auto bytesOf = [&] {
        Bytes out;
        for (int i = 0; i < list.count; ++i) out.insert(out.end(), list.items[i].data, list.items[i].data + list.items[i].length);
        return out;
    };
    auto expected = [](std::initializer_list<int> counts) {
        Bytes out;
        for (int c : counts) {
            Bytes one(7);
            vxo::BuildRasterSkip(c, one.data());
            out.insert(out.end(), one.begin(), one.end());
        }
        return out;
    };
    // 65535 = 32767 + 32767 + 1, so three commands are needed, and here each gets its own list
    // entry.
    ASSERT_TRUE(vxo::WriteRasterSkip(session, 65535, 0));
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(bytesOf(), expected({32767, 32767, 1}));
    vxo::RecycleChain(session.commandChain);
    list.count = 0;

    // With room for only one more entry, the same bytes come as one piece.
    ASSERT_TRUE(vxo::WriteRasterSkip(session, 65535, OUTPUT_MAX_ITEMS - 1));
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(bytesOf(), expected({32767, 32767, 1}));
    vxo::RecycleChain(session.commandChain);
    list.count = 0;

    // A skip across the whole 32-bit line range fits the list as few pieces.
    const int64_t bands = int64_t{1} << 31;
    // At 32767 lines a command, 2^31 lines take 65538 full commands and one of 2, which is 458773
    // bytes at seven bytes each.
    ASSERT_TRUE(vxo::WriteRasterSkip(session, bands, OUTPUT_MAX_ITEMS));
    EXPECT_EQ(list.count, vxo::SkipPieceCountPacked(bands));
    const Bytes all = bytesOf();
    ASSERT_EQ(all.size(), 7u * static_cast<size_t>(vxo::SkipCommandCount(bands)));
    int64_t total = 0;
    // Bytes 5 and 6 of each command hold its count, and the counts must add up to the whole skip.
    for (size_t i = 0; i < all.size(); i += 7) total += all[i + 5] * 256 + all[i + 6];
    EXPECT_EQ(total, bands);
    vxo::ReleaseChain(session.commandChain);
}

}  // namespace
