// InflateZlib called from several threads at once, as several jobs decoding
// pictures do: each call with threads of its own, every result exact.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "parallel_inflate.h"
#include "zlib_inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Grainy(size_t size, uint32_t seed) {
    Bytes b(size);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(120 + 80 * std::sin(static_cast<double>(i % 6000) / 900) + static_cast<int>(rng() % 6));
    return b;
}

Bytes Compress(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

TEST(InflateThreads, CallsAtOnceEachGiveTheirBytes) {
    // One stream big enough for the parallel path, one small one forced through it.
    const Bytes big = Grainy(3u << 20, 1), small = Grainy(200000, 2);
    const Bytes bigStream = Compress(big), smallStream = Compress(small);
    ASSERT_GE(bigStream.size(), size_t{1} << 20);
    constexpr size_t kCallers = 6;
    std::vector<int> failures(kCallers, 0);
    std::vector<std::thread> callers;
    for (size_t c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int round = 0; round < 2; ++round) {
                std::string error;
                Bytes out(big.size());
                if (!vxhost::InflateZlib(bigStream, out, c % 3 == 0 ? 1 : 4, error) || out != big) ++failures[c];
                Bytes part(small.size());
                if (!vxhost::InflateZlibParallel(smallStream, part, 3, error) || part != small) ++failures[c];
            }
        });
    }
    for (auto& t : callers) t.join();
    for (size_t c = 0; c < kCallers; ++c) EXPECT_EQ(failures[c], 0) << "caller " << c;
}

}  // namespace
