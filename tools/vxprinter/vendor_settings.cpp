/*
 * Checks one name and value pair per call and stores it in a VendorSettings that successive calls
 * fill in, from which the four calmod adjustments are then derived.
 */
#include "vendor_settings.h"

#include <algorithm>

#include "print_quality.h"

namespace vxprinter {

std::array<int, 4> VendorSettings::Adjustments() const {
    // The stored adjust values stay untouched, so switching calibrate back on brings them back.
    if (!calibrate) return {kNoCalibration, kNoCalibration, kNoCalibration, kNoCalibration};
    return adjust;
}

bool ApplyVendorValue(const std::string& name, const std::string& value, VendorSettings& out, std::string& error) {
    if (name == kQualityAttr) {
        if (ParseQualityKeyword(value, out.qualityLevel)) return true;
        error = std::string(kQualityAttr) + " '" + value + "' is not auto or level-1 to level-5";
        return false;
    }
    if (name == kCalibrationAttr) {
        if (value == "true" || value == "false") {
            out.calibrate = value == "true";
            return true;
        }
        error = std::string(kCalibrationAttr) + " '" + value + "' is not true or false";
        return false;
    }
    for (size_t i = 0; i < kAdjustAttrs.size(); ++i) {
        if (name != kAdjustAttrs[i]) continue;
        // Matches the exact text, so "3" stores 3 but "+3" or "03" is refused and out.adjust[i]
        // keeps its value.
        for (int v : kAdjustValues)
            if (value == std::to_string(v)) {
                out.adjust[i] = v;
                return true;
            }
        error = std::string(kAdjustAttrs[i]) + " '" + value + "' is not -3, 0 or 3";
        return false;
    }
    // Success here leaves out and error unchanged, so true doesn't prove the name was recognised.
    return true;  // not one of this printer's settings
}

}  // namespace vxprinter
