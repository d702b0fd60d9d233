// Dot-pattern conversion: each 4-bit dot level of a span becomes one of the
// dot patterns its level allows, chosen by a pseudo-random generator whose
// state the caller keeps.
#ifndef VXO_DOT_CONVERSION_H
#define VXO_DOT_CONVERSION_H

#include <cstddef>
#include <cstdint>

#include "scan_level.h"

namespace vxo {

// Advances the generator and answers 0..32767.
uint16_t NextPatternChoice(uint32_t& state);
// Rewrites the span in place with the pattern table of `type` (1..3); any
// other type, or a length of 0 or less, leaves it unchanged.
// Every scan level gives the same bytes and state; the first form runs the
// machine's level.
void ConvertDots(uint8_t* span, std::ptrdiff_t length, int type, uint32_t& state);
void ConvertDots(ScanLevel level, uint8_t* span, std::ptrdiff_t length, int type, uint32_t& state);

}  // namespace vxo

#endif
