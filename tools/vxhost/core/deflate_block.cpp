/*
 * Turns one deflate block at a time into symbols in a sink. DecodeBlock reads the three header
 * bits and hands over to DecodeStored, or to DecodeCodes with either the fixed tables or tables
 * built from the lengths ReadDynamicLengths has checked. The reader and the sink's position carry
 * over between blocks, so a caller repeats the call with the same two while the status is kNext.
 * Because the reader supplies zero bits past the end of the data, overrun is tested before a block
 * counts as decoded.
 */
#include "deflate_block.h"

#include <cstring>

namespace vxhost::deflate {

namespace {

// Mask(0) is 0, so an entry without extra bits adds nothing to its value. bits must stay below 64
// for the shift to be defined.
constexpr uint64_t Mask(unsigned bits) { return (uint64_t{1} << bits) - 1; }

// Every symbol, with its extra bits and a match's distance, fits in the 56
// bits a refill leaves: 15 + 5 + 15 + 13.
constexpr unsigned kSymbolBits = 48;
constexpr unsigned kCodeBits = 15;  // the longest code

// Decodes symbols up to the end-of-block code, working on local copies of the reader's state and
// the sink's fields. Every exit from the loop passes the write-back at the bottom, errors
// included. Bits of a symbol that failed may already be dropped, so a failed block cannot be
// resumed from there.
template <class Sink>
BlockStatus DecodeCodes(BitReader& reader, Sink& sink, const uint32_t* litLen, const uint32_t* distance) {
    using Symbol = typename Sink::Symbol;
    constexpr size_t kSlack = kCopySlack<Symbol>;
    BitState bits = reader.State();
    const uint8_t* const end = reader.End();
    Symbol* out = sink.base;
    size_t pos = sink.pos, limit = sink.limit;
    BlockStatus status = BlockStatus::kNext;
    for (;;) {
        // A literal/length code needs at most 15 bits; its extra bits and the
        // distance, checked for below, at most 33 more.
        if (bits.count < kCodeBits && !bits.Refill(end)) {
            status = BlockStatus::kTruncated;
            break;
        }
        uint64_t buffer = bits.buffer;
        uint32_t e = litLen[buffer & Mask(kLitLenTableBits)];
        // A code longer than the root index takes a second lookup: the root bits are dropped
        // first, and the subtable entry's EntryBits then counts only the rest of the code.
        if (EntryKindOf(e) == kSubtable) {
            bits.Drop(kLitLenTableBits);
            buffer = bits.buffer;
            e = litLen[EntryValue(e) + (buffer & Mask(EntryExtra(e)))];
        }
        const uint32_t kind = EntryKindOf(e);
        if (kind == kLiteral) {
            bits.Drop(EntryBits(e));
            if (pos >= limit) [[unlikely]] {
                // Grow works from the sink's own fields, so pos is stored first; base and limit
                // are read again afterwards because both may have changed.
                sink.pos = pos;
                if (!sink.Grow(1)) {
                    status = BlockStatus::kOutputFull;
                    break;
                }
                out = sink.base;
                limit = sink.limit;
            }
            out[pos++] = static_cast<Symbol>(EntryValue(e));
            continue;
        }
        if (kind == kEnd) {
            bits.Drop(EntryBits(e));
            break;
        }
        if (kind != kLength) {
            status = BlockStatus::kDamaged;
            break;
        }
        // The entry e was looked up before this refill and stays valid, since new bits go in above
        // the old ones; only the local buffer must be reloaded.
        if (bits.count < kSymbolBits) {
            // Not past the stream's end: a refill keeps the bits already read.
            if (!bits.Refill(end)) {
                status = BlockStatus::kTruncated;
                break;
            }
            buffer = bits.buffer;
        }
        // The length's extra bits follow its code: both taken at once.
        const size_t length = EntryValue(e) + ((buffer >> EntryBits(e)) & Mask(EntryExtra(e)));
        bits.Drop(EntryBits(e) + EntryExtra(e));
        buffer = bits.buffer;
        uint32_t d = distance[buffer & Mask(kDistanceTableBits)];
        if (EntryKindOf(d) == kSubtable) {
            bits.Drop(kDistanceTableBits);
            buffer = bits.buffer;
            d = distance[EntryValue(d) + (buffer & Mask(EntryExtra(d)))];
        }
        if (EntryKindOf(d) != kLength) {
            status = BlockStatus::kDamaged;
            break;
        }
        // The extra bits sit just above the code. An entry of value 5 with one extra bit gives
        // distance 5 or 6.
        const size_t dist = EntryValue(d) + ((buffer >> EntryBits(d)) & Mask(EntryExtra(d)));
        bits.Drop(EntryBits(d) + EntryExtra(d));
        // A distance equal to pos is allowed and reaches the very first symbol of the output.
        if (dist > pos) {  // before the start of the output
            status = BlockStatus::kDamaged;
            break;
        }
        // The slack is asked for along with the length because the wide moves below write past the
        // copy's end. If the sink cannot grow, a match that still fits exactly is copied without
        // them.
        if (limit - pos < length + kSlack) [[unlikely]] {
            sink.pos = pos;
            if (sink.Grow(length + kSlack)) {
                out = sink.base;
                limit = sink.limit;
            } else {
                if (limit - pos < length) {
                    status = BlockStatus::kOutputFull;
                    break;
                }
                // The end of a buffer without room to spare: one at a time.
                for (size_t i = 0; i < length; ++i) out[pos + i] = out[pos + i - dist];
                pos += length;
                continue;
            }
        }
        Symbol* dst = out + pos;
        const Symbol* src = dst - dist;
        pos += length;
        constexpr size_t kWide = 16 / sizeof(Symbol);
        constexpr size_t kNarrow = 8 / sizeof(Symbol);
        // Distances count symbols, hence the division by the symbol size. At this distance a
        // 16-byte source chunk never overlaps its target, as memcpy requires. With one-byte
        // symbols, length 20 takes two moves and writes 32 bytes, 12 of them beyond the copy,
        // where later symbols overwrite them.
        if (dist >= kWide) {
            // Whole 16-byte moves may run past the copy's end into the slack.
            for (size_t i = 0; i < length; i += kWide) std::memcpy(dst + i, src + i, 16);
        } else if (dist >= kNarrow) {
            for (size_t i = 0; i < length; i += kNarrow) std::memcpy(dst + i, src + i, 8);
        } else if (dist == 1) {
            const Symbol v = *src;
            for (size_t i = 0; i < length; ++i) dst[i] = v;
        } else {
            // The source overlaps the target, so the order matters: each symbol must be written
            // before it is read again. Distance 3 and length 7 after "abc" append "abcabca".
            for (size_t i = 0; i < length; ++i) dst[i] = src[i];
        }
    }
    reader.State() = bits;
    sink.pos = pos;
    return status;
}

// Copies a stored block straight from the data, bypassing the bit buffer.
template <class Sink>
BlockStatus DecodeStored(BitReader& bits, Sink& sink) {
    if (bits.Overrun()) return BlockStatus::kTruncated;
    // Rounds up to the next byte boundary, skipping the rest of the header's byte: offset 3 gives
    // byte 1, and offset 8 gives byte 1 too.
    const uint64_t at = (bits.Offset() + 7) / 8;
    const uint8_t* data = bits.Begin();
    const size_t size = bits.Size();
    if (at > size || size - at < 4) return BlockStatus::kTruncated;
    const uint32_t length = data[at] | static_cast<uint32_t>(data[at + 1]) << 8;
    const uint32_t check = data[at + 2] | static_cast<uint32_t>(data[at + 3]) << 8;
    // The second field must be the complement of the first: length 0x0005 goes with 0xFFFA.
    if ((length ^ 0xffff) != check) return BlockStatus::kDamaged;
    const size_t from = at + 4;
    if (size - from < length) return BlockStatus::kTruncated;
    if (sink.limit - sink.pos < length && !sink.Grow(length)) return BlockStatus::kOutputFull;
    // Taken after Grow, which may have moved the base.
    typename Sink::Symbol* out = sink.base + sink.pos;
    if constexpr (sizeof(typename Sink::Symbol) == 1) {
        if (length > 0) std::memcpy(out, data + from, length);
    } else {
        for (size_t i = 0; i < length; ++i) out[i] = data[from + i];
    }
    sink.pos += length;
    // The bytes were read past the bit buffer's back, so the reader must be set anew behind them.
    bits.Seek((from + length) * 8);
    return BlockStatus::kNext;
}

}  // namespace

BlockStatus ReadDynamicLengths(BitReader& bits, DynamicLengths& out) {
    if (!bits.Refill()) return BlockStatus::kTruncated;
    out.litLenCount = static_cast<int>(bits.Take(5)) + 257;
    out.distanceCount = static_cast<int>(bits.Take(5)) + 1;
    const int precodeCount = static_cast<int>(bits.Take(4)) + 4;
    // Five bits can say up to 288 and 32, more than the alphabets allow. Checking here also keeps
    // the writes below inside out.lengths.
    if (out.litLenCount > kMaxDynamicLitLen || out.distanceCount > kMaxDynamicDistance) return BlockStatus::kDamaged;
    std::array<uint8_t, kPrecodeSymbols> precodeLengths{};
    for (int i = 0; i < precodeCount; ++i) {
        // Up to 19 lengths of 3 bits make 57, more than one refill guarantees, so the count is
        // tested at each step. Lengths not listed stay 0.
        if (bits.Count() < 3 && !bits.Refill()) return BlockStatus::kTruncated;
        precodeLengths[kPrecodeOrder[static_cast<size_t>(i)]] = static_cast<uint8_t>(bits.Take(3));
    }
    if (!CodeLengthsValid(precodeLengths, Alphabet::kPrecode)) return BlockStatus::kDamaged;
    std::array<uint32_t, kPrecodeTableSize> precode;
    // The table is indexed by the longest possible code length, so one lookup below settles each
    // symbol.
    BuildTable(precodeLengths, Alphabet::kPrecode, precode, kMaxPrecodeLength);
    const int total = out.litLenCount + out.distanceCount;
    // Each code's share of the code space so far, in 2^-15 units: past the
    // whole space the code is over-subscribed whatever follows, which ends
    // the reading of most false block starts after a few lengths.
    uint32_t used[2] = {0, 0};
    // A code of length 1 takes 16384 units, so a third one brings the sum to 49152 and fails. The
    // two alphabets are summed apart, split at litLenCount.
    const auto add = [&](int at, uint8_t length, int count) {
        if (length == 0) return true;
        uint32_t& u = used[at < out.litLenCount ? 0 : 1];
        u += static_cast<uint32_t>(count) * (32768u >> length);
        return u <= 32768u;
    };
    for (int i = 0; i < total;) {
        // The longest code (7 bits) and the longest repeat count (7 bits) are covered by one test.
        if (bits.Count() < kMaxPrecodeLength + 7 && !bits.Refill()) return BlockStatus::kTruncated;
        const uint32_t e = precode[bits.Peek() & Mask(kMaxPrecodeLength)];
        bits.Drop(EntryBits(e));
        const uint32_t symbol = EntryValue(e);
        if (symbol < 16) {
            if (!add(i, static_cast<uint8_t>(symbol), 1)) return BlockStatus::kDamaged;
            out.lengths[static_cast<size_t>(i++)] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t value = 0;
        int repeat;
        if (symbol == 16) {
            if (i == 0) return BlockStatus::kDamaged;
            // Both alphabets form one sequence, so a repeat may copy the last literal/length value
            // into the distance lengths. That is why the loop below adds one at a time.
            value = out.lengths[static_cast<size_t>(i - 1)];
            repeat = 3 + static_cast<int>(bits.Take(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(bits.Take(3));
        } else {
            // Seven bits give runs of 11 to 138 zeros.
            repeat = 11 + static_cast<int>(bits.Take(7));
        }
        if (repeat > total - i) return BlockStatus::kDamaged;
        for (int k = 0; k < repeat; ++k) {
            if (!add(i, value, 1)) return BlockStatus::kDamaged;
            out.lengths[static_cast<size_t>(i++)] = value;
        }
    }
    if (bits.Overrun()) return BlockStatus::kTruncated;
    // Without an end-of-block code the block could never end.
    if (out.lengths[kEndOfBlock] == 0) return BlockStatus::kDamaged;
    // The running sums catch only too much code space; here each alphabet is judged as a whole.
    if (!CodeLengthsValid(out.LitLen(), Alphabet::kLitLen) || !CodeLengthsValid(out.Distance(), Alphabet::kDistance))
        return BlockStatus::kDamaged;
    return BlockStatus::kNext;
}

// Reads the final flag and type, decodes the body and reports kFinal in place of kNext for the
// last block. tables is overwritten by each dynamic block and left alone by the other types.
template <class Sink>
BlockStatus DecodeBlock(BitReader& bits, Sink& sink, BlockTables& tables) {
    if (!bits.Refill()) return BlockStatus::kTruncated;
    const bool final = bits.Take(1) != 0;
    const uint32_t type = bits.Take(2);
    BlockStatus status;
    if (type == 0) {
        status = DecodeStored(bits, sink);
    } else if (type == 1) {
        const BlockTables& fixed = FixedTables();
        status = DecodeCodes(bits, sink, fixed.litLen.data(), fixed.distance.data());
    } else if (type == 2) {
        DynamicLengths lengths;
        status = ReadDynamicLengths(bits, lengths);
        if (status != BlockStatus::kNext) return status;
        BuildTable(lengths.LitLen(), Alphabet::kLitLen, tables.litLen, kLitLenTableBits);
        BuildTable(lengths.Distance(), Alphabet::kDistance, tables.distance, kDistanceTableBits);
        status = DecodeCodes(bits, sink, tables.litLen.data(), tables.distance.data());
    } else {
        return BlockStatus::kDamaged;
    }
    if (status != BlockStatus::kNext) return status;
    // Refill tolerates some padding, so codes may have been decoded from zeros that are not in the
    // data; such a block counts as truncated even though it reached its end code.
    if (bits.Overrun()) return BlockStatus::kTruncated;
    return final ? BlockStatus::kFinal : BlockStatus::kNext;
}

// The template bodies are visible only here, so a new sink type needs a line here and a matching
// extern declaration in the header.
template BlockStatus DecodeBlock<ByteSink>(BitReader&, ByteSink&, BlockTables&);
template BlockStatus DecodeBlock<MarkSink>(BitReader&, MarkSink&, BlockTables&);
template BlockStatus DecodeBlock<PartByteSink>(BitReader&, PartByteSink&, BlockTables&);

}  // namespace vxhost::deflate
