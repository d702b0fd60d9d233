#include "ppd_names.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace ppdgen {

namespace {

struct Named {
    int32_t code;
    const char* keyword;
    const char* text;
};

// The platform's standard paper codes and the PPD's standard size names.
constexpr std::array<Named, 12> kPapers = {{
    {1, "Letter", "US Letter"},
    {3, "Tabloid", "Tabloid"},
    {5, "Legal", "US Legal"},
    {8, "A3", "A3"},
    {9, "A4", "A4"},
    {11, "A5", "A5"},
    {12, "B4", "B4 (JIS)"},
    {13, "B5", "B5 (JIS)"},
    {20, "Env10", "Envelope #10"},
    {27, "EnvDL", "Envelope DL"},
    {66, "A2", "A2"},
    {24, "ARCHC", "Architectural C"},
}};

// The model's media types: the platform's two standard codes and the model
// family's own, named by what the database says of them (media 263 goes with
// the envelope sizes, 273 is the heavy media, 279 goes with the family's
// 119.6 x 215.9 mm card size).
constexpr std::array<Named, 9> kMedia = {{
    {1, "Plain", "Plain Paper"},
    {2, "Transparency", "Transparency"},
    {263, "Envelope", "Envelope"},
    {271, "Coated", "Coated Paper"},
    {273, "Heavyweight", "Heavyweight Paper"},
    {276, "Matte", "Matte Paper"},
    {277, "PhotoGlossy", "Glossy Photo Paper"},
    {279, "PhotoCard", "Photo Card"},
    {281, "GlossyFilm", "Glossy Film"},
}};

}  // namespace

PpdName PaperPpdName(int32_t code, double widthPt, double heightPt) {
    for (const Named& n : kPapers)
        if (n.code == code) return {n.keyword, n.text};
    // A size without a standard name is named by its whole millimetres
    // after a word ("Size120x216mm"): only letters and digits, and not a
    // size the printing system reads from the name, so the self-describing
    // media name it makes from the keyword is valid.
    char keyword[64], text[64];
    const double wmm = widthPt * 25.4 / 72.0, hmm = heightPt * 25.4 / 72.0;
    std::snprintf(keyword, sizeof keyword, "Size%ldx%ldmm", std::lround(wmm), std::lround(hmm));
    std::snprintf(text, sizeof text, "%.1f x %.1f mm", wmm, hmm);
    return {keyword, text};
}

PpdName MediaPpdName(int32_t code) {
    for (const Named& n : kMedia)
        if (n.code == code) return {n.keyword, n.text};
    return {"Media" + std::to_string(code), "Media " + std::to_string(code)};
}

}  // namespace ppdgen
