// What the model database says about the printer's settings, collected for
// the PPD: the printable papers with their sizes and printable areas in both
// page-area modes, the limits of a custom paper, the media with their
// qualities in each colour mode, the resolution of every media and quality,
// and the bits per pixel of each colour mode. Lengths are 1/100 mm.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ppdgen {

struct Area {
    int left = 0, top = 0;       // margins from the paper's left and top edges
    int width = 0, length = 0;   // the printable area
};

struct Paper {
    int32_t code = 0;
    int width = 0, height = 0;
    Area normal, full;  // page-area mode normal, and full (parameter 52 = 5)
};

struct CustomPaper {
    bool available = false;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    // Margins the database gives a custom paper (taken at the smallest size).
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct QualityMode {
    int32_t quality = 0;
    int dpiX = 0, dpiY = 0;
};

struct Media {
    int32_t code = 0;
    bool isDefault = false;
    // Qualities per colour mode (0 colour, 1 monochrome), the default first.
    std::array<std::vector<QualityMode>, 2> qualities;
    std::array<int32_t, 2> defaultQuality{};
};

struct ModelSettings {
    std::vector<Paper> papers;  // printable papers in the database's order, custom paper excluded
    CustomPaper custom;
    std::vector<Media> media;   // the media list in its order (the union of both colour modes)
    std::vector<int32_t> qualities;  // every quality level some media lists, ascending
    std::array<int, 2> bitsPerPixel{};  // colour (24) and monochrome (8)

    const Media* FindMedia(int32_t code) const;
    // The resolution of a media and quality in a colour mode; false when not listed.
    bool Resolution(int32_t media, int32_t quality, int colourMode, int& dpiX, int& dpiY) const;
};

// Points (1/72 inch) of a length in 1/100 mm.
inline double PointsOf(int mm100) { return mm100 * 72.0 / 2540.0; }

// Asks the database; false with `error` naming the key that failed.
bool CollectModelSettings(ModelSettings& out, std::string& error);

}  // namespace ppdgen
