// The paper sizes this model knows, with their printable areas and identifiers.
// Sizes and areas are hundredths of a millimetre; page lengths are 1/60 inch.
#pragma once

#include <array>
#include <cstdint>

namespace prtdep::catalogue {

inline constexpr int32_t kCustomPaper = 256;  // the custom size: parameters 29 and 30 give it

// One paper size: its code (parameter 28), its sheet size (key 4099), its
// identifiers (option table and key 20494) and whether it can be printed.
struct PaperRow {
    int32_t code;
    const char* name;
    int32_t width;
    int32_t height;
    bool printable;
    int32_t optionId;  // identifier of the code in the option table (parameter 28)
    int32_t paperId;   // key 20494
};

// In list order: the printable sizes of list 4112 (custom last), then the others.
inline constexpr std::array<PaperRow, 19> kPapers{{
    // code  name             width  height  printable  optionId  paperId
    {11,  "A5",              14800, 21000, true,  15762, 15712},
    {9,   "A4",              21000, 29700, true,  15760, 15710},
    {13,  "B5 (JIS)",        18200, 25700, true,  15767, 15717},
    {1,   "Letter",          21590, 27940, true,  15751, 15701},
    {5,   "Legal",           21590, 35560, true,  15755, 15705},
    {20,  "Envelope #10",    10477, 24130, true,  15780, 15747},
    {27,  "Envelope DL",     11000, 22000, true,  15781, 15748},
    {275, "family 275",      11960, 21590, true,  15792, 15742},
    {8,   "A3",              29700, 42000, false, 15758, 15708},
    {66,  "A2",              42000, 59400, false, 15757, 15707},
    {12,  "B4 (JIS)",        25700, 36400, false, 15765, 15715},
    {257, "family 257",      36400, 51500, false, 15764, 15714},
    {3,   "Tabloid",         27940, 43180, false, 15769, 15719},
    {24,  "C sheet",         43180, 55880, false, 15793, 15743},
    {262, "family 262",      34290, 43180, false, 15782, 15732},
    {272, "family 272",      22860, 33782, false, 15789, 15739},
    {273, "family 273",      22270, 35560, false, 15790, 15740},
    {274, "family 274",      32900, 48300, false, 15791, 15741},
    {256, "custom",          0,     0,     true,  15744, 15744},
}};

// Printable area of a printable standard size in the full-length area
// (parameter 52 = 5) and in the normal area (any other value).
struct AreaRow {
    int32_t code;
    int32_t fullWidth, fullLength;      // key 4097, full area
    int32_t normalWidth, normalLength;  // key 4097, normal area
    int32_t fullTop, fullLeft;          // key 4098, full area
    int32_t normalTop, normalLeft;      // key 4098, normal area
    int32_t fullPageLength60;           // key 4147, full area only
};

inline constexpr std::array<AreaRow, 8> kAreas{{
    // code  full w, l        normal w, l      full t, l  normal t, l  4147
    {11,  14120, 21000,  14120, 20200,  0, 340,  300, 340,   497},
    {9,   20320, 29700,  20320, 28900,  0, 340,  300, 340,   702},
    {13,  17520, 25700,  17520, 24900,  0, 340,  300, 340,   608},
    {1,   20320, 27940,  20320, 27140,  0, 340,  300, 640,   660},
    {5,   20320, 35560,  20320, 34760,  0, 340,  300, 640,   840},
    {20,  9797,  24130,  9797,  21180,  0, 340,  300, 340,   570},
    {27,  10320, 22000,  10320, 19050,  0, 340,  300, 340,   520},
    {275, 11280, 21590,  10944, 16002,  0, 340,  2794, 508,  510},
}};

inline constexpr int32_t kFullAreaMode = 5;  // parameter 52 value of the full-length area

}  // namespace prtdep::catalogue
