// The stored page-format commands (ESC ( p) of the printable standard sizes,
// one per size and page-area mode, as the printer expects them. Lengths are
// in 1/60 inch (page length, printable width) and 1/600 inch (the rest).
// Most records equal what the page-format computation gives for the sheet;
// the normal-area records of Letter, Legal, the two envelopes and size 275
// carry the margins and lengths that the printer's paper path needs there.
#pragma once

#include <array>
#include <cstdint>

namespace prtdep::catalogue {

struct PageFormatRow {
    int32_t code;     // paper size (parameter 28)
    bool full;        // full-length area (parameter 52 = 5)
    uint16_t length60;
    uint16_t width60;
    uint8_t byte12;   // byte at offset 12: 0, or 7 for the letter-width sheets
    int32_t left600;
    int32_t top600;
    int32_t width600;
    int32_t length600;
    int32_t paperWidth600;
    int32_t paperLength600;
};

inline constexpr std::array<PageFormatRow, 16> kPageFormats{{
    // code full   L60  W60  b12   left top  W600  L600  D600  M600
    {11,  true,  497, 334, 0x00, 80,  70,  3336, 4961, 3497, 4961},
    {11,  false, 478, 334, 0x00, 80,  70,  3336, 4772, 3497, 4961},
    {9,   true,  702, 480, 0x00, 80,  70,  4800, 7016, 4961, 7016},
    {9,   false, 683, 480, 0x00, 80,  70,  4800, 6827, 4961, 7016},
    {13,  true,  608, 414, 0x00, 80,  70,  4139, 6071, 4300, 6071},
    {13,  false, 589, 414, 0x00, 80,  70,  4139, 5882, 4300, 6071},
    {1,   true,  660, 480, 0x00, 80,  70,  4800, 6600, 5100, 6600},
    {1,   false, 642, 480, 0x07, 151, 70,  4800, 6412, 5100, 6600},
    {5,   true,  840, 480, 0x00, 80,  70,  4800, 8400, 5100, 8400},
    {5,   false, 822, 480, 0x07, 151, 70,  4800, 8212, 5100, 8400},
    {20,  true,  570, 232, 0x00, 80,  70,  2315, 5700, 2475, 5700},
    {20,  false, 501, 232, 0x00, 80,  70,  2315, 5004, 2475, 5700},
    {27,  true,  520, 244, 0x00, 80,  70,  2438, 5197, 2599, 5197},
    {27,  false, 450, 244, 0x00, 80,  70,  2438, 4500, 2599, 5197},
    {275, true,  510, 267, 0x00, 80,  70,  2665, 5100, 2826, 5100},
    {275, false, 378, 259, 0x00, 120, 660, 2586, 3780, 2826, 5100},
}};

inline constexpr std::size_t kPageFormatSize = 51;

// The 51 bytes of one record: ESC ( p, parameter length 46, then the fields
// big-endian at their fixed offsets.
constexpr std::array<uint8_t, kPageFormatSize> PageFormatBytes(const PageFormatRow& r) {
    std::array<uint8_t, kPageFormatSize> b{};
    auto put16 = [&b](std::size_t at, uint32_t v) {
        b[at] = static_cast<uint8_t>(v >> 8);
        b[at + 1] = static_cast<uint8_t>(v);
    };
    auto put32 = [&b](std::size_t at, int32_t s) {
        const auto v = static_cast<uint32_t>(s);
        b[at] = static_cast<uint8_t>(v >> 24);
        b[at + 1] = static_cast<uint8_t>(v >> 16);
        b[at + 2] = static_cast<uint8_t>(v >> 8);
        b[at + 3] = static_cast<uint8_t>(v);
    };
    b[0] = 0x1B;
    b[1] = 0x28;
    b[2] = 0x70;
    b[3] = 0x2E;
    put16(5, r.length60);
    put16(9, r.width60);
    b[12] = r.byte12;
    put32(15, 600);
    put32(19, r.left600);
    put32(23, r.top600);
    put32(27, r.width600);
    put32(31, r.length600);
    put32(43, r.paperWidth600);
    put32(47, r.paperLength600);
    return b;
}

}  // namespace prtdep::catalogue
