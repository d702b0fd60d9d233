// Options that print, calibrate and decode share.
#pragma once

#include <array>
#include <string>

namespace vxhost {

// Parses "C=3,M=-3" (planes C, M, Y, K; values 0, -3, +3 or -8) into
// adjustments in C, M, Y, K order; answers a usage error or "".
std::string ParseAdjustments(const std::string& text, std::array<int, 4>& adjust);
// Parses a quality level 1 to 5; answers a usage error or "".
std::string ParseQuality(const std::string& text, int& quality);
// The directory of the model's table file when none is given.
std::string DefaultTableDir();

}  // namespace vxhost
