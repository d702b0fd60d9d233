// Printer command blocks that the composite command lists are made of.
#pragma once

#include <array>
#include <cstdint>

#include "media_table.h"

namespace prtdep::catalogue {

using Byte = uint8_t;

// ESC ( t parameter blocks.
inline constexpr std::array<Byte, 8> kT1{0x1B, 0x28, 0x74, 0x03, 0x00, 0x01, 0x00, 0x01};
inline constexpr std::array<Byte, 35> kT2{0x1B, 0x28, 0x74, 0x1E, 0x00, 0x80, 0x80, 0x01, 0x02, 0x00, 0x03, 0x02,
                                        0x00, 0x03, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02};
inline constexpr std::array<Byte, 35> kT3{0x1B, 0x28, 0x74, 0x1E, 0x00, 0x80, 0x80, 0x01, 0x04, 0x00, 0x05, 0x04,
                                        0x00, 0x05, 0x04, 0x00, 0x05, 0x01, 0x00, 0x02};
inline constexpr std::array<Byte, 35> kT4{0x1B, 0x28, 0x74, 0x1E, 0x00, 0x80, 0x80, 0x01, 0x04, 0x00, 0x07, 0x04,
                                        0x00, 0x07, 0x04, 0x00, 0x07, 0x01, 0x00, 0x02};
inline constexpr std::array<Byte, 35> kT5{0x1B, 0x28, 0x74, 0x1E, 0x00, 0x80, 0x84, 0x01, 0x02, 0x00, 0x04, 0x02,
                                        0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x03};

// Fixed command blocks of key 20488.
inline constexpr std::array<Byte, 6> kEnterGraphics{0x1B, 0x28, 0x62, 0x01, 0x00, 0x01};   // ESC ( b 01
inline constexpr std::array<Byte, 6> kLeaveGraphics{0x1B, 0x28, 0x62, 0x01, 0x00, 0x00};   // ESC ( b 00
inline constexpr std::array<Byte, 6> kFeedHead{0x1B, 0x28, 0x6C, 0x02, 0x00, 0x34};        // ESC ( l, first six bytes
inline constexpr std::array<Byte, 7> kRemoteOff{0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x0F};  // ESC [ K 00 0F
inline constexpr std::array<Byte, 6> kEndRaster{0x1B, 0x28, 0x71, 0x01, 0x00, 0x00};       // ESC ( q
inline constexpr std::array<Byte, 8> kEjectPage{0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01, 0x0C};  // ESC ( e 00 01, FF
inline constexpr std::array<Byte, 2> kReset{0x1B, 0x40};                                  // ESC @

inline constexpr std::size_t kPrintModeShort = 25;  // ESC ( c, ESC ( d and T1
inline constexpr std::size_t kPrintModeLong = 52;   // ESC ( c, ESC ( d and a 35-byte ESC ( t block

// The print-mode commands of one mode: ESC ( c 03 00 m b q, ESC ( d 04 00 with
// the resolution twice (big-endian), then the ESC ( t block. Only the first
// size() bytes are meaningful (25 with T1, 52 otherwise).
struct PrintModeCommand {
    std::array<Byte, kPrintModeLong> bytes{};
    std::size_t size = 0;
};

constexpr PrintModeCommand MakePrintModeCommand(const MediaRow& media, const PrintModeRow& mode, bool mono,
                                                TBlock block) {
    PrintModeCommand c;
    const Byte head[] = {0x1B, 0x28, 0x63, 0x03, 0x00,
                       static_cast<Byte>(mono && media.monoOwnMode ? 0x31 : 0x30), media.mediaByte,
                       static_cast<Byte>(5 - mode.quality),
                       0x1B, 0x28, 0x64, 0x04, 0x00,
                       static_cast<Byte>(mode.dpi >> 8), static_cast<Byte>(mode.dpi),
                       static_cast<Byte>(mode.dpi >> 8), static_cast<Byte>(mode.dpi)};
    for (Byte b : head) c.bytes[c.size++] = b;
    auto append = [&c](const auto& t) {
        for (Byte b : t) c.bytes[c.size++] = b;
    };
    switch (block) {
        case TBlock::T1: append(kT1); break;
        case TBlock::T2: append(kT2); break;
        case TBlock::T3: append(kT3); break;
        case TBlock::T4: append(kT4); break;
        case TBlock::T5: append(kT5); break;
        case TBlock::None: break;
    }
    return c;
}

}  // namespace prtdep::catalogue
