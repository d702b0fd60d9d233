// The block decoder alone against zlib's raw inflate, into each kind of
// sink: matches at every short distance and length, in the middle of the
// output and ending exactly at its end with no room to spare; streams cut
// short at every byte near their end; stored, fixed and dynamic blocks;
// and every single bit of a small stream flipped.
#include "deflate_block.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vxhost::deflate {
namespace {

using Bytes = std::vector<uint8_t>;

// A raw deflate stream written token by token in fixed-code blocks, so that
// each match is exactly the one asked for.
class FixedWriter {
public:
    void Begin(bool final) { Put(final ? 1 : 0, 1), Put(1, 2); }
    void Literal(uint8_t v) { v < 144 ? Code(0x30 + v, 8) : Code(0x190 + v - 144, 9); }
    void Match(unsigned length, unsigned distance) {
        unsigned l = 0;
        while (l + 1 < kLengthBase.size() && kLengthBase[l + 1] <= length) ++l;
        if (length == 258) l = 28;
        const unsigned symbol = 257 + l;
        symbol < 280 ? Code(symbol - 256, 7) : Code(0xc0 + symbol - 280, 8);
        Put(length - kLengthBase[l], kLengthExtra[l]);
        unsigned d = 0;
        while (d + 1 < kDistanceBase.size() && kDistanceBase[d + 1] <= distance) ++d;
        Code(d, 5);
        Put(distance - kDistanceBase[d], kDistanceExtra[d]);
    }
    void End() { Code(0, 7); }
    Bytes Finish() {
        if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_));
        return bytes_;
    }

private:
    // A Huffman code goes most significant bit first.
    void Code(unsigned code, unsigned length) {
        unsigned reversed = 0;
        for (unsigned i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
        Put(reversed, length);
    }
    void Put(unsigned value, unsigned n) {
        bits_ |= static_cast<uint64_t>(value) << count_;
        count_ += n;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    Bytes bytes_;
    uint64_t bits_ = 0;
    unsigned count_ = 0;
};

// zlib's raw inflate of `stream` into exactly `size` bytes, or nothing.
std::optional<Bytes> Zlib(const Bytes& stream, size_t size) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    Bytes out(size + 1);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const size_t made = z.total_out;
    inflateEnd(&z);
    if (status != Z_STREAM_END || made != size) return std::nullopt;
    out.resize(size);
    return out;
}

enum class Into { kBytes, kMarks, kPartBytes };

// DecodeBlock block after block from the stream's start into exactly `size`
// symbols: the input and, for bytes, the output in allocations of their own
// exact sizes, so that a read or write past either shows under the
// sanitizers. Nothing unless the final block ends with `size` symbols, all
// plain bytes.
std::optional<Bytes> Ours(const Bytes& stream, size_t size, Into into, BlockStatus* last = nullptr) {
    const std::unique_ptr<uint8_t[]> input(new uint8_t[stream.size() + 1]);
    std::copy(stream.begin(), stream.end(), input.get());
    BitReader bits(std::span<const uint8_t>(input.get(), stream.size()), 0);
    const std::unique_ptr<BlockTables> tables(new BlockTables);
    std::atomic<int64_t> budget(int64_t{1} << 30);
    const std::unique_ptr<uint8_t[]> out(new uint8_t[size + 1]);
    ByteSink bytes{out.get(), 0, size};
    std::optional<MarkSink> marks;
    std::optional<PartByteSink> partBytes;
    if (into == Into::kMarks) marks.emplace(16, size, budget);
    if (into == Into::kPartBytes) partBytes.emplace(16, size, budget);
    BlockStatus status;
    do {
        status = into == Into::kBytes   ? DecodeBlock(bits, bytes, *tables)
                 : into == Into::kMarks ? DecodeBlock(bits, *marks, *tables)
                                        : DecodeBlock(bits, *partBytes, *tables);
    } while (status == BlockStatus::kNext);
    if (last != nullptr) *last = status;
    if (status != BlockStatus::kFinal) return std::nullopt;
    if (into == Into::kBytes) return bytes.pos == size ? std::optional(Bytes(out.get(), out.get() + size)) : std::nullopt;
    if (into == Into::kPartBytes) {
        if (partBytes->Decoded() != size) return std::nullopt;
        return Bytes(partBytes->Symbols(), partBytes->Symbols() + size);
    }
    if (marks->Decoded() != size) return std::nullopt;
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) {
        if (marks->Symbols()[i] >= kFirstMark) return std::nullopt;
        b[i] = static_cast<uint8_t>(marks->Symbols()[i]);
    }
    return b;
}

constexpr Into kAllSinks[] = {Into::kBytes, Into::kMarks, Into::kPartBytes};

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

