/*
 * Checks how raster pages are read, placed on a canvas and refused. The fixture writes a file and
 * opens it, a RasterInput on that descriptor gives a page's header, and ReadPixels then fills an
 * image, at the page's own size or on a canvas set by a PagePlacement. Expected bytes are computed
 * again from the Pattern that filled the file. CheckHeader and PlaceOnArea are also tested alone,
 * without a file.
 */
#include "raster_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "raster_fixture.h"

using vxhost::Image;
using rastertovx::PagePlacement;
using rastertovx::RasterInput;
using namespace rastertovx_test;

namespace {

// Owns one raster file and its read descriptor. Write must run before a RasterInput is made on
// fd_; the starting -1 and empty path let TearDown run when nothing was opened.
class RasterFile : public ::testing::Test {
protected:
    // A failed ASSERT here returns only from Write. A second call reuses the path and overwrites
    // fd_, so a looping test closes the old descriptor first.
    void Write(const std::vector<FixturePage>& pages) {
        path_ = TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(WriteRaster(path_, pages));
        fd_ = ::open(path_.c_str(), O_RDONLY);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    std::string path_;
    int fd_ = -1;
};

// Rows differ by 7 and neighbouring bytes by 3, modulo 256, so a shift by one row or byte shows
// up: row 1, byte 2 holds 7 + 6 = 13.
uint8_t Pattern(unsigned y, unsigned i) { return static_cast<uint8_t>(y * 7 + i * 3); }

}  // namespace

TEST_F(RasterFile, ReadsEveryPageInItsColourSpace) {
    const cups_cspace_t spaces[] = {CUPS_CSPACE_RGB, CUPS_CSPACE_W, CUPS_CSPACE_K, CUPS_CSPACE_SRGB};
    std::vector<FixturePage> pages;
    // The pages have lines of 39, 13, 13 and 39 bytes, so reading one with the wrong line length
    // would put the following ones out of step.
    for (cups_cspace_t s : spaces) pages.push_back({MakeHeader(13, 5, s, 300), Pattern, 5});
    Write(pages);
    RasterInput in(fd_);
    ASSERT_TRUE(in.Opened());
    for (cups_cspace_t s : spaces) {
        cups_page_header2_t h;
        ASSERT_TRUE(in.NextHeader(h));
        EXPECT_EQ(h.cupsColorSpace, s);
        Image image;
        std::string error;
        ASSERT_TRUE(in.ReadPixels(h, image, error)) << error;
        const int channels = s == CUPS_CSPACE_W || s == CUPS_CSPACE_K ? 1 : 3;
        ASSERT_EQ(image.channels, channels);
        ASSERT_EQ(image.width, 13);
        ASSERT_EQ(image.height, 5);
        for (int y = 0; y < 5; ++y)
            for (size_t i = 0; i < image.RowBytes(); ++i) {
                const uint8_t v = Pattern(static_cast<unsigned>(y), static_cast<unsigned>(i));
                // Black ink becomes grey: no ink is white.
                ASSERT_EQ(image.Row(y)[i], s == CUPS_CSPACE_K ? 255 - v : v) << s << " " << y << " " << i;
            }
    }
    cups_page_header2_t h;
    EXPECT_FALSE(in.NextHeader(h));
}

TEST_F(RasterFile, LaysThePageOnTheCanvasCuttingAndPadding) {
    Write({{MakeHeader(6, 4, CUPS_CSPACE_W, 72), Pattern, 4}});
    RasterInput in(fd_);
    cups_page_header2_t h;
    ASSERT_TRUE(in.NextHeader(h));
    // The raster's first column falls off the left edge, its last two rows
    // off the bottom; the canvas's right part stays white.
    PagePlacement p;
    p.width = 8;
    p.height = 3;
    p.left = -1;
    p.top = 1;
    Image image;
    std::string error;
    ASSERT_TRUE(in.ReadPixels(h, p, image, error)) << error;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) {
            // Undoes the placement: canvas rows 1 and 2 hold raster rows 0 and 1, and canvas
            // columns 0 to 4 hold raster columns 1 to 5; the rest is white. sx starts at 1, so it
            // needs no lower check.
            const int sy = y - 1, sx = x + 1;
            const bool inside = sy >= 0 && sy < 4 && sx < 6;
            const uint8_t want =
                inside ? Pattern(static_cast<unsigned>(sy), static_cast<unsigned>(sx)) : uint8_t{255};
            EXPECT_EQ(image.Row(y)[x], want) << x << "," << y;
        }
}

