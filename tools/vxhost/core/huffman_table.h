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

// One table entry: bits 0-7 the bits it consumes at its level, bits 8-10 its
// kind, bits 11-15 the extra bits that follow (for a subtable, its index
// bits), bits 16-31 its value (a literal, a length or distance base, a
// code-length symbol or a subtable's first index).
enum EntryKind : uint32_t { kLiteral = 0, kLength = 1, kEnd = 2, kSubtable = 3, kInvalid = 4 };

constexpr uint32_t MakeEntry(uint32_t kind, uint32_t bits, uint32_t extra, uint32_t value) {
    return value << 16 | extra << 11 | kind << 8 | bits;
}
constexpr uint32_t EntryBits(uint32_t e) { return e & 0xff; }
constexpr uint32_t EntryKindOf(uint32_t e) { return (e >> 8) & 7; }
constexpr uint32_t EntryExtra(uint32_t e) { return (e >> 11) & 31; }
constexpr uint32_t EntryValue(uint32_t e) { return e >> 16; }

// Which alphabet a table decodes; it decides the entries and which
// incomplete codes are allowed.
enum class Alphabet { kPrecode, kLitLen, kDistance };

inline constexpr int kLitLenTableBits = 11;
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
// leaves unused decode to kInvalid. `table` must hold the alphabet's size.
void BuildTable(std::span<const uint8_t> lengths, Alphabet alphabet, std::span<uint32_t> table, int tableBits);

// The fixed code's tables, built once.
const BlockTables& FixedTables();

}  // namespace vxhost::deflate
