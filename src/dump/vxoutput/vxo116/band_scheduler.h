// Band scheduling: collects coded lines in band slots, emits complete bands
// with their raster skips and ink selections, and delays the colour planes
// against black by bandSlots - 1 bands.
#ifndef VXO_BAND_SCHEDULER_H
#define VXO_BAND_SCHEDULER_H

#include <cstdint>

#include "output_context.h"

namespace vxo {

// The band work of the output calls. Each answers OUTPUT_OK or a failure
// code; a refused line (OUTPUT_BAD_LINE, OUTPUT_BAND_TOO_LONG, or
// OUTPUT_NO_MEMORY before anything was sent) leaves the session as it was,
// while a failure half-way through sending clears `ready`.
uint32_t ProduceLine(OutputContext& session, RasterLineDescriptor& line);
uint32_t FlushBands(OutputContext& session);
// Refuses with OUTPUT_BAD_LINE, changing nothing, a page length that does
// not reach past the last line stored.
uint32_t FeedForm(OutputContext& session, int32_t pageLines);
// The part of OutputComplete that belongs to the last output call.
void PostProcess(OutputContext& session);

}  // namespace vxo

#endif
