// Which dot patterns the conversion may put in place of a 4-bit level:
// type 1 keeps the level's two 2-bit pixels but may turn a pixel of 1 into 3;
// type 2 sets as many of the pattern's four bits as the level says (0..4);
// type 3 makes two 2-bit values whose sum is the level (0..6). Levels beyond
// a type's table become 0.
#include <bit>

#include "stream_decoder.h"

namespace vxdecode {
namespace {

bool NibbleFrom(int type, unsigned level, unsigned pattern) {
    switch (type) {
        case 1:
            for (unsigned shift : {0u, 2u}) {
                const unsigned l = (level >> shift) & 3, p = (pattern >> shift) & 3;
                if (p != l && !(l == 1 && p == 3)) return false;
            }
            return true;
        case 2: return level <= 4 ? static_cast<unsigned>(std::popcount(pattern)) == level : pattern == 0;
        case 3: return level <= 6 ? (pattern >> 2) + (pattern & 3) == level : pattern == 0;
        default: return false;
    }
}

}  // namespace

bool ConvertedFrom(int conversionType, uint8_t original, uint8_t converted) {
    if (conversionType < 1 || conversionType > 3) return original == converted;
    for (unsigned shift : {4u, 0u}) {
        const unsigned level = (unsigned{original} >> shift) & 15u, pattern = (unsigned{converted} >> shift) & 15u;
        if (level == 0 ? pattern != 0 : !NibbleFrom(conversionType, level, pattern)) return false;
    }
    return true;
}

bool ConvertedFrom(int conversionType, std::span<const uint8_t> original, std::span<const uint8_t> converted) {
    if (original.size() != converted.size()) return false;
    for (size_t i = 0; i < original.size(); ++i) {
        if (!ConvertedFrom(conversionType, original[i], converted[i])) return false;
    }
    return true;
}

}  // namespace vxdecode
