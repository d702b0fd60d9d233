// The PPD's names for the database's paper and media codes: a keyword (the
// choice name) and a text shown to users. Codes without a standard name get
// the size's standard name in millimetres (papers) or one made from the code.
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
