// InflateZlib against zlib's own inflate: every stream gives zlib's bytes, or
// fails where zlib fails, on one thread and on many, through the speculative
// parallel inflate even for streams too small to be given threads.
#include "zlib_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "adler32.h"
#include "parallel_inflate.h"
#include "vector_levels.h"

namespace vxhost {
namespace {

using Bytes = std::vector<uint8_t>;

// Rows like a filtered photograph: smooth fields with grain.
Bytes PhotoBytes(size_t size, uint32_t seed) {
    Bytes b(size);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < size; ++i) {
        const double x = static_cast<double>(i % 7443) / 7443, y = static_cast<double>(i / 7443) / 500;
        const int field = static_cast<int>(100 + 60 * std::sin(6 * x + 2 * y) + 40 * std::cos(9 * x * y));
        b[i] = static_cast<uint8_t>(field + static_cast<int>(rng() % 6));
    }
    return b;
}

// Long runs of few values: compresses a hundredfold and more.
Bytes FlatBytes(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i / 4099) % 3 == 0 ? 255 : (i / 65536) & 7);
    return b;
}

Bytes Compress(const Bytes& data, int level, int strategy, size_t flushEvery = 0, int flush = Z_NO_FLUSH) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 1024 + (flushEvery ? data.size() / flushEvery * 16 : 0));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    while (at < data.size()) {
        const size_t step = flushEvery ? std::min(flushEvery, data.size() - at) : data.size() - at;
        z.next_in = const_cast<Bytef*>(data.data() + at);
        z.avail_in = static_cast<uInt>(step);
        at += step;
        EXPECT_EQ(deflate(&z, at == data.size() ? Z_FINISH : flush), at == data.size() ? Z_STREAM_END : Z_OK);
    }
    if (data.empty()) {
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's inflate of `stream` into exactly `size` bytes, or nothing.
std::optional<Bytes> ZlibInflate(const Bytes& stream, size_t size) {
    Bytes out(size + 1);
    uLongf length = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK || length != size)
        return std::nullopt;
    out.resize(size);
    return out;
}

// InflateZlib with `threads`, or the parallel inflate itself when `forced`.
std::optional<Bytes> Ours(const Bytes& stream, size_t size, int threads, bool forced,
                          ParallelInflateReport* report = nullptr) {
    Bytes out(size, 0xa5);
    std::string error;
    const bool ok = forced ? InflateZlibParallel(stream, out, threads, error, report)
                           : InflateZlib(stream, out, threads, error);
    if (!ok) {
        EXPECT_FALSE(error.empty());
        return std::nullopt;
    }
    return out;
}

// What a taker of the bytes counted final finds: as they are counted it
// checks them against `expected` and writes over them at once, as the PNG
// decoder unfilters them in place, so a byte counted too early, or read again
// by the inflating after it was counted, shows as wrong or fails the inflate.
struct Taken {
    bool ok = false;
    size_t counted = 0;  // the count when the inflating ended
    size_t wrong = 0;    // bytes that differed from `expected` when counted
};
Taken InflateTaken(const Bytes& stream, const Bytes& expected, int threads, bool forced) {
    Bytes out(expected.size(), 0xa5);
    std::atomic<size_t> finalBytes{0};
    std::atomic<bool> ended{false};
    Taken t;
    std::string error;
    std::thread inflater([&] {
        t.ok = forced ? InflateZlibParallel(stream, out, threads, error, nullptr, &finalBytes)
                      : InflateZlib(stream, out, threads, error, &finalBytes);
        ended.store(true, std::memory_order_release);
    });
    size_t seen = 0;
    const auto take = [&] {
        const size_t now = finalBytes.load(std::memory_order_acquire);
        for (; seen < now; ++seen) {
            t.wrong += out[seen] != expected[seen];
            out[seen] = static_cast<uint8_t>(expected[seen] ^ 0x5a);
        }
    };
    while (!ended.load(std::memory_order_acquire)) {
        take();
        std::this_thread::yield();
    }
    inflater.join();
    take();
    t.counted = seen;
    return t;
}

struct StreamCase {
    const char* name;
    bool photo;
    size_t size;
    int level;
    int strategy;
    size_t flushEvery;
    int flush;
    bool speculates;  // dynamic blocks throughout: the parts decoded ahead are used
};

class InflateStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(InflateStreams, GiveZlibsBytesOnAnyThreadCount) {
    const StreamCase& c = GetParam();
    const Bytes data = c.photo ? PhotoBytes(c.size, 7) : FlatBytes(c.size);
    const Bytes stream = Compress(data, c.level, c.strategy, c.flushEvery, c.flush);
    ASSERT_EQ(ZlibInflate(stream, data.size()), data);
    for (int threads : {1, 2, 3, 8, 16}) {
        EXPECT_EQ(Ours(stream, data.size(), threads, false), data) << threads << " threads";
        if (threads == 1) continue;
        ParallelInflateReport report;
        EXPECT_EQ(Ours(stream, data.size(), threads, true, &report), data) << threads << " threads, parallel";
        EXPECT_EQ(report.parts, threads);
        if (c.speculates && threads <= 8) {
            EXPECT_GT(report.partsUsed, 0) << threads << " threads";
        }
    }
    // Bytes taken and changed as soon as they are counted final.
    for (const auto& [threads, forced] : {std::pair{1, false}, std::pair{8, false}, std::pair{4, true}}) {
        const Taken t = InflateTaken(stream, data, threads, forced);
        EXPECT_TRUE(t.ok) << threads << " threads, taken as counted";
        EXPECT_EQ(t.counted, data.size()) << threads << " threads, taken as counted";
        EXPECT_EQ(t.wrong, 0u) << threads << " threads, taken as counted";
    }
}

constexpr size_t kLarge = 3u << 20;
INSTANTIATE_TEST_SUITE_P(
    Zlib, InflateStreams,
    testing::Values(StreamCase{"photo_level6", true, kLarge, 6, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, true},
                    StreamCase{"photo_level1", true, kLarge, 1, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, true},
                    StreamCase{"photo_level9_filtered", true, kLarge, 9, Z_FILTERED, 0, Z_NO_FLUSH, true},
                    StreamCase{"photo_huffman_only", true, kLarge, 6, Z_HUFFMAN_ONLY, 0, Z_NO_FLUSH, true},
                    StreamCase{"photo_rle", true, kLarge, 6, Z_RLE, 0, Z_NO_FLUSH, true},
                    StreamCase{"photo_fixed", true, kLarge, 6, Z_FIXED, 0, Z_NO_FLUSH, false},
                    StreamCase{"photo_stored", true, 3u << 20, 0, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, false},
                    StreamCase{"photo_full_flush", true, kLarge, 6, Z_DEFAULT_STRATEGY, 100000, Z_FULL_FLUSH, true},
                    StreamCase{"photo_sync_flush", true, kLarge, 6, Z_FILTERED, 77777, Z_SYNC_FLUSH, true},
                    StreamCase{"flat_level6", false, 8u << 20, 6, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, false},
                    StreamCase{"flat_level9_sync_flush", false, kLarge, 9, Z_DEFAULT_STRATEGY, 30000, Z_SYNC_FLUSH, false},
                    StreamCase{"photo_small", true, 50000, 6, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, false},
                    // Parts starting within the first 32 KiB, their window partly before the output.
                    StreamCase{"photo_small_sync_flush", true, 60000, 6, Z_DEFAULT_STRATEGY, 2500, Z_SYNC_FLUSH, true},
                    StreamCase{"tiny", true, 10, 6, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, false},
                    StreamCase{"empty", true, 0, 6, Z_DEFAULT_STRATEGY, 0, Z_NO_FLUSH, false}),
    [](const testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

// Stored blocks holding another deflate stream hold real dynamic block
// headers at every point of it: the parts start on them and must never be used.
TEST(InflateFalseStarts, StoredDeflateDataGivesExactBytes) {
    const Bytes inner = Compress(PhotoBytes(3u << 20, 3), 6, Z_DEFAULT_STRATEGY);
    // Stored stretches of the inner stream between compressed photo data.
    Bytes data;
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 0), Z_OK);
    Bytes stream(inner.size() * 3 + (8u << 20));
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    const Bytes photo = PhotoBytes(3u << 20, 4);
    for (int round = 0; round < 6; ++round) {
        const bool stored = round % 2 == 0;
        ASSERT_EQ(deflateParams(&z, stored ? 0 : 6, Z_DEFAULT_STRATEGY), Z_OK);
        const Bytes& from = stored ? inner : photo;
        const size_t part = from.size() / 3, at = static_cast<size_t>(round / 2) * part;
        data.insert(data.end(), from.begin() + static_cast<ptrdiff_t>(at), from.begin() + static_cast<ptrdiff_t>(at + part));
        z.next_in = const_cast<Bytef*>(from.data() + at);
        z.avail_in = static_cast<uInt>(part);
        ASSERT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
    }
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    stream.resize(z.total_out);
    deflateEnd(&z);
    ASSERT_EQ(ZlibInflate(stream, data.size()), data);
    for (int threads : {2, 3, 8, 16}) {
        ParallelInflateReport report;
        EXPECT_EQ(Ours(stream, data.size(), threads, true, &report), data) << threads << " threads";
        EXPECT_EQ(Ours(stream, data.size(), threads, false), data) << threads << " threads";
    }
    // The stored stretches alone: every start found in them is false.
    const Bytes storedOnly = Compress(inner, 0, Z_DEFAULT_STRATEGY);
    for (int threads : {2, 8, 16}) {
        ParallelInflateReport report;
        EXPECT_EQ(Ours(storedOnly, inner.size(), threads, true, &report), inner) << threads << " threads";
        EXPECT_EQ(report.partsUsed, 0);
        EXPECT_GT(report.startsFound, 0) << "the stored data holds headers the parts should have started on";
    }
}

