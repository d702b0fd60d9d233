// The quality level a job prints with: IPP's print-quality (draft, normal,
// high) mapped onto the levels the database lists for the job's media and
// colour mode, or a level chosen directly through the vendor setting.
#pragma once

#include <string>

#include "model_catalog.h"
#include "quality_choice.h"

namespace vxprinter {

// IPP print-quality values.
inline constexpr int kIppDraft = static_cast<int>(vxhost::PrintQuality::Draft);
inline constexpr int kIppNormal = static_cast<int>(vxhost::PrintQuality::Normal);
inline constexpr int kIppHigh = static_cast<int>(vxhost::PrintQuality::High);

// The quality levels a job may name directly: 1 to 5; 0 leaves the choice to print-quality.
inline constexpr int kLowestLevel = 1;
inline constexpr int kHighestLevel = 5;

struct QualityChoice {
    int32_t quality = 0;
    std::string note;  // set when the job's request could not be met as asked
};

// Draft is the media's fastest level, normal the level its list marks as the
// default, high its best level, as the list ranks them (quality_choice.h). A
// direct level the media does not list prints at the media's default level,
// with a note saying so.
QualityChoice ChooseQuality(const MediaType& media, bool monochrome, int ippQuality, int directLevel);

// The vendor setting's keywords: "auto" (print-quality decides) and "level-1" .. "level-5".
std::string QualityKeyword(int level);
bool ParseQualityKeyword(const std::string& keyword, int& level);

}  // namespace vxprinter
