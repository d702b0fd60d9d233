// The host's PNG decoders, several pictures at once in one process (as the
// printer application's jobs run), each on threads of its own (the first
// picture is large enough for the streaming one's inflating thread to fill
// its batches ahead): each reader gives libpng's rows, whether read to the
// end, stopped half way or reopened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "image.h"
#include "png_chunks.h"

namespace vxhost {
namespace {

Image Grainy(int w, int h, int channels, uint32_t seed) {
    Image img(w, h, channels);
    for (size_t i = 0; i < img.pixels.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        img.pixels[i] = static_cast<uint8_t>((i % img.RowBytes()) / 3 + (seed >> 28));
    }
    return img;
}

TEST(PngDecoder, SeveralPicturesAtOnceGiveLibpngsRows) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vxhost_png_threads_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> paths;
    std::string error;
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%d.png", i);
        paths.push_back((dir / name).string());
        ASSERT_TRUE(WritePng(paths.back(), Grainy(900 + 37 * i, i == 0 ? 400 : 120 + 9 * i, i % 2 == 0 ? 3 : 1, 7u + static_cast<uint32_t>(i)), error)) << error;
    }
    std::vector<Image> expected(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) ASSERT_TRUE(ReadPng(paths[i], expected[i], error)) << error;
    std::vector<std::thread> jobs;
    std::vector<int> mismatches(8, 0);
    for (int job = 0; job < 8; ++job)
        jobs.emplace_back([&, job] {
            const size_t i = static_cast<size_t>(job / 2) % paths.size();
            for (int round = 0; round < 3; ++round) {
                PictureReader reader;
                std::string e;
                const PngDecoder decoder = job % 2 == 0 ? PngDecoder::kWholePicture : PngDecoder::kStreaming;
                if (!reader.Open(paths[i], e, {decoder, 3}) || !reader.DecodesDirectly()) {
                    ++mismatches[static_cast<size_t>(job)];
                    return;
                }
                // The last round stops half way: the reader's threads end with it.
                const int rows = round == 2 ? reader.Height() / 2 : reader.Height();
                std::vector<uint8_t> row(reader.RowBytes());
                for (int y = 0; y < rows; ++y)
                    if (!reader.NextRow(row.data(), e) ||
                        !std::equal(row.begin(), row.end(), expected[i].Row(y)))
                        ++mismatches[static_cast<size_t>(job)];
            }
        });
    for (std::thread& t : jobs) t.join();
    for (size_t job = 0; job < mismatches.size(); ++job) EXPECT_EQ(mismatches[job], 0) << "job " << job;
    fs::remove_all(dir);
}

// A PNG file's bytes with its picture data (the IDAT chunks of `png`, joined)
// split into IDAT chunks of `size` bytes, and the chunk `tail` (with a
// wrong checksum when `tailDamaged`) before IEND when not empty.
std::vector<uint8_t> Rechunked(const std::vector<uint8_t>& png, size_t size, const std::string& tail = "",
                               bool tailDamaged = false) {
    std::vector<uint8_t> data, out(png.begin(), png.begin() + kPngHeadBytes);
    for (size_t at = kPngHeadBytes; at + kPngChunkFraming <= png.size();) {
        const size_t length = PngBe32(&png[at]);
        if (PngBe32(&png[at + 4]) == kPngIDAT) data.insert(data.end(), &png[at + 8], &png[at + 8] + length);
        at += kPngChunkFraming + length;
    }
    auto chunk = [&](const char* tag, const uint8_t* body, size_t length, bool damaged) {
        const size_t start = out.size();
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
        out.insert(out.end(), tag, tag + 4);
        out.insert(out.end(), body, body + length);
        const uint32_t crc = PngCrc(0, &out[start + 4], length + 4) ^ (damaged ? 1u : 0u);
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
    };
    for (size_t at = 0; at < data.size(); at += size) chunk("IDAT", &data[at], std::min(size, data.size() - at), false);
    const uint8_t body[4] = {1, 2, 3, 4};
    if (!tail.empty()) chunk(tail.c_str(), body, sizeof body, tailDamaged);
    chunk("IEND", body, 0, false);
    return out;
}

// The streaming decoder starts inflating before it has walked the file: a
// picture whose chunks are larger than its first window is inflated again
// through a larger one, a file damaged after its picture data fails at its
// first row, and one whose chunks are larger than it takes goes to libpng,
// each stopping the first inflating, several at once.
TEST(PngDecoder, TheStreamingDecodersFirstInflatingStopsAsTheWalkSays) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vxhost_png_walk_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string error;
    const std::string source = (dir / "source.png").string();
    ASSERT_TRUE(WritePng(source, Grainy(2000, 1700, 3, 11), error)) << error;
    Image expected;
    ASSERT_TRUE(ReadPng(source, expected, error)) << error;
    std::ifstream in(source, std::ios::binary);
    const std::vector<uint8_t> png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool direct;       // the host's decoders take it
        bool failsAtFirst;  // and its first row fails
    };
    const Case cases[] = {{"large.png", Rechunked(png, 300000), true, false},
                          {"damaged.png", Rechunked(png, 8192, "ZZZZ", true), true, true},
                          {"declined.png", Rechunked(png, size_t{5} << 20), false, false}};
    ASSERT_GT(cases[2].bytes.size(), (size_t{4} << 20) + 1000) << "one chunk larger than the streaming decoder takes";
    for (const Case& c : cases) {
        std::ofstream out(dir / c.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    }
    std::vector<std::thread> jobs;
    std::vector<int> mismatches(6, 0);
    for (int job = 0; job < 6; ++job)
        jobs.emplace_back([&, job] {
            const Case& c = cases[static_cast<size_t>(job) % 3];
            PictureReader reader;
            std::string e;
            if (!reader.Open((dir / c.name).string(), e, {PngDecoder::kStreaming, 1}) || reader.DecodesDirectly() != c.direct) {
                ++mismatches[static_cast<size_t>(job)];
                return;
            }
            std::vector<uint8_t> row(reader.RowBytes());
            for (int y = 0; y < (c.failsAtFirst ? 1 : reader.Height()); ++y) {
                const bool ok = reader.NextRow(row.data(), e);
                if (ok == c.failsAtFirst || (ok && !std::equal(row.begin(), row.end(), expected.Row(y))))
                    ++mismatches[static_cast<size_t>(job)];
            }
        });
    for (std::thread& t : jobs) t.join();
    for (size_t job = 0; job < mismatches.size(); ++job) EXPECT_EQ(mismatches[job], 0) << "job " << job;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vxhost
