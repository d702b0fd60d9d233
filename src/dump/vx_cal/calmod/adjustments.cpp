/*
 * Turns the host's adjustment array into pairs of value and curve slot, and answers whether a
 * configuration or a single value is accepted. Decoding does not judge the values, so they need
 * IsAllowedAdjustment as well; a null array or unaccepted configuration decodes to count 0.
 */
#include "adjustments.h"

#include <algorithm>

namespace calmod {
namespace {

// How each accepted plane configuration maps the host's array onto curve slots.
struct PlaneLayout {
    int16_t planeConfig;
    int16_t count;
    int16_t firstIndex;  // entries are adjustments[firstIndex + i], driving slot firstIndex + i
};

// Configuration 1: the four planes' adjustments drive curve slots 0-3.
constexpr std::array<PlaneLayout, 1> kPlaneLayouts = {{{1, 4, 0}}};
// Compares row counts only; the planeConfig numbers in both tables must be kept equal by hand.
static_assert(kPlaneLayouts.size() == PlaneConfigTable.size(), "one layout per accepted plane configuration");

}  // namespace

bool IsAcceptedPlaneConfig(int16_t planeConfig) {
    return std::find(PlaneConfigTable.begin(), PlaneConfigTable.end(), planeConfig) != PlaneConfigTable.end();
}

DecodedAdjustments DecodeAdjustments(int16_t planeConfig, const int16_t* adjustments) {
    DecodedAdjustments decoded{};
    if (adjustments == nullptr) return decoded;
    for (const PlaneLayout& layout : kPlaneLayouts) {
        if (layout.planeConfig != planeConfig) continue;
        decoded.count = layout.count;
        for (int16_t i = 0; i < layout.count; ++i) {
            // With firstIndex 0 and count 4, entry 2 reads adjustments[2] and drives slot 2, so
            // the host's array must hold at least four values.
            const auto index = static_cast<size_t>(layout.firstIndex + i);
            decoded.values[static_cast<size_t>(i)] = adjustments[index];
            decoded.planes[static_cast<size_t>(i)] = static_cast<int16_t>(index);
        }
        break;
    }
    return decoded;
}

bool IsAllowedAdjustment(int16_t value) {
    const AdjustmentValues& table = AdjustmentTable;
    if (value == table.neutralValue) return true;
    if (table.bypassEnabled && value == table.bypassValue) return true;
    return std::find(table.curveValues.begin(), table.curveValues.end(), value) != table.curveValues.end();
}

}  // namespace calmod
