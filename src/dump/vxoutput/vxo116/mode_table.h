// The mode table: for every quality row, media column and plane the plane's
// bits per pixel, its dot conversion type and whether the colour delay is
// used. The library ships these bytes as its "VXTABLE" resource; hosts that
// halftone for it link this code too, so both read the table the same way.
#ifndef VXO_MODE_TABLE_H
#define VXO_MODE_TABLE_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace vxo {

// Quality rows of media columns of one entry byte per plane.
inline constexpr int kModeRows = 5;
inline constexpr int kModeColumns = 9;
inline constexpr int kPlanes = 4;
inline constexpr std::size_t kModeTableSize = kModeRows * kModeColumns * kPlanes;
static_assert(kModeTableSize == 180);
// Resource that carries the table.
inline constexpr char16_t kModeTableType[] = u"VXTABLE";
inline constexpr uint32_t kModeTableId = 17160;

using ModeTableBytes = std::span<const uint8_t, kModeTableSize>;

// The table as the library ships it.
ModeTableBytes ShippedModeTable();

// What a lookup needs from the host's OutputInitRecord.
struct ModeSelection {
    uint16_t qualityCode = 0;
    uint16_t mediaCode = 0;
    uint16_t modeFlagA = 0;
    int16_t modeFlagB = 0;
};

// Row from qualityCode (15 -> 1, 10 -> 2, 5 -> 3, 0 -> 4, else 0) and column
// from mediaCode (unlisted codes -> 0).
int ModeRow(uint16_t qualityCode);
int ModeColumn(uint16_t mediaCode);
// The raw entry byte of a plane (0..3) for the selection.
uint8_t ModeEntry(ModeTableBytes table, const ModeSelection& selection, int plane);

// Colour delay (read from plane 0) with its exception rule.
bool DelayFlag(ModeTableBytes table, const ModeSelection& selection);
// Depth code of a plane with its exception rules: 1, 2 or 4 in a valid
// table; any other value is what the table holds and is not usable.
int DepthCode(ModeTableBytes table, const ModeSelection& selection, int plane);
// Dot conversion type of a plane, 0..3, with its exception rules.
int ConversionType(ModeTableBytes table, const ModeSelection& selection, int plane);

// Everything a host needs to prepare one plane.
struct PlaneMode {
    int depth = 1;           // bits per pixel (depth code)
    int conversionType = 0;  // 0 none, 1..3 pattern table
    int maxLevel = 1;        // highest value a host may put in one pixel
};
// Band slots per plane: 21 or 11 with the delay (continuous or not), else 1.
int BandSlots(ModeTableBytes table, const ModeSelection& selection, bool continuous);
PlaneMode PlaneModeOf(ModeTableBytes table, const ModeSelection& selection, int plane);

// Highest dot level per pixel a host may hand over for a plane of this depth
// and conversion type. Without conversion and with type 1 (a nibble is two
// 2-bit pixels; a pixel of 1 may become 3) every value, 2^depth - 1. Type 2
// reads a nibble as a level 0..4 (that many dots of four), type 3 as 0..6 (two
// 2-bit dots summing to it): 4 and 6 for a 4-bit plane. On shallower planes a
// nibble holds several pixels and nibble values beyond those levels become 0.
int MaxDotLevel(int depth, int conversionType);

}  // namespace vxo

#endif
