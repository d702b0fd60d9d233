// The quality level a job prints at when it asks for one of the printing
// system's three print qualities (IPP print-quality draft, normal, high), for
// every host: the PPD and its filter, and the printer application.
//
// A media's quality list ranks its levels: attr2 is the resolution class
// (-4 high, -3 medium, -2 low, -1 draft) and attr1 the rank within the media.
// The best level comes first: the higher resolution class, then the lower
// rank. High is the best level, Draft the fastest, Normal the level the list
// marks as the media's default. A horizontal resolution, when asked, keeps to
// the levels printed at it where the media has any; Normal then takes the
// default or the next faster level at that resolution.
#pragma once

#include <cstdint>
#include <span>

namespace vxhost {

enum class PrintQuality : int { Draft = 3, Normal = 4, High = 5 };

struct RankedQuality {
    int32_t quality = 0;
    int32_t rank = 0;             // attr1 of the quality list
    int32_t resolutionClass = 0;  // attr2 of the quality list
    int dpiX = 0;
};

// The level for `wanted` among `listed` (a media's quality list in one colour
// mode); 0 when the list is empty.
int32_t QualityFor(std::span<const RankedQuality> listed, int32_t defaultQuality, PrintQuality wanted,
                   int dpiX = 0);

}  // namespace vxhost
