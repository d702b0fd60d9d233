// The printer's own settings, shown to IPP clients and the web interface as
// vendor attributes: the quality level chosen directly, and the calibration
// (one adjustment per ink, or none at all). Their defaults live in the
// printer's saved state; a job may name them like any job template attribute.
#pragma once

#include <array>
#include <string>

namespace vxprinter {

inline constexpr char kQualityAttr[] = "vx-quality";          // keyword: auto, level-1 .. level-5
inline constexpr char kCalibrationAttr[] = "vx-calibration";  // boolean: false prints uncalibrated
// Adjustment per ink, in the order calmod takes them (C, M, Y, K): -3, 0 or 3.
inline constexpr std::array<const char*, 4> kAdjustAttrs = {"vx-adjust-cyan", "vx-adjust-magenta",
                                                            "vx-adjust-yellow", "vx-adjust-black"};
inline constexpr std::array<int, 3> kAdjustValues = {-3, 0, 3};
inline constexpr int kNoCalibration = -8;  // the adjustment that leaves the table file as it is

struct VendorSettings {
    int qualityLevel = 0;  // 0: print-quality decides
    bool calibrate = true;
    std::array<int, 4> adjust{};  // C, M, Y, K

    // The adjustments calmod is given: all kNoCalibration when calibration is off.
    std::array<int, 4> Adjustments() const;
};

// One vendor value as PAPPL hands it to a job (the attribute's text form).
// False with `error` naming the attribute when the value is not one it takes.
bool ApplyVendorValue(const std::string& name, const std::string& value, VendorSettings& out, std::string& error);

}  // namespace vxprinter
