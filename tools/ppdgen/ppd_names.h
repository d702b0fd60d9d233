// The PPD's names for the database's paper and media codes: a keyword (the
// choice name) and a text shown to users. Codes without a standard name get
// a name made from the size in points (papers) or from the code (media).
#pragma once

#include <cstdint>
#include <string>

namespace ppdgen {

struct PpdName {
    std::string keyword;
    std::string text;
};

// `widthPt` and `heightPt` name a paper without a standard name.
PpdName PaperPpdName(int32_t code, double widthPt, double heightPt);
PpdName MediaPpdName(int32_t code);

}  // namespace ppdgen
