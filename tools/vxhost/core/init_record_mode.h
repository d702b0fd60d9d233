// What outmod's mode table and band layout give the job an output
// initialisation record describes: the selection the table is read by, each
// plane's format, the band slots and the lines per band. The print, the print filter and the stream decoding all read
// the table this way, as outmod itself does.
#pragma once

#include <array>

#include "halftone.h"
#include "mode_table.h"
#include "outmod.h"
#include "separation.h"

namespace vxhost {

vxo::ModeSelection ModeSelectionOf(const OutputInitRecord& init);
// Formats as the table holds them; a depth other than 1, 2 or 4 is not usable.
std::array<PlaneFormat, kPlaneCount> PlaneFormatsOf(const OutputInitRecord& init);
// Band slots and lines per band in normal or continuous page mode.
int BandSlotsOf(const OutputInitRecord& init, bool continuous);
int LinesPerBandOf(const OutputInitRecord& init, bool continuous);

}  // namespace vxhost
