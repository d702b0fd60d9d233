#include "huffman_table.h"

#include <algorithm>
#include <mutex>

namespace vxhost::deflate {

namespace {

constexpr uint32_t kInvalidEntry = MakeEntry(kExceptional, 0, 0, kInvalidValue);

// The entry of `symbol` with a code of `bits` bits at its level.
uint32_t SymbolEntry(Alphabet alphabet, unsigned symbol, uint32_t bits) {
    switch (alphabet) {
    case Alphabet::kPrecode:
        return MakeEntry(kLiteral, bits, bits, symbol);
    case Alphabet::kLitLen:
        if (symbol < 256) return MakeEntry(kLiteral, bits, bits, symbol);
        if (symbol == kEndOfBlock) return MakeEntry(kExceptional, bits, bits, kEndValue);
        if (symbol < kMaxDynamicLitLen)
            return MakeEntry(kMatch, bits + kLengthExtra[symbol - 257], bits, (kLengthBase[symbol - 257] - 3u) << 8);
        return MakeEntry(kExceptional, bits, bits, kInvalidValue);
    case Alphabet::kDistance:
        if (symbol < kMaxDynamicDistance)
            return MakeEntry(0, bits + kDistanceExtra[symbol], bits, kDistanceBase[symbol]);
        return MakeEntry(kExceptional, bits, bits, kInvalidValue);
    }
    return kInvalidEntry;
}

// Joins, in a main table whose codes are all in place, each literal with
// the symbol that follows it, a literal or a length without extra bits,
// wherever both codes fit in the index. From the last index down: the entry
// for the bits after index i's first code lies at a lower index, still a
// single symbol's.
void PairLiterals(std::span<uint32_t> table, uint32_t rootBits) {
    for (uint32_t i = uint32_t{1} << rootBits; i-- > 0;) {
        const uint32_t first = table[i];
        if ((first & kLiteral) == 0) continue;
        const uint32_t firstBits = EntryBits(first);
        const uint32_t second = table[i >> firstBits];
        const uint32_t bits = firstBits + EntryBits(second);
        if (bits > rootBits) continue;
        if (second & kLiteral) {
            table[i] = MakeEntry(kLiteral | kSecondLiteral, bits, firstBits, EntryValue(first) | EntryValue(second) << 8);
        } else if ((second & (kMatch | kExceptional)) == kMatch && EntryBits(second) == EntryCodeBits(second)) {
            // No extra bits after the length: they begin past the entry.
            table[i] = MakeEntry(kLiteral | kMatch, bits, bits, EntryValue(first) | EntryValue(second));
        }
    }
}

// Each byte with its bits in the reverse order.
constexpr std::array<uint8_t, 256> kReversedBytes = [] {
    std::array<uint8_t, 256> r{};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned i = 0; i < 8; ++i) r[v] |= static_cast<uint8_t>(((v >> i) & 1) << (7 - i));
    return r;
}();

// The `length` (at most 15) low bits of `code` in the reverse order.
uint32_t Reverse(uint32_t code, int length) {
    const uint32_t r = static_cast<uint32_t>(kReversedBytes[code & 0xff]) << 8 | kReversedBytes[(code >> 8) & 0xff];
    return r >> (16 - length);
}

}  // namespace

bool CodeLengthsValid(std::span<const uint8_t> lengths, Alphabet alphabet) {
    std::array<int, kMaxCodeLength + 1> count{};
    size_t maxLength = 0;
    for (uint8_t l : lengths) {
        // Each length is used as an index here, so none may exceed kMaxCodeLength.
        ++count[l];
        maxLength = std::max<size_t>(maxLength, l);
    }
    if (maxLength == 0) return alphabet == Alphabet::kDistance;
    int left = 1;
    for (size_t len = 1; len <= kMaxCodeLength; ++len) {
        // Counts the codes still free at this length. Lengths 1, 2, 2 leave 1 and then 0, a
        // complete code; 1, 1, 2 leave 0 and then -1.
        left = (left << 1) - count[len];
        if (left < 0) return false;  // over-subscribed
    }
    // Two codes of length 1 would have left nothing over, so a remainder with longest length 1
    // means a single code.
    if (left > 0) return alphabet != Alphabet::kPrecode && maxLength == 1;  // incomplete: only one code of length 1
    return true;
}

