/*
 * Checks reading and writing of pictures against files the tests make themselves, so no sample
 * files are needed. The fixture gives each test an empty directory and a helper that encodes PNGs
 * straight through libpng, which lets the reader meet formats its own writer is not asked for
 * here. Whole-picture reading is compared with literal pixels first, and row-by-row reading is
 * then compared with whole-picture reading. The failure tests look for a word or a file name in
 * the message, not its full text. The last test covers replacing a file as a unit.
 */
#include "atomic_file.h"
#include "image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <png.h>

#include <cstring>
#include <filesystem>

namespace vxhost {
namespace {

namespace fs = std::filesystem;

class ImageIo : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps test programs running at the same time out of each
        // other's directories.
        dir_ = fs::temp_directory_path() / ("vxhost_io_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a killed run with the same process id may have left; a missing directory is
        // no error here.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Returns a new string, so a c_str() taken from it is valid only until the end of that full
    // expression.
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    // Writes a PNG in any of libpng's formats, as a test fixture.
    void WriteRaw(const std::string& path, uint32_t format, int w, int h, const void* pixels,
                  const void* colormap = nullptr, int colours = 0) {
        png_image png;
        // libpng's simplified API needs the struct zeroed, its opaque pointer included, before the
        // version and the fields are set.
        std::memset(&png, 0, sizeof png);
        png.version = PNG_IMAGE_VERSION;
        png.width = static_cast<png_uint_32>(w);
        png.height = static_cast<png_uint_32>(h);
        png.format = format;
        png.colormap_entries = static_cast<png_uint_32>(colours);
        // The first 0 keeps linear input at 16 bits instead of converting it to 8; the second is
        // the row stride and means tightly packed rows. A failed ASSERT leaves only this helper,
        // and the calling test runs on.
        ASSERT_NE(png_image_write_to_file(&png, path.c_str(), 0, pixels, 0, colormap), 0) << png.message;
    }
    fs::path dir_;
};

TEST_F(ImageIo, PngRoundTripKeepsGreyAndColour) {
    for (int channels : {1, 3}) {
        Image img(5, 3, channels);
        // The colour picture has 45 samples, so the values wrap: the last is 44 * 11 = 484, stored
        // as 228.
        for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<uint8_t>(i * 11);
        std::string error;
        ASSERT_TRUE(WritePng(Path("a.png"), img, error)) << error;
        Image back;
        ASSERT_TRUE(ReadImage(Path("a.png"), back, error)) << error;
        EXPECT_EQ(back.channels, channels);
        EXPECT_EQ(back.width, 5);
        EXPECT_EQ(back.pixels, img.pixels);
    }
}

TEST_F(ImageIo, AlphaLiesOverWhiteAndPalettesExpand) {
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 0};  // opaque red, transparent blue
    WriteRaw(Path("alpha.png"), PNG_FORMAT_RGBA, 2, 1, rgba);
    Image img;
    std::string error;
    ASSERT_TRUE(ReadImage(Path("alpha.png"), img, error)) << error;
    // Alpha 255 keeps the red as it is; alpha 0 gives pure white, with nothing of the hidden blue
    // left.
    EXPECT_EQ(img.pixels, (std::vector<uint8_t>{255, 0, 0, 255, 255, 255}));

