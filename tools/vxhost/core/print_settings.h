// What a print asks of the model database: the user's choices checked against
// the lists it answers, then resolution, printable area, table file name,
// initialisation record and command lists for the job.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "database.h"
#include "halftone.h"
#include "outmod.h"
#include "separation.h"

namespace vxhost {

struct PrintChoices {
    std::string paper = "A4";   // name, code or WxH in millimetres
    std::string media = "plain";
    int quality = 0;            // 0: the media's default quality
    bool monochrome = false;
    bool fullArea = false;
    bool continuous = false;
    std::array<int, 4> adjust{};  // calibration values of C, M, Y, K (curve slots 0..3)
};

struct JobSettings {
    Database db;
    int32_t paperCode = 0;
    int32_t mediaCode = 0;
    int32_t quality = 0;
    bool monochrome = false;
    bool continuous = false;
    int dpiX = 0, dpiY = 0;
    int bitsPerPixel = 0;  // 24 colour, 8 monochrome
    int areaWidthMm100 = 0, areaLengthMm100 = 0;
    int areaWidth = 0, areaHeight = 0;  // pixels at the resolution
    std::string tableFileName;
    OutputInitRecord init{};
    std::array<PlaneFormat, kPlaneCount> planes{};
    int bandSlots = 1;
    int linesPerBand = 1;
    std::vector<uint8_t> jobStart, pageSetup, pageEnd, endQ, endB, reset;  // command lists
    std::array<int, 4> adjust{};
};

// Paper names the host knows, by database code.
std::string PaperName(int32_t code);
std::string MediaName(int32_t code);

// Resolves the choices; false with a message naming the valid choices when the
// database does not list the combination.
bool ResolveJob(const PrintChoices& choices, JobSettings& job, std::string& error);

// Pixels of a length in 1/100 mm at a resolution, rounded up.
int PixelsOf(int mm100, int dpi);

}  // namespace vxhost
