// The mode table's bytes and the lookups that read them.
#include "mode_table.h"

#include <array>

namespace vxo {
namespace {

// Five quality rows of nine media columns, four planes (K, Y, M, C) each.
// Bits 0-3: depth code; bit 4, 5, 6: conversion type 1, 2, 3; bit 7 (plane 0
// only): colour delay.
// clang-format off
constexpr std::array<uint8_t, kModeTableSize> kShippedTable = {
    // row 0
    0x01,0x01,0x01,0x01, 0x01,0x01,0x01,0x01, 0x01,0x01,0x01,0x01,
    0x01,0x01,0x01,0x01, 0x01,0x01,0x01,0x01,
    0x01,0x01,0x01,0x01, 0x01,0x01,0x01,0x01, 0x01,0x01,0x01,0x01, 0x01,0x01,0x01,0x01,
    // row 1
    0x01,0x01,0x02,0x02, 0x01,0x01,0x02,0x02, 0x01,0x01,0x02,0x02,
    0x01,0x02,0x02,0x02, 0x01,0x02,0x02,0x02,
    0x01,0x02,0x02,0x02, 0x01,0x02,0x02,0x02, 0x01,0x02,0x02,0x02, 0x01,0x02,0x02,0x02,
    // row 2
    0x01,0x01,0x02,0x02, 0x01,0x01,0x02,0x02, 0x01,0x01,0x02,0x02,
    0x01,0x24,0x24,0x24, 0x01,0x24,0x24,0x24,
    0x01,0x24,0x24,0x24, 0x01,0x24,0x24,0x24, 0x01,0x24,0x24,0x24, 0x01,0x24,0x24,0x24,
    // row 3
    0x92,0x82,0x82,0x82, 0x92,0x82,0x82,0x82, 0x92,0x82,0x82,0x82,
    0x01,0x24,0x24,0x24, 0x01,0x24,0x24,0x24,
    0x01,0x24,0x24,0x24, 0x01,0x24,0x24,0x24, 0x01,0x24,0x24,0x24, 0x01,0x24,0x24,0x24,
    // row 4
    0x92,0x82,0x82,0x82, 0x92,0x82,0x82,0x82, 0x92,0x82,0x82,0x82,
    0x01,0x44,0x44,0x44, 0x01,0x44,0x44,0x44,
    0x01,0x24,0x24,0x24, 0x01,0x24,0x24,0x24, 0x01,0x24,0x24,0x24, 0x01,0x24,0x24,0x24,
};
// clang-format on

struct MediaColumn {
    // One row of the media lookup; several codes may share a column.
    uint16_t mediaCode;
    int column;
};
// The codes are distinct, so the order of the rows has no effect on the answer. A code that is
// missing here, 0 for instance, ends in column 0, while 15, 22 and 24 all answer column 4.
constexpr std::array<MediaColumn, 11> kMediaColumns = {{
    {7, 1}, {8, 1}, {1, 2}, {18, 3}, {15, 4}, {22, 4}, {24, 4}, {21, 5}, {16, 6}, {26, 7}, {27, 8},
}};

// Monochrome exception: row 2 with column 1, 6 or 8, or rows 3-4 with column
// 6 or 8 print black at 2 bits with conversion type 1 and colour at 2 bits
// without conversion.
bool MonochromeTwoBit(int row, int column, const ModeSelection& s) {
    // The exceptions belong to modeFlagB equal to 1 alone; with another value the table entry
    // stands. Quality 10 with media 7 gives row 2, column 1, and so qualifies.
    if (s.modeFlagB != 1) return false;
    if (row == 2) return column == 1 || column == 6 || column == 8;
    if (row == 3 || row == 4) return column == 6 || column == 8;
    return false;
}

// Quality 10 with an unlisted medium. The table bytes there are 01 01 02 02, so without this
// exception planes 2 and 3 would come out at 2 bits instead of 1.
bool MonochromeOneBit(int row, int column, const ModeSelection& s) {
    return s.modeFlagB == 1 && row == 2 && column == 0;
}

}  // namespace

// The span points at a constant with static lifetime, so callers may keep it.
ModeTableBytes ShippedModeTable() { return ModeTableBytes(kShippedTable); }

int ModeRow(uint16_t qualityCode) {
    switch (qualityCode) {
        case 15: return 1;
        case 10: return 2;
        case 5: return 3;
        case 0: return 4;
        default: return 0;
    }
}

int ModeColumn(uint16_t mediaCode) {
    for (const auto& entry : kMediaColumns)
        if (entry.mediaCode == mediaCode) return entry.column;
    return 0;
}

uint8_t ModeEntry(ModeTableBytes table, const ModeSelection& selection, int plane) {
    // The mask folds any plane number into 0..3. With column at most 8 and row at most 4 the index
    // is at most 3 + 32 + 144 = 179, the last byte of the table.
    const int p = plane & (kPlanes - 1);
    // Planes vary fastest, then columns, then rows. Quality 5 with media 0 and plane 0 is row 3,
    // column 0: 0 + 0 + 36 * 3 = 108, which holds 0x92 in the shipped table.
    const auto index = static_cast<std::size_t>(p + kPlanes * ModeColumn(selection.mediaCode) +
                                                kPlanes * kModeColumns * ModeRow(selection.qualityCode));
    return table[index];
}

bool DelayFlag(ModeTableBytes table, const ModeSelection& selection) {
    // With modeFlagB at 1 only media code 1 may still use the delay. BandSlots depends on this
    // answer, so a change here also changes how many blocks a session allocates.
    if (selection.modeFlagB == 1 && selection.mediaCode != 1) return false;
    return (ModeEntry(table, selection, 0) & 0x80) != 0;
}

int DepthCode(ModeTableBytes table, const ModeSelection& selection, int plane) {
    const int row = ModeRow(selection.qualityCode);
    const int column = ModeColumn(selection.mediaCode);
    // Must precede the table read: in row 1, columns 0 to 2 hold 2 bits for planes 2 and 3, and
    // modeFlagA at 0 lowers them to 1. Those entries carry no conversion bits, so ConversionType
    // needs no matching case.
    if (row == 1 && column <= 2 && selection.modeFlagA == 0) return 1;
    if (MonochromeOneBit(row, column, selection)) return 1;
    if (MonochromeTwoBit(row, column, selection)) return 2;
    // The low four bits go out unchecked; FullInitialisation refuses values other than 1, 2 and 4.
    return ModeEntry(table, selection, plane) & 0x0F;
}

int ConversionType(ModeTableBytes table, const ModeSelection& selection, int plane) {
    const int row = ModeRow(selection.qualityCode);
    const int column = ModeColumn(selection.mediaCode);
    // The same two exceptions as in DepthCode, in the same order. If only one of the functions
    // applied them, a plane could get a 2-bit depth with the conversion type of a 4-bit entry.
    if (MonochromeOneBit(row, column, selection)) return 0;
    if (MonochromeTwoBit(row, column, selection)) return plane == 0 ? 1 : 0;
    const uint8_t entry = ModeEntry(table, selection, plane);
    // The lowest set bit wins if an entry carries several. 0x92 gives type 1, 0x24 type 2 and 0x44
    // type 3.
    if ((entry & 0x10) != 0) return 1;
    if ((entry & 0x20) != 0) return 2;
    if ((entry & 0x40) != 0) return 3;
    return 0;
}

int BandSlots(ModeTableBytes table, const ModeSelection& selection, bool continuous) {
    // Plane 0 decides for the whole session, so all four planes get equally many slots.
    if (!DelayFlag(table, selection)) return 1;
    return continuous ? 21 : 11;
}

int MaxDotLevel(int depth, int conversionType) {
    if (depth != 1 && depth != 2 && depth != 4) return 0;
    // Depth 4 gives 15, which type 2 cuts to 4 and type 3 to 6. Depth 2 gives 3, already below
    // both limits, so it stays 3.
    const int full = (1 << depth) - 1;
    switch (conversionType) {
        case 2: return full < 4 ? full : 4;
        case 3: return full < 6 ? full : 6;
        default: return full;
    }
}

PlaneMode PlaneModeOf(ModeTableBytes table, const ModeSelection& selection, int plane) {
    PlaneMode mode;
    mode.depth = DepthCode(table, selection, plane);
    mode.conversionType = ConversionType(table, selection, plane);
    // Derived from the two values above, after their exceptions, so the three always agree.
    // Quality 0 with media 18 and plane 1 reads 0x44: depth 4, type 3, highest level 6.
    mode.maxLevel = MaxDotLevel(mode.depth, mode.conversionType);
    return mode;
}

}  // namespace vxo
