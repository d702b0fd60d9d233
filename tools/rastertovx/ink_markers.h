// The printer's inks as the printing system's marker attributes, which a
// filter reports with an "ATTR:" line: one marker per plane the stream
// prints, in the order the host's planes run.
#pragma once

#include <string>

namespace rastertovx {

// "marker-colors=... marker-names=... marker-types=..." for the four inks.
std::string InkMarkerAttributes();

}  // namespace rastertovx
