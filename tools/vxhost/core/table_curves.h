// Reads the tone curves out of a halftone table file: the header names the
// directories of the "VXDB" (slot 8) and "VXHT" (slot 20) chunks; the VXDB
// records name the halftone tables in use, and each table's VXHT chunk holds
// one 256-entry curve per curve slot, either back to back (plain layout) or
// through tagged plane blocks. Every read is checked against the file's size.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "halftone.h"

namespace vxhost {

struct HalftoneTable {
    int32_t id = 0;
    std::vector<ToneCurve> slots;  // curve slot i; a slot the chunk does not fill is the identity
};

struct TableCurves {
    std::string ident;                  // identification text
    std::vector<int32_t> order;         // halftone table ids in the order the VXDB records name them
    std::map<int32_t, HalftoneTable> tables;
};

bool ReadTableCurves(const std::vector<uint8_t>& file, TableCurves& out, std::string& error);
bool ReadTableCurvesFile(const std::string& path, TableCurves& out, std::string& error);

// The halftone table a print of this quality level goes through: the host's
// choice per quality, or the first table the file names when it lacks that one.
const HalftoneTable* TableForQuality(const TableCurves& curves, int quality);
// The tone curve of each plane (K, Y, M, C) from a table; identity where it has none.
std::array<ToneCurve, 4> PlaneCurvesOf(const HalftoneTable* table);

// Curve slot that drives a plane: slots 0, 1, 2, 3 are cyan, magenta, yellow
// and black, the order of the adjustment values.
int CurveSlotOfPlane(int plane);

}  // namespace vxhost