void BuildTable(std::span<const uint8_t> lengths, Alphabet alphabet, std::span<uint32_t> table, int tableBits) {
    const uint32_t rootBits = static_cast<uint32_t>(tableBits);
    const uint32_t mainSize = uint32_t{1} << rootBits;

    // The symbols with a code, with their canonical codes (most significant
    // bit first), in canonical order: by length, then by symbol.
    struct Code {
        uint16_t symbol;
        uint8_t length;
        uint32_t code;
    };
    std::array<size_t, kMaxCodeLength + 2> start{};
    for (uint8_t l : lengths)
        if (l != 0) ++start[l + 1u];
    for (size_t len = 1; len <= kMaxCodeLength; ++len) start[len + 1] += start[len];
    const size_t total = start[kMaxCodeLength + 1];
    std::array<Code, kLitLenSymbols> codes{};
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[start[lengths[s]]++] = {static_cast<uint16_t>(s), lengths[s], 0};
    uint32_t code = 0;
    uint32_t previous = 0;
    for (size_t i = 0; i < total; ++i) {
        code <<= codes[i].length - previous;
        previous = codes[i].length;
        codes[i].code = code++;
    }

    // The main table's codes a length at a time: each in its place in the
    // first 2^length entries, which are then copied once over the next as
    // many, so that every entry a code's bits index holds it. Entries no
    // code reaches (an incomplete code) stay invalid.
    table[0] = table[1] = kInvalidEntry;
    size_t i = 0;
    for (uint32_t len = 1, size = 2; len <= rootBits; ++len, size *= 2) {
        if (len > 1) std::copy(table.begin(), table.begin() + size / 2, table.begin() + size / 2);
        for (; i < total && codes[i].length == len; ++i)
            table[Reverse(codes[i].code, static_cast<int>(len))] = SymbolEntry(alphabet, codes[i].symbol, len);
    }

    // Longer codes in subtables behind their first `rootBits` bits.
    uint32_t nextSubtable = mainSize;
    uint32_t currentPrefix = ~0u, subtableStart = 0, subtableBits = 0;
    for (; i < total; ++i) {
        const uint32_t len = codes[i].length;
        const uint32_t rev = Reverse(codes[i].code, static_cast<int>(len));
        const uint32_t prefix = rev & (mainSize - 1);
        if (prefix != currentPrefix) {
            // A new subtable, as wide as the longest code sharing this prefix:
            // those codes are consecutive and the last of them is the longest.
            currentPrefix = prefix;
            uint32_t longest = len;
            for (size_t k = i + 1; k < total; ++k) {
                if ((codes[k].code >> (codes[k].length - rootBits)) != (codes[i].code >> (len - rootBits))) break;
                longest = codes[k].length;
            }
            subtableBits = longest - rootBits;
            subtableStart = nextSubtable;
            nextSubtable += uint32_t{1} << subtableBits;
            std::fill(table.begin() + subtableStart, table.begin() + nextSubtable, kInvalidEntry);
            table[prefix] = MakeEntry(kExceptional | kSubtable, rootBits, subtableBits, subtableStart);
        }
        const uint32_t subLen = len - rootBits;
        const uint32_t e = SymbolEntry(alphabet, codes[i].symbol, subLen);
        for (uint32_t j = rev >> rootBits; j < (uint32_t{1} << subtableBits); j += uint32_t{1} << subLen)
            table[subtableStart + j] = e;
    }
    if (alphabet == Alphabet::kLitLen) PairLiterals(table, rootBits);
}

const BlockTables& FixedTables() {
    // The static local is initialised once, even when several threads make the first call
    // together.
    static const BlockTables tables = [] {
        BlockTables t{};
        std::array<uint8_t, kLitLenSymbols> litLen{};
        // Symbols from 280 up must be counted, because the 9-bit codes are numbered after the last
        // 8-bit one and would otherwise shift.
        for (size_t s = 0; s < litLen.size(); ++s) litLen[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        BuildTable(litLen, Alphabet::kLitLen, t.litLen, kLitLenTableBits);
        std::array<uint8_t, kDistanceSymbols> distance{};
        distance.fill(5);
        BuildTable(distance, Alphabet::kDistance, t.distance, kDistanceTableBits);
        return t;
    }();
    return tables;
}

}  // namespace vxhost::deflate
