/*
 * Draws the chart from top to bottom into one RGB image, placing each band at a fixed fraction of
 * the height so that the layout scales with the page. Wedges, lines and text go through Canvas,
 * which clips to the image and so lets the drawing code run past an edge on small sizes. The
 * photo-like field is computed per pixel by PhotoPixel and written straight into the rows, within
 * bounds set by the margins. Nothing is random, so the same size gives the same chart.
 */
#include "test_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace vxhost {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// 5 x 7 strokes of the characters the chart writes, one byte per row, bit 4 leftmost.
struct Glyph {
    char c;
    std::array<uint8_t, 7> rows;
};
// A row byte of 0x11 is binary 10001 and sets the two outer columns. Text searches this list from
// the start for each character.
constexpr std::array<Glyph, 28> kGlyphs = {{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
}};

// The wedge rows: pure inks, their two-ink mixes and black, as RGB end colours.
constexpr std::array<Rgb, 7> kWedgeColours = {{
    {0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0},
}};

// Each character here except the space has a glyph above. A character without one would leave a
// blank cell, with no error.
constexpr std::array<std::string_view, 3> kTextLines = {"VXHOST TEST CHART", "0123456789 - KYMC",
                                                        "GREY COLOR LINES"};

class Canvas {
public:
    explicit Canvas(Image& image) : image_(image) {}
    // The right and bottom edges are exclusive. Clipping here keeps the row writes in bounds, and
    // a rectangle that is empty or lies outside the image draws nothing.
    void Fill(int x0, int y0, int x1, int y1, Rgb c) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, image_.width), y1 = std::min(y1, image_.height);
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = image_.Row(y);
            for (int x = x0; x < x1; ++x) {
                row[x * 3] = c.r;
                row[x * 3 + 1] = c.g;
                row[x * 3 + 2] = c.b;
            }
        }
    }
    void Text(int x, int y, int dot, std::string_view text, Rgb c) {
        for (char ch : text) {
            for (const Glyph& g : kGlyphs) {
                if (g.c != ch) continue;
                for (int r = 0; r < 7; ++r)
                    for (int b = 0; b < 5; ++b)
                        if ((g.rows[static_cast<size_t>(r)] >> (4 - b)) & 1)
                            Fill(x + b * dot, y + r * dot, x + (b + 1) * dot, y + (r + 1) * dot, c);
            }
            // The step is five columns plus one blank one, so at dot 2 characters stand 12 pixels
            // apart. It is taken for unknown characters too, which is how spaces work.
            x += 6 * dot;
        }
    }

private:
    Image& image_;
};

// Clamping t keeps the result between the two ends, so the cast cannot overflow. Mix(255, 0, 0.5)
// is 127.5, rounded to 128.
uint8_t Mix(uint8_t from, uint8_t to, double t) {
    return static_cast<uint8_t>(std::lround(from + (to - from) * std::clamp(t, 0.0, 1.0)));
}

// A smooth, photo-like field: hue runs across, lightness down, with a shaded sphere.
Rgb PhotoPixel(double u, double v, double aspect) {
    const double hue = u * 6.0;
    // At the right edge u is 1 and hue is 6; the remainder brings that back to sector 0, so both
    // edges are the same red.
    const int sector = static_cast<int>(hue) % 6;
    const double f = hue - std::floor(hue);
    double r = 0, g = 0, b = 0;
    switch (sector) {
        case 0: r = 1, g = f, b = 0; break;
        case 1: r = 1 - f, g = 1, b = 0; break;
        case 2: r = 0, g = 1, b = f; break;
        case 3: r = 0, g = 1 - f, b = 1; break;
        case 4: r = f, g = 0, b = 1; break;
        default: r = 1, g = 0, b = 1 - f; break;
    }
    const double light = 1.0 - v;  // white at the top, colour in the middle, dark at the bottom
    // Both branches give c itself at light 0.5, so there is no visible seam. At 0.75 the colour is
    // halfway to white, and at 0.25 it is halved.
    auto shade = [&](double c) { return light > 0.5 ? c + (1 - c) * (light - 0.5) * 2 : c * light * 2; };
    r = shade(r), g = shade(g), b = shade(b);
    // Multiplying by aspect measures dy in page widths like dx, which keeps the sphere round. Its
    // radius is 0.2 of the width, as 0.04 is 0.2 squared.
    const double dx = u - 0.75, dy = (v - 0.5) * aspect, d2 = (dx * dx + dy * dy) / 0.04;
    if (d2 < 1.0) {  // a sphere lit from the upper left
        // The light is 1 at a point up and left of the centre and falls with distance towards
        // 0.25, so the channels stay within 0 to 1.
        const double lit = 0.25 + 0.75 * std::max(0.0, 1.0 - std::sqrt((dx + 0.07) * (dx + 0.07) + (dy + 0.07) * (dy + 0.07)) / 0.3);
        r = 0.9 * lit, g = 0.75 * lit, b = 0.6 * lit;
    }
    return {static_cast<uint8_t>(std::lround(r * 255)), static_cast<uint8_t>(std::lround(g * 255)),
            static_cast<uint8_t>(std::lround(b * 255))};
}

}  // namespace

