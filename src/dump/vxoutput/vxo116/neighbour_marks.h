// The equal-neighbour marks of a span: mark j says that byte j equals byte
// j + 1. The line coder reads its runs, and the places where three equal
// bytes start, from 64 marks at a time instead of comparing bytes.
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

// The marks of a whole span, made 8192 places at a time as the coder reaches
// them, so that a span of any length needs no more room than that. Each new
// batch also covers the 2048 places before the one asked for, where the
// coder still looks back.
class NeighbourMarks {
public:
    NeighbourMarks(ScanLevel level, const uint8_t* span, std::size_t length)
        : level_(level), span_(span), length_(length) {}

    // The 64 marks from place i on (bit k for place i + k), i < length;
    // places from length - 1 on are unmarked. After a call for place p,
    // calls may go back to p - 2048.
    [[gnu::always_inline]] uint64_t At(std::size_t i) {
        if (i + 64 > end_) MarkFrom(i);
        const std::size_t k = i - base_;
        const std::size_t q = k >> 6, s = k & 63;
        return (words_[q] >> s) | ((words_[q + 1] << 1) << (63 - s));
    }

private:
    static constexpr std::size_t kPlaces = 8192;
    static constexpr std::size_t kBack = 2048;
    void MarkFrom(std::size_t from);

    ScanLevel level_;
    const uint8_t* span_;
    std::size_t length_;
    std::size_t base_ = 0;  // place of bit 0 of words_[0]
    std::size_t end_ = 0;   // At(i) is right for i + 64 <= end_
    uint64_t words_[kPlaces / 64 + 2];
};

}  // namespace vxo

#endif
