// The host's PNG decoders, several pictures at once in one process (as the
// printer application's jobs run), each on threads of its own (the first
// picture is large enough for the streaming one's inflating thread to fill
// its batches ahead): each reader gives libpng's rows, whether read to the
// end, stopped half way or reopened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "image.h"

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

}  // namespace
}  // namespace vxhost
