// Questions the PPD generator asks the model database through its
// driver-database entry point, with the host's settings in a parameter block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prtdep.h"

namespace ppdgen {

// Setting numbers of the parameter block.
namespace param {
inline constexpr int kModeSelector = 4;
inline constexpr int kMedia = 5;
inline constexpr int kDotMode = 6;
inline constexpr int kPaperSource = 7;
inline constexpr int kQuality = 8;
inline constexpr int kColourMode = 9;  // 0 colour, 1 monochrome
inline constexpr int kPaper = 28;
inline constexpr int kCustomWidth = 29;   // 1/100 mm
inline constexpr int kCustomHeight = 30;  // 1/100 mm
inline constexpr int kAreaMode = 52;      // 5 full page area, 0 normal
inline constexpr int kModeSelector2 = 81;
inline constexpr int kCount = 96;
}  // namespace param

inline constexpr int32_t kCustomPaper = 256;
inline constexpr int32_t kFullAreaMode = 5;

class ModelQuery {
public:
    ModelQuery();  // every setting 0 but the fixed selectors: 4 = 1, 81 = 0, 6 = 1, 7 = 7
    void Set(int number, int32_t value) { params_.at(static_cast<size_t>(number)) = value; }

    // The value of a key: DB_OK with `out` filled, else the database's code.
    int32_t Fetch(uint32_t key, std::vector<uint8_t>& out) const;
    // A numeric leaf (the database delivers every number as 32 bits, sign-
    // or zero-extended as its leaf type says) or a list's entries; false with
    // `error` naming the key when the answer is missing or of another shape.
    bool Numbers(uint32_t key, std::vector<int32_t>& out, std::string& error) const;
    bool List(uint32_t key, std::vector<ListItem>& out, std::string& error) const;

private:
    std::vector<int32_t> params_;
};

}  // namespace ppdgen
