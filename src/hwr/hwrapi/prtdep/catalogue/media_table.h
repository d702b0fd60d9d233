// The media types this model prints on and the print modes of each.
#pragma once

#include <array>
#include <cstdint>

namespace prtdep::catalogue {

// The ESC ( t parameter blocks a print mode may end with (command_blocks.h).
enum class TBlock : uint8_t { None, T1, T2, T3, T4, T5 };

// Which of the two key-4166 parameter blocks a media type takes.
enum class MediaBlock : uint8_t { First, Second };

// One media type (parameter 5) in list order.
struct MediaRow {
    int32_t code;
    int32_t optionId;         // identifier in the option table (parameter 5)
    uint8_t qualities[3];     // list 4118, ascending; 0 ends a shorter list
    int32_t defaultQuality;   // key 20485
    uint8_t mediaByte;        // ESC ( c media byte
    uint8_t feedByte;         // last byte of ESC ( l in the normal area
    bool plainPaper;          // keys 4106 and 4171 answer 1
    bool heavyMedia;          // key 4136 answers 1
    MediaBlock block;         // key 4166
    bool monoOwnMode;         // monochrome ESC ( c mode byte is 0x31, not 0x30
    uint16_t initMediaCode;   // media code at offset 2 of the output initialisation record
    uint16_t initSlot;        // media slot of part table A (quality and parameter 6 refine media 1)
};

inline constexpr std::array<MediaRow, 9> kMedia{{
    // code opt    qualities  dq  cbyte feed  plain  heavy  4166                 mono31 init slot
    {1,   15101, {2, 4, 5}, 4, 0x00, 0x00, true,  false, MediaBlock::First,  true,  0,  0},
    {271, 15117, {1, 2, 0}, 2, 0x07, 0x07, false, false, MediaBlock::Second, true,  16, 4},
    {281, 15127, {1, 3, 0}, 3, 0x09, 0x0D, false, false, MediaBlock::Second, false, 26, 5},
    {277, 15123, {1, 2, 3}, 3, 0x05, 0x05, false, false, MediaBlock::Second, false, 22, 6},
    {276, 15122, {1, 2, 0}, 2, 0x06, 0x06, false, false, MediaBlock::Second, false, 21, 7},
    {279, 15125, {1, 2, 3}, 3, 0x05, 0x0C, false, false, MediaBlock::Second, false, 24, 8},
    {273, 15119, {3, 0, 0}, 3, 0x03, 0x03, false, true,  MediaBlock::Second, false, 18, 9},
    {2,   15102, {2, 4, 0}, 2, 0x02, 0x02, false, false, MediaBlock::Second, false, 1,  10},
    {263, 15109, {2, 3, 4}, 3, 0x08, 0x08, false, false, MediaBlock::First,  true,  8,  11},
}};

// Media codes the family shares with other models: not listed, but some keys
// answer for them.
inline constexpr std::array<int32_t, 1> kExtraHeavyMedia{258};                    // key 4136 = 1
inline constexpr std::array<int32_t, 4> kExtraFirstBlockMedia{262, 275, 278, 383};  // key 4166 first block

inline constexpr uint8_t kFullAreaFeedByte = 0x0B;  // ESC ( l last byte with parameter 52 = 5

// One print mode: a media type with one of its qualities (parameter 8). It
// exists for parameter 4 = 1, parameter 81 = 0 and either colour mode.
struct PrintModeRow {
    int32_t media;
    int32_t quality;
    int32_t dpi;               // key 4104, both directions
    int32_t modeInfo[4];       // key 4117
    bool modeInfoWide;         // key 4117 stored as 32-bit values
    uint8_t dotInfo[2];        // key 4152
    int32_t qualityAttr1;      // key 20486
    int32_t qualityAttr2;      // key 20487
    TBlock colourBlock;        // ESC ( t block for colour (parameter 9 = 0)
    TBlock monoBlock;          // ESC ( t block for monochrome (parameter 9 = 1)
    TBlock secondFeedBlock;    // block for parameter 6 = 2, None: no such mode
};

inline constexpr std::array<PrintModeRow, 21> kPrintModes{{
    // media q  dpi  4117                 wide   4152       attr1 attr2 colour      mono        p6=2
    {1,   2, 600, {0, 2, 0, 0},        false, {33, 161}, 1, -4, TBlock::T5, TBlock::T5, TBlock::None},
    {1,   4, 600, {4, 4, 2, 33685504}, true,  {33, 177}, 2, -3, TBlock::T2, TBlock::T2, TBlock::T1},
    {1,   5, 300, {5, 5, 0, 0},        false, {33, 177}, 3, -2, TBlock::T1, TBlock::T1, TBlock::T1},
    {271, 1, 600, {0, 1, 0, 0},        false, {33, 161}, 1, -4, TBlock::T3, TBlock::T5, TBlock::None},
    {271, 2, 600, {0, 2, 0, 0},        false, {33, 161}, 2, -3, TBlock::T3, TBlock::T5, TBlock::None},
    {281, 1, 600, {0, 1, 0, 0},        false, {33, 161}, 1, -4, TBlock::T3, TBlock::T3, TBlock::None},
    {281, 3, 600, {0, 3, 0, 0},        false, {33, 161}, 2, -3, TBlock::T3, TBlock::T3, TBlock::None},
    {277, 1, 600, {0, 1, 0, 0},        false, {33, 161}, 0, -4, TBlock::T4, TBlock::T4, TBlock::None},
    {277, 2, 600, {0, 2, 0, 0},        false, {33, 161}, 1, -4, TBlock::T3, TBlock::T3, TBlock::None},
    {277, 3, 600, {0, 3, 0, 0},        false, {33, 161}, 2, -3, TBlock::T3, TBlock::T3, TBlock::None},
    {276, 1, 600, {0, 1, 0, 0},        false, {33, 161}, 1, -4, TBlock::T3, TBlock::T3, TBlock::None},
    {276, 2, 600, {0, 2, 0, 0},        false, {33, 161}, 2, -3, TBlock::T3, TBlock::T3, TBlock::None},
    {279, 1, 600, {0, 1, 0, 0},        false, {33, 161}, 0, -4, TBlock::T4, TBlock::T4, TBlock::None},
    {279, 2, 600, {0, 2, 0, 0},        false, {33, 161}, 1, -4, TBlock::T3, TBlock::T3, TBlock::None},
    {279, 3, 600, {0, 3, 0, 0},        false, {33, 161}, 2, -3, TBlock::T3, TBlock::T3, TBlock::None},
    {273, 3, 600, {0, 3, 0, 0},        false, {33, 161}, 1, -4, TBlock::T3, TBlock::T3, TBlock::None},
    {2,   2, 600, {0, 2, 0, 0},        false, {33, 161}, 1, -4, TBlock::T5, TBlock::T5, TBlock::None},
    {2,   4, 600, {0, 4, 0, 0},        false, {33, 161}, 2, -3, TBlock::T2, TBlock::T2, TBlock::None},
    {263, 2, 600, {0, 2, 0, 0},        false, {33, 161}, 1, -4, TBlock::T5, TBlock::T5, TBlock::None},
    {263, 3, 600, {0, 3, 0, 0},        false, {33, 161}, 2, -3, TBlock::T2, TBlock::T5, TBlock::None},
    {263, 4, 600, {0, 4, 0, 0},        false, {33, 161}, 0, -3, TBlock::T2, TBlock::T2, TBlock::None},
}};

// The feed settings (parameter 6) a print mode accepts, in list-4116 order.
inline constexpr std::array<int32_t, 2> kFeedSettings{3, 1};
inline constexpr std::array<int32_t, 3> kFeedSettingsWithSecond{3, 2, 1};
inline constexpr std::array<int32_t, 2> kFeedDefault{3, 1};  // key 20493

}  // namespace prtdep::catalogue
