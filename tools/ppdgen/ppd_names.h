// The PPD's names for the database's paper and media codes: a keyword (the
// choice name) and a text shown to users. Codes without a standard name get
// a name made from the size (papers) or from the code (media). A paper's
// entry also holds the size the PPD gives it.
#pragma once

#include <cstdint>
#include <string>

namespace ppdgen {

struct PpdName {
    std::string keyword;
    std::string text;
};

// A paper as the PPD describes it: its names and its size in 1/100 mm.
struct PpdPaper {
    PpdName name;
    int width = 0, height = 0;
};

// The PPD's entry for the paper `code` of `width` x `height` (1/100 mm, the
// database's size). A paper with a standard name keeps its size. One
// without is given in whole millimetres, each rounded up (less than a
// millimetre more, so the page still holds the paper and its printable
// area): the printing system names a size that is none of its standard
// sizes after its dimensions ("custom_120x216mm_120x216mm"), and that name
// is a valid media name only when the dimensions hold no fraction. The
// filter takes a page of either size as the paper.
PpdPaper PaperForPpd(int32_t code, int width, int height);
PpdName MediaPpdName(int32_t code);

}  // namespace ppdgen
