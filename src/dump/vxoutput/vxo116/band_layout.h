// The band layout of a session: how many lines a band holds, the size of the
// band slots and staging buffers, and the most bytes a coded line can take.
// Part of the mode-table code that hosts link, so that a host sizing its
// lines for the library reads the same numbers the library allocates by.
#ifndef VXO_BAND_LAYOUT_H
#define VXO_BAND_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace vxo {

// A band block starts with 1B 28 46 and its 16-bit length.
inline constexpr std::size_t kBandHeaderSize = 5;
// Lines per band in continuous page mode; otherwise 16 at 300 or 600 dpi and
// 1 at any other resolution.
inline constexpr int kContinuousLinesPerBand = 8;
inline constexpr int kFullLinesPerBand = 16;

int LinesPerBand(bool continuous, uint16_t resolution);
// Bytes of each band slot for a ring of 1, 11 or 21 slots.
uint32_t SlotCapacity(int bandSlots);
// Bytes of each plane's staging buffer.
uint32_t StagingCapacity(int bandSlots);

// Most bytes the run-length code of a span of `spanBytes` bytes takes. Each
// literal adds one header byte and a literal is only cut short by a run that
// saves at least that byte, by the end of the span or by reaching 126..128
// bytes; a repeat pair never codes fewer than 2 bytes. (Inline: the coder
// asks for it on every line.)
inline std::size_t PackRunBound(std::size_t spanBytes) { return spanBytes + spanBytes / 64 + 4; }
// Most bytes a coded line takes whose ink starts after `leadBytes` zero bytes
// and spans `spanBytes` bytes, its terminator included.
std::size_t CodedLineBound(std::size_t leadBytes, std::size_t spanBytes);
// Most bytes any coded line of a line of `lineBytes` bytes takes, and most
// bytes a band block of such lines takes, header included.
std::size_t WorstCodedLine(std::size_t lineBytes);
std::size_t WorstBand(int linesPerBand, std::size_t lineBytes);

}  // namespace vxo

#endif