// Damage anywhere fails cleanly, as zlib does, on every path.
// `s` with the byte at `at` set to `value`; `s` as it is when it is shorter.
Bytes WithByte(const Bytes& s, size_t at, int value) {
    Bytes t = s;
    if (at < t.size()) t[at] = static_cast<uint8_t>(value);
    return t;
}

TEST(InflateDamage, FailsWhereZlibFails) {
    const Bytes data = PhotoBytes(3u << 20, 11);
    const Bytes stream = Compress(data, 6, Z_DEFAULT_STRATEGY);
    ASSERT_GT(stream.size(), size_t{1} << 20);  // large enough for the parallel path
    const auto same = [&](const Bytes& s, size_t size, const std::string& what) {
        const std::optional<Bytes> expected = ZlibInflate(s, size);
        for (int threads : {1, 3, 16}) {
            EXPECT_EQ(Ours(s, size, threads, false), expected) << what << ", " << threads << " threads";
            if (threads > 1) {
                EXPECT_EQ(Ours(s, size, threads, true), expected) << what << ", " << threads << " threads";
            }
        }
    };
    std::mt19937 rng(5);
    for (int i = 0; i < 12; ++i) {
        Bytes flipped = stream;
        const size_t bit = i < 2 ? static_cast<size_t>(i * 9) : rng() % (stream.size() * 8);
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        same(flipped, data.size(), "bit " + std::to_string(bit) + " flipped");
    }
    for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{100}, stream.size() / 2, stream.size() - 5,
                        stream.size() - 1}) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(keep));
        same(cut, data.size(), "cut to " + std::to_string(keep));
        EXPECT_EQ(Ours(cut, data.size(), 8, false), std::nullopt);
    }
    Bytes badSum = stream;
    badSum.back() ^= 1;
    same(badSum, data.size(), "wrong Adler-32");
    EXPECT_EQ(Ours(badSum, data.size(), 8, true), std::nullopt);
    // A failed stream is never counted final whole, though its true start is.
    for (const Bytes& s : {badSum, Bytes(stream.begin(), stream.end() - 5)}) {
        for (const auto& [threads, forced] : {std::pair{1, false}, std::pair{8, false}, std::pair{4, true}}) {
            const Taken t = InflateTaken(s, data, threads, forced);
            EXPECT_FALSE(t.ok) << threads << " threads";
            EXPECT_LT(t.counted, data.size()) << threads << " threads";
            EXPECT_EQ(t.wrong, 0u) << threads << " threads";
        }
    }
    for (size_t size : {data.size() - 1, data.size() + 1, size_t{0}}) {
        same(stream, size, "expected size " + std::to_string(size));
        EXPECT_EQ(Ours(stream, size, 8, true), std::nullopt);
    }
    // Bytes after the stream are ignored, as zlib ignores them.
    Bytes trailing = stream;
    trailing.insert(trailing.end(), {1, 2, 3});
    same(trailing, data.size(), "bytes after the end");
    EXPECT_EQ(Ours(trailing, data.size(), 8, true), data);
}

TEST(InflateDamage, SaysWhatIsWrong) {
    const Bytes data = PhotoBytes(100000, 2);
    const Bytes stream = Compress(data, 6, Z_DEFAULT_STRATEGY);
    for (bool forced : {false, true}) {
        std::string error;
        Bytes shortOut(data.size() - 1), longOut(data.size() + 1);
        const auto run = [&](const Bytes& s, Bytes& out) {
            error.clear();
            return forced ? InflateZlibParallel(s, out, 4, error) : InflateZlib(s, out, 1, error);
        };
        EXPECT_FALSE(run(stream, shortOut));
        EXPECT_EQ(error, "the compressed data holds more than the image");
        EXPECT_FALSE(run(stream, longOut));
        EXPECT_EQ(error, "the compressed data ends early");
        Bytes out(data.size());
        const Bytes badSum = WithByte(stream, stream.size() - 1, stream[stream.size() - 1] ^ 1);
        EXPECT_FALSE(run(badSum, out));
        EXPECT_EQ(error, "the compressed data fails its checksum");
        const Bytes dictionary = WithByte(stream, 1, 0xbb);  // FDICT set, check bits still right
        EXPECT_FALSE(run(dictionary, out));
        EXPECT_EQ(error, "the compressed data needs a preset dictionary");
    }
}

