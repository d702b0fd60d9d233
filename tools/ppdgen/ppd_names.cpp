#include "ppd_names.h"

#include <array>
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
// 119.6 x 215.9 mm card size). The keywords are ones the printing system
// turns into standard media-type names where one fits (Plain, Coated,
// Glossy, Matte, Card..., Env..., Transparen...).
constexpr std::array<Named, 9> kMedia = {{
    {1, "Plain", "Plain Paper"},
    {2, "Transparency", "Transparency"},
    {263, "Envelope", "Envelope"},
    {271, "Coated", "Coated Paper"},
    {273, "Heavyweight", "Heavyweight Paper"},
    {276, "Matte", "Matte Paper"},
    {277, "Glossy", "Glossy Photo Paper"},
    {279, "CardPhoto", "Photo Card"},
    {281, "Film", "Glossy Film"},
}};

// A length in 1/100 mm in whole millimetres, rounded up; a length that is
// not positive stays as it is.
int WholeMillimetresUp(int mm100) { return mm100 > 0 ? mm100 / 100 + (mm100 % 100 != 0) : mm100 / 100; }

}  // namespace

PpdPaper PaperForPpd(int32_t code, int width, int height) {
    for (const Named& n : kPapers)
        if (n.code == code) return {{n.keyword, n.text}, width, height};
    // The keyword says the size in whole millimetres after a word
    // ("Size120x216mm"): only letters and digits, and not a size the
    // printing system reads from a size name. The name shown to users
    // gives the paper's own size.
    const int wmm = WholeMillimetresUp(width), hmm = WholeMillimetresUp(height);
    char keyword[64], text[64];
    std::snprintf(keyword, sizeof keyword, "Size%dx%dmm", wmm, hmm);
    std::snprintf(text, sizeof text, "%.1f x %.1f mm", width / 100.0, height / 100.0);
    return {{keyword, text}, wmm * 100, hmm * 100};
}

PpdName MediaPpdName(int32_t code) {
    for (const Named& n : kMedia)
        if (n.code == code) return {n.keyword, n.text};
    return {"Media" + std::to_string(code), "Media " + std::to_string(code)};
}

}  // namespace ppdgen
