// Settings that the PPD's option code puts into each raster page header's
// user integers (cupsInteger[]), for the filter to read back with the page.
// Media type, resolution, colour model and page size travel in the header's
// own fields (cupsMediaType holds the database's media code).
#pragma once

namespace rastertovx {

inline constexpr int kFieldQuality = 0;     // quality level; 0: the media's default
inline constexpr int kFieldAreaMode = 1;    // the database's page-area mode: 0 normal, 5 full
inline constexpr int kFieldAdjustCyan = 2;  // calibration adjustments, signed: 0, -3, +3
inline constexpr int kFieldAdjustMagenta = 3;
inline constexpr int kFieldAdjustYellow = 4;
inline constexpr int kFieldAdjustBlack = 5;
inline constexpr int kFieldCalibrationOff = 6;  // 1: the table file is used as it is
// The printing system's print quality (3 draft, 4 normal, 5 high; 0 none),
// which the filter maps to one of the media's qualities when the quality
// level (field 0) is left to it.
inline constexpr int kFieldPrintQuality = 7;

// The PPD attribute naming the directory that holds the model's table file.
inline constexpr char kTableDirectoryAttribute[] = "vxTableDirectory";
// The PPD attribute naming the directory for calibrated copies, when the
// printing system's cache directory is not to be used.
inline constexpr char kWorkDirectoryAttribute[] = "vxWorkDirectory";

}  // namespace rastertovx
