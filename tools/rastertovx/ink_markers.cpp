/*
 * Builds the marker text from one constant table of inks, whose order is checked against the
 * host's planes at compile time.
 */
#include "ink_markers.h"

#include <array>

#include "separation.h"

namespace rastertovx {

namespace {

struct Ink {
    int plane;
    const char* name;
    const char* colour;  // #RRGGBB
};

constexpr std::array<Ink, 4> kInks = {{
    {vxhost::kBlack, "Black", "#000000"},
    {vxhost::kYellow, "Yellow", "#FFFF00"},
    {vxhost::kMagenta, "Magenta", "#FF00FF"},
    {vxhost::kCyan, "Cyan", "#00FFFF"},
}};

// Entry i must carry plane number i and the table must cover the planes, so a reordered ink stops
// the build.
constexpr bool InPlaneOrder() {
    for (size_t i = 0; i < kInks.size(); ++i)
        if (kInks[i].plane != static_cast<int>(i)) return false;
    return kInks.size() == vxhost::kPlaneCount;
}
static_assert(InPlaneOrder(), "one ink per plane, in the planes' order");

}  // namespace

std::string InkMarkerAttributes() {
    std::string colours, names, types;
    for (const Ink& ink : kInks) {
        // The lists grow together, so testing one decides the comma for all three.
        if (!colours.empty()) {
            colours += ',';
            names += ',';
            types += ',';
        }
        colours += ink.colour;
        names += ink.name;
        types += "ink-cartridge";
    }
    return "marker-colors=" + colours + " marker-names=" + names + " marker-types=" + types;
}

}  // namespace rastertovx