TEST(Placement, FollowsTheImagingBoxAgainstThePrintableArea) {
    cups_page_header2_t h = MakeHeader(100, 100, CUPS_CSPACE_RGB, 600);
    h.cupsImagingBBox[0] = 8.5f;
    h.cupsImagingBBox[1] = 28.3f;
    h.cupsImagingBBox[2] = 586.5f;
    h.cupsImagingBBox[3] = 813.7f;
    // The raster starts where the area does.
    PagePlacement p = rastertovx::PlaceOnArea(h, 8.5, 842.0 - 813.7, 4000, 6000);
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.top, 0);
    EXPECT_EQ(p.width, 4000);
    EXPECT_EQ(p.height, 6000);
    // A picture placed 36 points right of and 72 points below the area's corner.
    h.cupsImagingBBox[0] = 44.5f;
    // The box is measured from the page's bottom, the area's top from the page's top: 842 - 741.7
    // = 100.3, less 28.3 is 72 points, or 600 pixels at 600 dpi. Across, 44.5 - 8.5 = 36 points
    // give 300.
    h.cupsImagingBBox[3] = 741.7f;
    p = rastertovx::PlaceOnArea(h, 8.5, 842.0 - 813.7, 4000, 6000);
    EXPECT_EQ(p.left, 300);
    EXPECT_EQ(p.top, 600);
    // Without the float box the integer box and page size are used.
    h.cupsImagingBBox[2] = 0;
    h.ImagingBoundingBox[0] = 18;
    h.ImagingBoundingBox[3] = 806;
    h.PageSize[1] = 842;
    p = rastertovx::PlaceOnArea(h, 9.0, 28.0, 10, 10);
    // Across, 18 - 9 = 9 points are 75 pixels. Down, 842 - 806 - 28 = 8 points are 66.67 pixels,
    // so the result must be rounded, not cut.
    EXPECT_EQ(p.left, 75);
    EXPECT_EQ(p.top, 67);
}

