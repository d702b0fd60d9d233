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

#include "quality_choice.h"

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
    // The quality list's two attributes: a rank within the media (attr1) and
    // the resolution class (attr2: -4 high, -3 medium, -2 low, -1 draft).
    int32_t rank = 0;
    int32_t resolutionClass = 0;
};

// The printing system's three print qualities (its print-quality values).
using vxhost::PrintQuality;

struct Media {
    int32_t code = 0;
    bool isDefault = false;
    // Qualities per colour mode (0 colour, 1 monochrome), the default first.
    std::array<std::vector<QualityMode>, 2> qualities;
    std::array<int32_t, 2> defaultQuality{};
};

// How the printer names itself to the host (the IEEE 1284 device ID).
struct DeviceIdentity {
    std::string manufacturer;  // MFG
    std::string model;         // MDL, a name the database recognises as this model
    std::string commandSet;    // CMD
};

struct ModelSettings {
    std::vector<Paper> papers;  // printable papers in the database's order, custom paper excluded
    CustomPaper custom;
    std::vector<Media> media;   // the media list in its order (the union of both colour modes)
    std::vector<int32_t> qualities;  // every quality level some media lists, ascending
    std::array<int, 2> bitsPerPixel{};  // colour (24) and monochrome (8)
    DeviceIdentity device;

    const Media* FindMedia(int32_t code) const;
    // The resolution of a media and quality in a colour mode; false when not listed.
    bool Resolution(int32_t media, int32_t quality, int colourMode, int& dpiX, int& dpiY) const;
    // The media's quality for one of the printing system's print qualities:
    // Normal is the media's default, High the first of the media's qualities
    // ordered by resolution class and rank, Draft the last; `dpiX` (when not
    // 0) keeps to the qualities of that horizontal resolution when the media
    // has any. 0 when the media is not listed.
    int32_t QualityFor(int32_t media, int colourMode, PrintQuality wanted, int dpiX = 0) const;
};

// Points (1/72 inch) of a length in 1/100 mm.
inline double PointsOf(int mm100) { return mm100 * 72.0 / 2540.0; }

// Asks the database; false with `error` naming the key that failed.
bool CollectModelSettings(ModelSettings& out, std::string& error);

}  // namespace ppdgen
