// The equal-neighbour marks of a span: mark j says that byte j equals byte
// j + 1. The line coder finds where its runs of three or more start and end
// from 64 marks at a time instead of comparing bytes.
#ifndef VXO_NEIGHBOUR_MARKS_H
#define VXO_NEIGHBOUR_MARKS_H

#include <cstddef>
#include <cstdint>

#include "scan_level.h"

namespace vxo {

// Marks the n - 1 places of the bytes p[0..n) (n >= 1) that equal their next
// byte: bit j % 64 of words[j / 64] for place j. Writes the words holding
// places [0, n - 1), every bit from place n - 1 on as 0, and reads no byte
// past p[n - 1]. A level the machine does not run is lowered to one it does.
void MarkEqualNeighbours(ScanLevel level, const uint8_t* p, std::size_t n, uint64_t* words);

}  // namespace vxo

#endif
