// A page's picture cut into bands of output lines that are scaled, separated,
// tone-mapped and halftoned independently, each from the source rows it
// needs, so that bands can be made on several threads at once. What a band
// gives is each line's packed planes and where their ink lies; the stream
// hands them to outmod in order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "halftone.h"
#include "print_job.h"
#include "scaling.h"
#include "separation.h"

namespace vxhost {

// What every band of a page shares; read only while bands are made.
struct PagePlan {
    PagePlan(const JobSettings& job, const std::array<PlaneHalftoner, kPlaneCount>& halftoners, int srcWidth,
             int srcHeight, int channels);

    const std::array<PlaneHalftoner, kPlaneCount>& halftoners;
    Placement place;
    int channels;
    int areaWidth;
    bool grey;         // separated as a grey rendering: black only
    bool passThrough;  // the picture is printed at its own size
    ScaleTaps x, y;
    std::array<int, kPlaneCount> bytesPerLine{};
    std::array<int, kPlaneCount> depth{};
    int bandLines;  // lines of a full band

    // Source rows that picture lines [first, first + lines) need.
    int FirstSource(int first) const;
    int LastSource(int first, int lines) const;
    // How many of the lines from `first` on can be made from `rows` source rows.
    int LinesMadeFrom(int first, int lines, int rows) const;
};

// Where a packed line's ink lies, in the terms of outmod's line descriptor.
struct PlaneInk {
    bool any = false;
    int16_t left = 0, right = 0;  // pixels without ink at either end
};

// One band: its lines, the source rows it reads, what it makes.
struct Band {
    int first = 0, lines = 0;  // picture lines
    int firstSource = 0;
    std::vector<const uint8_t*> sources;  // rows firstSource, firstSource + 1, ...
    std::array<std::vector<uint8_t>, kPlaneCount> packed;  // lines * bytesPerLine each
    std::vector<std::array<PlaneInk, kPlaneCount>> ink;     // per line
    double seconds = 0;  // time spent making it

    uint8_t* Packed(int line, int plane, const PagePlan& plan) {
        return packed[static_cast<size_t>(plane)].data() +
               static_cast<size_t>(line) * static_cast<size_t>(plan.bytesPerLine[static_cast<size_t>(plane)]);
    }
};

// Makes a band's lines; uses only the band, the plan and its own scratch.
class BandMaker {
public:
    void Make(const PagePlan& plan, Band& band);

private:
    ScaledRows rows_;
    std::vector<uint8_t> scaled_;  // a scaled line's planes
    std::array<std::vector<uint8_t>, kPlaneCount> coverage_;
};

}  // namespace vxhost
