#include "print_quality.h"

#include <algorithm>

namespace vxprinter {

QualityChoice ChooseQuality(const MediaType& media, bool monochrome, int ippQuality, int directLevel) {
    const size_t mode = monochrome ? 1 : 0;
    const std::vector<QualityMode>& listed = media.qualities[mode];
    const int32_t fallback = media.defaultQuality[mode];
    QualityChoice out;
    out.quality = fallback;
    if (listed.empty()) return out;
    if (directLevel != 0) {
        const bool found = std::any_of(listed.begin(), listed.end(),
                                       [&](const QualityMode& q) { return q.quality == directLevel; });
        if (found) {
            out.quality = directLevel;
        } else {
            out.note = "quality level " + std::to_string(directLevel) + " is not offered for media " + media.keyword +
                       "; printing at its default level " + std::to_string(fallback);
        }
        return out;
    }
    const auto [low, high] = std::minmax_element(
        listed.begin(), listed.end(), [](const QualityMode& a, const QualityMode& b) { return a.quality < b.quality; });
    if (ippQuality == kIppDraft) out.quality = low->quality;
    if (ippQuality == kIppHigh) out.quality = high->quality;
    return out;
}

std::string QualityKeyword(int level) {
    return level == 0 ? "auto" : "level-" + std::to_string(level);
}

bool ParseQualityKeyword(const std::string& keyword, int& level) {
    if (keyword == "auto") {
        level = 0;
        return true;
    }
    for (int l = kLowestLevel; l <= kHighestLevel; ++l)
        if (keyword == QualityKeyword(l)) {
            level = l;
            return true;
        }
    return false;
}

}  // namespace vxprinter
