// Adjustment values: which plane configurations are accepted, how the host's
// adjustment array is decoded, and which values are allowed.
#ifndef CALMOD_ADJUSTMENTS_H
#define CALMOD_ADJUSTMENTS_H

#include <array>
#include <cstdint>

namespace calmod {

// The plane configurations VXCalibration accepts.
inline constexpr std::array<int16_t, 1> PlaneConfigTable = {1};

struct DecodedAdjustments {
    int16_t count;                 // how many entries apply
    std::array<int16_t, 8> values; // the adjustment of each applying entry
    std::array<int16_t, 8> planes; // the curve slot each entry drives
};

struct AdjustmentValues {
    int16_t neutralValue;                 // the plane keeps its curve
    int16_t bypassValue;                  // calibration is not applied at all
    bool bypassEnabled;
    std::array<int16_t, 2> curveValues;   // values that select built-in curves
};

inline constexpr AdjustmentValues AdjustmentTable = {0, -8, true, {-3, 3}};

bool IsAcceptedPlaneConfig(int16_t planeConfig);
// The adjustments that apply under an accepted plane configuration; none
// (count 0) for any other.
DecodedAdjustments DecodeAdjustments(int16_t planeConfig, const int16_t* adjustments);
bool IsAllowedAdjustment(int16_t value);

}  // namespace calmod

#endif