// Hand-made streams at the edges of what zlib accepts; the Adler-32 is
// that of what a lenient inflater makes of them, so that only the deflate
// data decides. The parallel inflate follows zlib on each.
struct Crafted {
    const char* name;
    bool zlibAccepts;
    size_t size;
    const char* hex;
};

Bytes FromHex(const char* hex) {
    Bytes b;
    for (const char* p = hex; p[0] != 0 && p[1] != 0; p += 2)
        b.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    return b;
}

TEST(InflateEdges, HandMadeStreamsAsZlib) {
    const Crafted cases[] = {
        {"dynamic block, valid", true, 4, "789c0dc0010900000080a0adfe3f515a03ce0185"},
        {"distance code's one code used as 1", false, 4, "789c0dc0010900000080a0adfe3f517a03ce0185"},
        {"match with an empty distance code", false, 4, "789c0dc0010900000080a0adfe3f515803ce0185"},
        {"end-of-block as the one code, read as 0", true, 1, "789c4a04340007240000000082febf160000620062"},
        {"end-of-block as the one code, read as 1", false, 1, "789c4a04340007240000000082febf160200620062"},
        {"fixed code's length symbol 286", false, 259, "789c4b1c0300d9a86224"},
        {"fixed code's distance symbol 30", false, 0, "789c4b043e0000000001"},
        {"fixed block, valid", true, 4, "789c4b04020003ce0185"},
        {"31 distance codes", false, 4, "789c0dde010900000080a0adfe3f513eb10003ce0185"},
        {"287 literal/length codes", false, 4, "789cf5c0010900000080a0adfe3f514bb40003ce0185"},
        {"incomplete literal/length code", false, 4, "789c0dc0010900000080a0adfd3f51120103ce0185"},
        {"no end-of-block code", false, 0, "789c0dc0010900000080a0adfe5fa10000000001"},
        {"over-subscribed code", false, 0, "789c0dc0010900000080a0adfe3f610a00000001"},
        {"repeat before the first length", false, 0, "789c0dc0870900000080a0e1ff4f9400000001"},
        {"repeat past the last length", false, 0, "789c0dc0010900000080a0adfe3f51270000000001"},
        {"stored length and its complement differ", false, 0, "789c01010034126100000001"},
        {"stored block, valid", true, 1, "789c010100feff6100620062"},
        {"distance before the output", false, 0, "789c4b04420000000001"},
        {"block type 3", false, 0, "789c070000000001"},
        {"window over 32 KiB", false, 4, "889c4b04020003ce0185"},
    };
    for (const Crafted& c : cases) {
        Bytes stream = FromHex(c.hex);
        if (stream[0] == 0x88) stream[1] = static_cast<uint8_t>(31 - (0x88 * 256) % 31);
        const std::optional<Bytes> expected = ZlibInflate(stream, c.size);
        ASSERT_EQ(expected.has_value(), c.zlibAccepts) << c.name;
        for (int threads : {2, 5}) EXPECT_EQ(Ours(stream, c.size, threads, true), expected) << c.name;
        // On one thread ISA-L decides, which also takes an incomplete code
        // whose missing codes the data never uses; what zlib accepts it gives alike.
        if (expected) {
            EXPECT_EQ(Ours(stream, c.size, 1, false), expected) << c.name;
        }
    }
}

// The checksum is zlib's at each vector level: every length up to a few of
// its reductions, from each alignment and from a sum carried in, bytes of
// 255 (the largest sums) among them, and a long run split anywhere.
TEST(Adler32, IsZlibsOverAnyLengthAndSplit) {
    Bytes data = PhotoBytes(200000, 3);
    std::fill(data.begin() + 20000, data.begin() + 40000, uint8_t{255});
    for (VectorLevel level : LevelsToTest()) {
        LevelScope scope(level);
        const std::string name = LevelName(level);
        for (size_t start : {size_t{0}, size_t{1}, size_t{31}, size_t{20000 - 700}})
            for (size_t length = 0; length <= 12000; length += length < 100 ? 1 : 97)
                for (uint32_t from : {1u, 0xFFF0FFF0u}) {
                    const uint32_t zlib = static_cast<uint32_t>(adler32(from, data.data() + start, static_cast<uInt>(length)));
                    ASSERT_EQ(Adler32(from, data.data() + start, length), zlib) << name << " at " << start << " length " << length;
                }
        const uint32_t whole = static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size())));
        for (size_t split : {size_t{0}, size_t{5553}, size_t{33333}, data.size()})
            EXPECT_EQ(Adler32(Adler32(1, data.data(), split), data.data() + split, data.size() - split), whole)
                << name << " split at " << split;
    }
}

}  // namespace
}  // namespace vxhost
