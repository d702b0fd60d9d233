// Decode tables for the deflate format's canonical Huffman codes, read least
// significant bit first: a main table indexed by the next `bits` bits of the
// stream and, for longer codes, subtables behind it. Building one checks the
// code lengths as zlib does, so that exactly the streams zlib accepts decode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "deflate_format.h"

namespace vxhost::deflate {

// One table entry, in 32 bits:
//   bits 0-5   the bits it consumes at its level: its code, or two codes for
//              a pair, and for a length or distance base its extra bits too
//              (at most 28, so that a shift by the entry itself consumes them);
//   bits 6-7   kSecondLiteral, kMatch (below);
//   bits 8-11  where a length's or distance's extra bits begin (its code's
//              bits; all its bits after a literal), the first code's bits
//              for two literals, a subtable's index bits for a pointer;
//   bits 12-15 kSubtable, kExceptional, kLiteral (below);
//   bits 16-31 its value: a literal; two literals, the first in the low
//              byte; a length's base less 3 in the high byte, after a
//              literal in the low byte or none; a distance base; a
//              code-length symbol; a subtable's first index.
// A literal/length entry is thus a literal, two literals, a literal then a
// match's length, a length, or exceptional: the decoder tells with one test
// whether a match follows, and how many literals come first from the bits.
enum EntryFlag : uint32_t {
    kSecondLiteral = 1u << 6,  // with kLiteral: a second literal follows the first
    kMatch = 1u << 7,          // a match's length ends the entry, alone or after a literal
    kSubtable = 1u << 12,      // with kExceptional: a pointer to a subtable
    kExceptional = 1u << 13,   // the end of the block, a subtable pointer or a code the lengths leave unused
    kLiteral = 1u << 15,       // a literal first (a code-length symbol in a code-length code)
};
inline constexpr uint32_t kEndValue = 0;      // an exceptional entry's value for the end of the block
inline constexpr uint32_t kInvalidValue = 1;  // and for an unused code

constexpr uint32_t MakeEntry(uint32_t flags, uint32_t bits, uint32_t codeBits, uint32_t value) {
    return value << 16 | flags | codeBits << 8 | bits;
}
constexpr uint32_t EntryBits(uint32_t e) { return e & 63; }
constexpr uint32_t EntryCodeBits(uint32_t e) { return (e >> 8) & 15; }
constexpr uint32_t EntryValue(uint32_t e) { return e >> 16; }
// The extra bits of a length or distance from the bits the entry consumed, `saved`.
constexpr uint32_t EntryExtra(uint32_t e, uint64_t saved) {
    return static_cast<uint32_t>((saved & ((uint64_t{1} << EntryBits(e)) - 1)) >> EntryCodeBits(e));
}
// A match's length, alone or after a literal, and a distance.
constexpr uint32_t EntryLength(uint32_t e, uint64_t saved) { return 3 + (EntryValue(e) >> 8) + EntryExtra(e, saved); }
constexpr uint32_t EntryDistance(uint32_t e, uint64_t saved) { return EntryValue(e) + EntryExtra(e, saved); }

// Which alphabet a table decodes; it decides the entries and which
// incomplete codes are allowed.
enum class Alphabet { kPrecode, kLitLen, kDistance };

inline constexpr int kLitLenTableBits = 10;  // and the most the two codes of a pair take
static_assert(kLitLenTableBits <= 15, "a pair's bits must fit an entry's code-bits field");
inline constexpr int kDistanceTableBits = 8;
// Room for the main table and the largest set of subtables any code can need:
// at most one subtable per symbol, each of at most 2^(15 - main bits) entries.
inline constexpr size_t kLitLenTableSize = (size_t{1} << kLitLenTableBits) + kLitLenSymbols * (size_t{1} << (kMaxCodeLength - kLitLenTableBits));
inline constexpr size_t kDistanceTableSize =
    (size_t{1} << kDistanceTableBits) + kDistanceSymbols * (size_t{1} << (kMaxCodeLength - kDistanceTableBits));
inline constexpr size_t kPrecodeTableSize = size_t{1} << kMaxPrecodeLength;

struct BlockTables {
    std::array<uint32_t, kLitLenTableSize> litLen;
    std::array<uint32_t, kDistanceTableSize> distance;
};

// Whether code lengths make a code zlib accepts: not over-subscribed, and
// complete, except that a literal/length or distance code may be one code of
// length 1 and a distance code may be empty. A code-length code must be
// complete (an empty one cannot describe the end-of-block code either).
bool CodeLengthsValid(std::span<const uint8_t> lengths, Alphabet alphabet);

// Builds the table for valid lengths (CodeLengthsValid); the bits a code
// leaves unused decode to an invalid entry. `table` must hold the
// alphabet's size. A literal/length table's main entries hold a literal and
// the symbol after it, a literal or a length without extra bits, wherever
// both codes fit in its bits.
void BuildTable(std::span<const uint8_t> lengths, Alphabet alphabet, std::span<uint32_t> table, int tableBits);

// The fixed code's tables, built once.
const BlockTables& FixedTables();

}  // namespace vxhost::deflate