// Every distance 1..40 (and a few far ones) with every length 3..258: once
// followed by enough output and input for the fast loop to copy it, once as
// the last thing in the output, ending at the buffer's very end.
TEST(DeflateBlock, MatchesAtEveryShortDistanceAndLength) {
    const Bytes prefix = Random(33000, 1);
    const Bytes tail = Random(400, 2);
    std::vector<unsigned> distances;
    for (unsigned d = 1; d <= 40; ++d) distances.push_back(d);
    for (unsigned d : {63u, 64u, 65u, 255u, 4097u, 32768u}) distances.push_back(d);
    for (unsigned distance : distances) {
        // Enough literals before for the distance, and for the fast loop's input.
        const size_t lead = std::max<size_t>(distance, 48);
        for (unsigned length = 3; length <= kMaxMatch; ++length) {
            for (bool last : {false, true}) {
                FixedWriter w;
                w.Begin(true);
                for (size_t i = 0; i < lead; ++i) w.Literal(prefix[i]);
                w.Match(length, distance);
                // A second match right after the first, as the fast loop chains them.
                w.Match(3 + length % 7, distance);
                if (!last)
                    for (uint8_t v : tail) w.Literal(v);
                w.End();
                const Bytes stream = w.Finish();
                const size_t size = lead + length + 3 + length % 7 + (last ? 0 : tail.size());
                const std::optional<Bytes> expected = Zlib(stream, size);
                ASSERT_TRUE(expected.has_value()) << distance << " " << length;
                for (Into into : kAllSinks)
                    ASSERT_EQ(Ours(stream, size, into), expected)
                        << "distance " << distance << ", length " << length << (last ? ", at the end" : "")
                        << ", sink " << static_cast<int>(into);
                if (!last) continue;
                // One byte short of room: the match must not be written past it.
                BlockStatus status;
                EXPECT_EQ(Ours(stream, size - 1, Into::kBytes, &status), std::nullopt);
                EXPECT_EQ(status, BlockStatus::kOutputFull);
            }
        }
    }
}

Bytes PhotoRows(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i % 3) * 40 + (i / 997) % 50 + rng() % 9);
    return b;
}

Bytes Deflate(const Bytes& data, int level, int strategy, size_t switchEvery = 0) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 4096 + data.size() / 8);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    int round = 0;
    while (at < data.size()) {
        const size_t step = switchEvery ? std::min(switchEvery, data.size() - at) : data.size() - at;
        if (switchEvery) {
            // Stored, fixed and dynamic blocks in turn.
            const int kinds[][2] = {{0, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {6, Z_DEFAULT_STRATEGY}, {1, Z_HUFFMAN_ONLY}};
            EXPECT_EQ(deflateParams(&z, kinds[round % 4][0], kinds[round % 4][1]), Z_OK);
            ++round;
        }
        z.next_in = const_cast<Bytef*>(data.data() + at);
        z.avail_in = static_cast<uInt>(step);
        at += step;
        EXPECT_EQ(::deflate(&z, Z_NO_FLUSH), Z_OK);
    }
    EXPECT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's own streams: every kind of block, in turn and alone.
TEST(DeflateBlock, StoredFixedAndDynamicBlocksAsZlib) {
    const Bytes data = PhotoRows(300000, 3);
    const Bytes streams[] = {Deflate(data, 6, Z_DEFAULT_STRATEGY, 20000), Deflate(data, 9, Z_DEFAULT_STRATEGY),
                             Deflate(data, 6, Z_FIXED), Deflate(data, 0, Z_DEFAULT_STRATEGY),
                             Deflate(data, 6, Z_RLE), Deflate(Random(100000, 4), 6, Z_DEFAULT_STRATEGY)};
    for (const Bytes& stream : streams) {
        const size_t size = &stream == &streams[5] ? 100000 : data.size();
        const std::optional<Bytes> expected = Zlib(stream, size);
        ASSERT_TRUE(expected.has_value());
        for (Into into : kAllSinks) EXPECT_EQ(Ours(stream, size, into), expected) << static_cast<int>(into);
    }
}

// Cut at every byte of its last stretch, a stream never decodes whole, and
// nothing is read past the cut; whole, its last block ends at the input's end.
TEST(DeflateBlock, StreamsCutNearTheirEnd) {
    const Bytes data = PhotoRows(20000, 5);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        const Bytes stream = Deflate(data, 6, strategy);
        ASSERT_EQ(Zlib(stream, data.size()), data);
        for (Into into : kAllSinks) EXPECT_EQ(Ours(stream, data.size(), into), data);
        for (size_t keep = stream.size() > 80 ? stream.size() - 80 : 0; keep < stream.size(); ++keep) {
            const Bytes cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(keep));
            for (Into into : kAllSinks) {
                BlockStatus status;
                EXPECT_EQ(Ours(cut, data.size(), into, &status), std::nullopt) << keep;
                EXPECT_NE(status, BlockStatus::kFinal) << keep;
            }
        }
    }
}

// Any one bit flipped: the decoder fails where zlib fails and gives zlib's
// bytes where zlib succeeds (damaged codes, distances before the output,
// lengths past the room, headers made invalid).
TEST(DeflateBlock, EveryBitFlippedAsZlib) {
    const Bytes data = PhotoRows(6000, 6);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        const Bytes stream = Deflate(data, 6, strategy);
        for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
            Bytes flipped = stream;
            flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            ASSERT_EQ(Ours(flipped, data.size(), Into::kBytes), Zlib(flipped, data.size())) << "bit " << bit;
        }
    }
}

}  // namespace
}  // namespace vxhost::deflate
