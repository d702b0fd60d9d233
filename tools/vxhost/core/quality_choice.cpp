/*
 * Sorts a media's levels from best to fastest, narrows them to the asked resolution, and picks the
 * first, the last, or the one at or after the default.
 */
#include "quality_choice.h"

#include <algorithm>
#include <vector>

namespace vxhost {

int32_t QualityFor(std::span<const RankedQuality> listed, int32_t defaultQuality, PrintQuality wanted, int dpiX) {
    if (listed.empty()) return 0;
    std::vector<RankedQuality> order(listed.begin(), listed.end());
    std::stable_sort(order.begin(), order.end(), [](const RankedQuality& a, const RankedQuality& b) {
        return a.resolutionClass != b.resolutionClass ? a.resolutionClass < b.resolutionClass : a.rank < b.rank;
    });
    const auto defAt = std::find_if(order.begin(), order.end(),
                                    [&](const RankedQuality& q) { return q.quality == defaultQuality; });
    // A default that is not listed counts as position 0, so Normal then answers the first
    // candidate.
    const size_t defIndex = defAt == order.end() ? 0 : static_cast<size_t>(defAt - order.begin());
    // Candidates are ascending positions in the sorted order, so front is the best level and back
    // the fastest.
    std::vector<size_t> candidates;
    for (size_t i = 0; i < order.size(); ++i)
        if (dpiX == 0 || order[i].dpiX == dpiX) candidates.push_back(i);
    if (candidates.empty())
        for (size_t i = 0; i < order.size(); ++i) candidates.push_back(i);
    switch (wanted) {
        case PrintQuality::High: return order[candidates.front()].quality;
        case PrintQuality::Draft: return order[candidates.back()].quality;
        case PrintQuality::Normal: break;
    }
    // The default, or the next faster one that the resolution allows, else the fastest.
    for (size_t i : candidates)
        if (i >= defIndex) return order[i].quality;
    // With candidates 0 and 2 and the default at position 3, the loop finds nothing and position 2
    // is answered.
    return order[candidates.back()].quality;
}

}  // namespace vxhost
