// Which print mode a stream was printed in, found by asking the database
// which settings give the stream's print-method, resolution and dot-parameter
// commands, and what the mode table then gives each plane.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "halftone.h"
#include "outmod.h"
#include "separation.h"

namespace vxhost {

struct StreamMode {
    int32_t media = 0;
    int32_t quality = 0;
    bool monochrome = false;
    int32_t dotMode = 1;  // setting 6
    OutputInitRecord init{};
    std::array<PlaneFormat, kPlaneCount> planes{};
};

bool FindStreamMode(std::span<const uint8_t> printMode, StreamMode& mode);
// Band slots of the mode in normal or continuous page mode.
int StreamBandSlots(const StreamMode& mode, bool continuous);

}  // namespace vxhost
