/*
 * Picks the database quality level for a media and colour mode, and converts levels to and from
 * their keywords. ChooseQuality takes a directly requested level first, then IPP draft or high,
 * and otherwise keeps the media's default.
 */
#include "print_quality.h"

#include <algorithm>
#include <vector>

namespace vxprinter {

QualityChoice ChooseQuality(const MediaType& media, bool monochrome, int ippQuality, int directLevel) {
    const size_t mode = monochrome ? 1 : 0;
    const std::vector<QualityMode>& listed = media.qualities[mode];
    const int32_t fallback = media.defaultQuality[mode];
    QualityChoice out;
    out.quality = fallback;
    // With nothing listed, the default is returned unchecked and without a note.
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
    // Normal, and any value other than draft or high, keeps the default; only those two need the
    // ranking.
    if (ippQuality != kIppDraft && ippQuality != kIppHigh) return out;
    std::vector<vxhost::RankedQuality> ranked;
    for (const QualityMode& q : listed) ranked.push_back({q.quality, q.rank, q.resolutionClass, q.dpiX});
    out.quality = vxhost::QualityFor(ranked, fallback, static_cast<vxhost::PrintQuality>(ippQuality));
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
    // Comparing with generated keywords accepts exact spellings only, so "level-03" fails. `level`
    // is untouched on failure.
    for (int l = kLowestLevel; l <= kHighestLevel; ++l)
        if (keyword == QualityKeyword(l)) {
            level = l;
            return true;
        }
    return false;
}

}  // namespace vxprinter