TEST(RasterHeader, RefusesPagesTheFilterCannotTake) {
    struct Case {
        const char* what;
        std::function<void(cups_page_header2_t&)> change;
    };
    // Where the pixel size or width changes, the line length mostly follows, leaving one thing to
    // refuse: 16-bit RGB takes 8 x 6 = 48 bytes, CMYK 8 x 4 = 32. The wrapping width times 3 is 2
    // above 2 to the power 32, so its claimed 2 bytes would match a 32-bit product.
    const Case cases[] = {
        {"16 bits per colour", [](auto& h) { h.cupsBitsPerColor = 16; h.cupsBitsPerPixel = 48; h.cupsBytesPerLine = 48; }},
        {"CMYK", [](auto& h) { h.cupsColorSpace = CUPS_CSPACE_CMYK; h.cupsBitsPerPixel = 32; h.cupsBytesPerLine = 32; }},
        {"banded order", [](auto& h) { h.cupsColorOrder = CUPS_ORDER_BANDED; }},
        {"no resolution", [](auto& h) { h.HWResolution[1] = 0; }},
        {"bytes per line", [](auto& h) { h.cupsBytesPerLine = 25; }},
        {"no lines", [](auto& h) { h.cupsHeight = 0; }},
        // Sizes that a header can claim but the filter must not allocate.
        {"huge width", [](auto& h) { h.cupsWidth = 70000; h.cupsBytesPerLine = 210000; }},
        {"wrapping width", [](auto& h) { h.cupsWidth = 0x55555556u; h.cupsBytesPerLine = 2; }},
    };
    std::string error;
    cups_page_header2_t good = MakeHeader(8, 2, CUPS_CSPACE_RGB, 300);
    EXPECT_TRUE(rastertovx::CheckHeader(good, error)) << error;
    for (const Case& c : cases) {
        cups_page_header2_t h = good;
        c.change(h);
        // Emptied so that the message of the case before cannot satisfy the check below.
        error.clear();
        EXPECT_FALSE(rastertovx::CheckHeader(h, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST_F(RasterFile, RefusesAnImagingBoxOffThePage) {
    // Corners that, placed, would overflow the placement arithmetic.
    struct Case {
        const char* what;
        std::function<void(cups_page_header2_t&)> change;
    };
    // The first three set the float box's right edge, so that box is used; the last leaves it 0
    // and falls back to the integer box. In the first, 3.0e9 points at 300 dpi are 1.25e10 pixels,
    // far past int.
    const Case cases[] = {
        {"right of the page", [](auto& h) { h.cupsImagingBBox[0] = 3.0e9f; h.cupsImagingBBox[2] = 3.1e9f; }},
        {"above the page", [](auto& h) { h.cupsImagingBBox[2] = 500; h.cupsImagingBBox[3] = 1.0e12f; }},
        {"left of the page", [](auto& h) { h.cupsImagingBBox[0] = -4000; h.cupsImagingBBox[2] = 500; }},
        {"integer box", [](auto& h) { h.ImagingBoundingBox[3] = 0xFFFFFFF0u; }},
    };
    for (const Case& c : cases) {
        cups_page_header2_t h = MakeHeader(8, 2, CUPS_CSPACE_RGB, 300);
        c.change(h);
        Write({{h, Pattern, 2}});
        RasterInput in(fd_);
        ASSERT_TRUE(in.NextHeader(h));
        Image image;
        std::string error;
        EXPECT_FALSE(in.ReadPixels(h, rastertovx::PlaceOnArea(h, 9.0, 28.0, 100, 100), image, error)) << c.what;
        EXPECT_NE(error.find("imaging box"), std::string::npos) << c.what << ": " << error;
        ::close(fd_);
        // Keeps TearDown from closing the same descriptor number again after the last case.
        fd_ = -1;
    }
}

// The placement arithmetic runs in 64 bits: a placement at the ends of int
// (UBSan caught the overflow) lands nothing on the canvas.
TEST_F(RasterFile, PlacementAtTheEndsOfIntLeavesTheCanvasWhite) {
    Write({{MakeHeader(6, 4, CUPS_CSPACE_W, 72), Pattern, 4}});
    RasterInput in(fd_);
    cups_page_header2_t h;
    ASSERT_TRUE(in.NextHeader(h));
    PagePlacement p;
    p.width = 8;
    p.height = 3;
    // Canvas column 0 would show raster column 0 - left = 2147483648, one past the largest int. A
    // page wholly off the canvas still counts as read.
    p.left = std::numeric_limits<int>::min();
    p.top = std::numeric_limits<int>::max();
    Image image;
    std::string error;
    ASSERT_TRUE(in.ReadPixels(h, p, image, error)) << error;
    EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(), [](uint8_t v) { return v == 255; }));
}

TEST_F(RasterFile, ReadsNothingOfARefusedPage) {
    cups_page_header2_t h = MakeHeader(8, 2, CUPS_CSPACE_CMYK, 300);
    h.cupsBitsPerPixel = 32;
    h.cupsBytesPerLine = 32;
    Write({{h, Pattern, 2}});
    RasterInput in(fd_);
    ASSERT_TRUE(in.NextHeader(h));
    Image image;
    std::string error;
    EXPECT_FALSE(in.ReadPixels(h, image, error));
    EXPECT_NE(error.find("colour space"), std::string::npos) << error;
}

TEST_F(RasterFile, ReportsAShortPage) {
    // The header claims 6 rows but only rows 0 to 2 are written, so row 3, counted from 0, is the
    // first one missing.
    Write({{MakeHeader(10, 6, CUPS_CSPACE_RGB, 300), Pattern, 3}});
    RasterInput in(fd_);
    cups_page_header2_t h;
    ASSERT_TRUE(in.NextHeader(h));
    Image image;
    std::string error;
    EXPECT_FALSE(in.ReadPixels(h, image, error));
    EXPECT_NE(error.find("line 3 of 6"), std::string::npos) << error;
}