Image DrawTestChart(int width, int height) {
    // Smaller requests are raised to 64 pixels a side, so the returned image can be larger than
    // asked for. The code below must use W and H, not the parameters.
    Image image(std::max(width, 64), std::max(height, 64), 3);
    Canvas canvas(image);
    const int W = image.width, H = image.height;
    const int margin = W / 40;
    auto yAt = [&](double f) { return static_cast<int>(std::lround(f * H)); };

    // Grey wedge: 11 steps from white to black.
    const int steps = 11;
    for (int i = 0; i < steps; ++i) {
        // Integer division truncates the amount subtracted: step 5 gives 255 - 127 = 128. The end
        // steps are exactly 255 and 0.
        const auto v = static_cast<uint8_t>(255 - i * 255 / (steps - 1));
        // Each patch ends where the formula starts the next one, so rounding leaves no gaps or
        // overlaps, and the last patch ends exactly at the right margin.
        canvas.Fill(margin + i * (W - 2 * margin) / steps, yAt(0.02), margin + (i + 1) * (W - 2 * margin) / steps,
                    yAt(0.09), {v, v, v});
    }
    // Colour wedges: each row runs from white to its colour in 11 steps.
    const double rowH = 0.025;
    for (size_t r = 0; r < kWedgeColours.size(); ++r) {
        const Rgb c = kWedgeColours[r];
        for (int i = 0; i < steps; ++i) {
            const double t = static_cast<double>(i) / (steps - 1);
            // Ending one pixel early leaves an undrawn line between neighbouring colour rows.
            canvas.Fill(margin + i * (W - 2 * margin) / steps, yAt(0.11 + rowH * static_cast<double>(r)),
                        margin + (i + 1) * (W - 2 * margin) / steps, yAt(0.11 + rowH * static_cast<double>(r + 1)) - 1,
                        {Mix(255, c.r, t), Mix(255, c.g, t), Mix(255, c.b, t)});
        }
    }
    // Fine lines: groups of vertical and horizontal lines 1, 2 and 3 pixels wide.
    const int linesTop = yAt(0.30), linesBottom = yAt(0.42);
    int x = margin;
    for (int w = 1; w <= 3; ++w) {
        // The gap equals the line width. The three groups and their spacing take 16 + 32 + 48 + 36
        // = 132 pixels at any chart size, and the horizontal lines start after them.
        for (int i = 0; i < 8; ++i, x += 2 * w) canvas.Fill(x, linesTop, x + w, linesBottom, {0, 0, 0});
        x += 12;
    }
    int y = linesTop;
    const int hx0 = x, hx1 = W / 2;
    for (int w = 1; w <= 3; ++w) {
        // The lines have fixed pixel widths, so on a short chart the y test stops them at the end
        // of the band. On a narrow chart hx0 can pass hx1, and Fill then draws nothing.
        for (int i = 0; i < 6 && y < linesBottom; ++i, y += 2 * w) canvas.Fill(hx0, y, hx1, y + w, {0, 0, 0});
        y += 6;
    }
    // Colour hairlines and a fan of diagonal lines on the right.
    const std::array<Rgb, 3> hair = {{{0, 255, 255}, {255, 0, 255}, {255, 255, 0}}};
    for (size_t i = 0; i < hair.size(); ++i) {
        const int hy = linesTop + static_cast<int>(i) * 6;
        canvas.Fill(W / 2 + margin, hy, W - margin, hy + 1, hair[i]);
    }
    // The length can be negative on small charts; at height 64 it is at most 27 - 43 = -16, and
    // the fan is simply not drawn.
    const int fanX = W / 2 + margin, fanY = linesTop + 24, fanLen = std::min(W / 2 - 2 * margin, linesBottom - fanY);
    for (int k = 0; k <= 8; ++k) {
        // Nine rays, 11.25 degrees apart, run from horizontal to straight down.
        const double a = k * (3.14159265358979 / 2) / 8;
        for (int t = 0; t < fanLen; ++t) {
            const int px = fanX + static_cast<int>(t * std::cos(a)), py = fanY + static_cast<int>(t * std::sin(a));
            canvas.Fill(px, py, px + 1, py + 1, {0, 0, 0});
        }
    }
    // Text-like strokes at three sizes.
    const int dot = std::max(1, W / 600);
    int ty = yAt(0.44);
    for (size_t i = 0; i < kTextLines.size(); ++i) {
        // The three lines use 3, 2 and 1 times the base dot: 6, 4 and 2 pixels at width 1200. The
        // step of 9 dots below leaves two blank dot rows under each 7-row line.
        const int d = std::max(1, dot * static_cast<int>(3 - i));
        canvas.Text(margin, ty, d, kTextLines[i], i == 1 ? Rgb{0, 0, 160} : Rgb{0, 0, 0});
        ty += 9 * d;
    }
    // Photo-like gradient over the rest of the page.
    const int photoTop = yAt(0.56), photoBottom = H - margin;
    const double aspect = static_cast<double>(photoBottom - photoTop) / std::max(1, W - 2 * margin);
    for (int py = photoTop; py < photoBottom; ++py) {
        uint8_t* row = image.Row(py);
        // Dividing by one less than the row count makes the last row reach exactly 1, which is
        // black outside the sphere. The lower bound of 1 prevents a division by zero.
        const double v = static_cast<double>(py - photoTop) / std::max(1, photoBottom - photoTop - 1);
        for (int px = margin; px < W - margin; ++px) {
            const Rgb c = PhotoPixel(static_cast<double>(px - margin) / std::max(1, W - 2 * margin - 1), v, aspect);
            row[px * 3] = c.r, row[px * 3 + 1] = c.g, row[px * 3 + 2] = c.b;
        }
    }
    return image;
}

}  // namespace vxhost
