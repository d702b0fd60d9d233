// The raster line coder: the extent of a plane line's ink, and the
// run-length code of that extent with its leading zero bytes.
#ifndef VXO_LINE_CODER_H
#define VXO_LINE_CODER_H

#include <cstddef>
#include <cstdint>

#include "band_layout.h"
#include "command_buffer.h"
#include "outmod.h"
#include "scan_level.h"

namespace vxo {

inline constexpr int16_t kLineBlank = 1;
inline constexpr int16_t kLineData = -2;
inline constexpr uint8_t kLineEnd = 0x80;

struct BandState {
    int32_t firstByte;
    int32_t lastByte;
    int16_t lineInBand;
    int32_t line;
    int64_t band;
    int16_t lineStatus;
};

// Measures the line's non-zero bytes into firstByte, lastByte and lineStatus.
// The candidate bytes never reach outside the line's own bytes, whatever
// left and right say.
void MeasureLine(const PlaneLine& line, int pixelShift, BandState& state);

// Code for n >= 1 zero bytes; answers its byte count.
std::size_t CodeBlankRun(uint8_t* destination, std::size_t n);
// Run-length code of the span (length >= 1); answers its byte count. The
// destination must hold PackRunBound(length) bytes: the coder may write past
// its code inside them.
std::size_t PackRun(uint8_t* destination, const uint8_t* span, std::size_t length);
// The same code made with the scans of `level` (or the machine's highest
// level when that is lower); every level answers the same bytes.
std::size_t PackRun(ScanLevel level, uint8_t* destination, const uint8_t* span, std::size_t length);
// Upper bound of the bytes CodeLine writes for a measured line.
std::size_t CodedLineBound(const BandState& state);
// Appends the coded line (converting the span in place first when
// `conversionType` is not 0) at the link's cursor and adds its byte count to
// the band length. The link must have room for CodedLineBound bytes.
std::size_t CodeLine(const BandState& state, BufferLink& band, uint8_t* lineData, int conversionType,
                     uint32_t& patternSeed);
// Appends n blank lines.
void WriteBlankLines(BufferLink& band, std::size_t n);

}  // namespace vxo

#endif
