// The built-in calibration curves: for nine halftone tables, one record per
// curve value (-3, then +3), each with the curves of the slots 0-6 that a
// calibration writes into the table's planes. Read-only data.
#ifndef CALMOD_BUILTIN_CURVES_H
#define CALMOD_BUILTIN_CURVES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace calmod {

inline constexpr size_t kCurveEntries = 256;  // one entry per input level
inline constexpr size_t kCurveSlots = 7;

// Tone curve in host order: entry i is the output for input level i, on a
// scale whose top is 4080 = 255 * 16.
using Curve = std::array<uint16_t, kCurveEntries>;

struct CurveRecord {
    int16_t value;                                // the adjustment value that selects the record
    std::array<const Curve*, kCurveSlots> curves;  // nullptr: empty slot, the plane keeps its curve
};

struct CurveGroup {
    int32_t tableId;                    // halftone table id
    std::array<CurveRecord, 2> records;  // for the curve values -3 and +3, in that order
};

// The nine groups, in table order: 1200, 1201, 1203, 1205 to 1209, 1217.
std::span<const CurveGroup> BuiltinCurveGroups();

}  // namespace calmod

#endif