    const uint8_t map[] = {0, 128, 0, 10, 20, 30};
    const uint8_t index[] = {1, 0, 1};
    WriteRaw(Path("pal.png"), PNG_FORMAT_RGB_COLORMAP, 3, 1, index, map, 2);
    // img still holds the 2x1 picture from above, so this also needs the reader to replace old
    // contents.
    ASSERT_TRUE(ReadImage(Path("pal.png"), img, error)) << error;
    EXPECT_EQ(img.channels, 3);
    // Indices 1, 0, 1 pick the second, first and second map entries, each written out as three
    // samples.
    EXPECT_EQ(img.pixels, (std::vector<uint8_t>{10, 20, 30, 0, 128, 0, 10, 20, 30}));
}

// Rows read one at a time are the pixels of the whole picture, in every
// kind of file; a damaged file fails at the row where its data ends.
TEST_F(ImageIo, RowByRowReadingGivesTheWholePicture) {
    constexpr int w = 37, h = 23;
    // Eight bytes a pixel is enough for each format below; the widest, linear RGB, takes three
    // 16-bit samples, or six bytes.
    std::vector<uint8_t> samples(static_cast<size_t>(w) * h * 8);
    // i * 29 alone would repeat every 256 bytes; the shifted term varies the pattern, so that
    // mixed-up rows are more likely to show.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>((i * 29) ^ (i >> 5));
    const uint8_t map[] = {0, 128, 0, 10, 20, 30, 200, 100, 50, 255, 255, 255};
    std::vector<uint8_t> index(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<uint8_t>(i % 4);
    WriteRaw(Path("grey.png"), PNG_FORMAT_GRAY, w, h, samples.data());
    WriteRaw(Path("rgb.png"), PNG_FORMAT_RGB, w, h, samples.data());
    WriteRaw(Path("rgba.png"), PNG_FORMAT_RGBA, w, h, samples.data());
    WriteRaw(Path("ga.png"), PNG_FORMAT_GA, w, h, samples.data());
    WriteRaw(Path("linear.png"), PNG_FORMAT_LINEAR_RGB, w, h, samples.data());
    WriteRaw(Path("pal.png"), PNG_FORMAT_RGB_COLORMAP, w, h, index.data(), map, 4);
    {
        // The size is spelled out here and must change together with w and h.
        const std::string header = "P6\n37 23\n255\n";
        std::FILE* f = std::fopen(Path("p.ppm").c_str(), "wb");
        std::fwrite(header.data(), 1, header.size(), f);
        std::fwrite(samples.data(), 1, static_cast<size_t>(w) * h * 3, f);
        std::fclose(f);
    }
    for (const char* name : {"grey.png", "rgb.png", "rgba.png", "ga.png", "linear.png", "pal.png", "p.ppm"}) {
        Image whole;
        std::string error;
        ASSERT_TRUE(ReadImage(Path(name), whole, error)) << error;
        PictureReader reader;
        ASSERT_TRUE(reader.Open(Path(name), error)) << name << ": " << error;
        ASSERT_EQ(reader.Width(), whole.width) << name;
        ASSERT_EQ(reader.Height(), whole.height) << name;
        ASSERT_EQ(reader.Channels(), whole.channels) << name;
        std::vector<uint8_t> row(reader.RowBytes());
        for (int y = 0; y < h; ++y) {
            ASSERT_TRUE(reader.NextRow(row.data(), error)) << name << " row " << y << ": " << error;
            ASSERT_TRUE(std::equal(row.begin(), row.end(), whole.Row(y))) << name << " row " << y;
        }
        // One call past the last row has to return false, not repeat a row or wrap round to the
        // first.
        EXPECT_FALSE(reader.NextRow(row.data(), error)) << name;
    }
    // The picture data cut in the middle: the header opens, a later row fails and names the file.
    std::vector<uint8_t> bytes;
    {
        std::FILE* f = std::fopen(Path("rgb.png").c_str(), "rb");
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
        f = std::fopen(Path("cut.png").c_str(), "wb");
        // Half the file keeps the header at its front, so Open can succeed and the loss shows only
        // while rows are read.
        std::fwrite(bytes.data(), 1, bytes.size() / 2, f);
        std::fclose(f);
    }
    PictureReader cut;
    std::string error;
    ASSERT_TRUE(cut.Open(Path("cut.png"), error)) << error;
    std::vector<uint8_t> row(cut.RowBytes());
    bool failed = false;
    // Stops at the first failed row, so error still holds that row's message for the check below.
    for (int y = 0; y < h && !failed; ++y) failed = !cut.NextRow(row.data(), error);
    EXPECT_TRUE(failed);
    EXPECT_NE(error.find("cut.png"), std::string::npos) << error;
}

TEST_F(ImageIo, PnmFilesAndTheirFaults) {
    Image img;
    std::string error;
    const std::string p5 = "P5\n# grey\n3 1\n255\n";
    std::vector<uint8_t> bytes;
    bytes.reserve(p5.size() + 3);
    bytes.assign(p5.begin(), p5.end());
    bytes.insert(bytes.end(), {0, 128, 255});
    ASSERT_TRUE(ReadPnm(bytes, img, error)) << error;
    EXPECT_EQ(img.channels, 1);
    EXPECT_EQ(img.pixels, (std::vector<uint8_t>{0, 128, 255}));

    const std::string p6 = "P6 1 1 65535\n";
    bytes.assign(p6.begin(), p6.end());
    // A maximum above 255 means two bytes a sample, high byte first: 0xFFFF becomes 255, 0x8000
    // becomes 128 and 0 stays 0.
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00});
    ASSERT_TRUE(ReadPnm(bytes, img, error)) << error;
    EXPECT_EQ(img.pixels, (std::vector<uint8_t>{255, 128, 0}));

    // In order: one sample byte where three are due, a header ending after the width, a width of
    // zero, the plain-text variant, and a maximum of zero. The texts are built from C literals, so
    // a zero byte inside one would cut it short.
    const std::pair<std::string, const char*> faults[] = {
        {"P5\n3 1\n255\n\x01", "truncated"}, {"P5\n3\n", "incomplete"}, {"P5 0 1 255\n", "size"},
        {"P3 1 1 255\n", "binary"},          {"P5 1 1 0\n\x01", "maximum"},
    };
    for (const auto& [text, what] : faults) {
        bytes.assign(text.begin(), text.end());
        EXPECT_FALSE(ReadPnm(bytes, img, error));
        EXPECT_NE(error.find(what), std::string::npos) << error;
    }
}

TEST_F(ImageIo, UnreadableFilesNameTheFile) {
    Image img;
    std::string error;
    EXPECT_FALSE(ReadImage(Path("missing.png"), img, error));
    EXPECT_NE(error.find("missing.png"), std::string::npos);
    std::string ignored;
    // Starts like a PNG signature but goes wrong at the fifth byte. The write has its own error
    // string, and a message left from missing.png could not pass the check for junk.png.
    ASSERT_TRUE(WriteFileAtomically(Path("junk.png"), std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5}, ignored));
    EXPECT_FALSE(ReadImage(Path("junk.png"), img, error));
    EXPECT_NE(error.find("junk.png"), std::string::npos) << error;
}

TEST_F(ImageIo, AtomicFileReplacesOnlyWhenComplete) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("out.bin"), std::vector<uint8_t>{1, 2, 3}, error));
    {
        AtomicFile f;
        ASSERT_TRUE(f.Open(Path("out.bin"), error));
        ASSERT_TRUE(f.Write(std::vector<uint8_t>{9, 9}));
        // abandoned by the destructor: the old content stays, no temporary is left
    }
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadWholeFile(Path("out.bin"), back, error));
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3}));
    // Counts the directory's entries: only out.bin may remain, and a leftover temporary beside it
    // would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    AtomicFile nowhere;
    // Missing parent directories are not created; opening fails at once and the message names the
    // target.
    EXPECT_FALSE(nowhere.Open(Path("no/such/dir/out.bin"), error));
    EXPECT_NE(error.find("out.bin"), std::string::npos);
}

}  // namespace
}  // namespace vxhost
