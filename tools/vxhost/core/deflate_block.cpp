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

// The fast loop starts a symbol only while this many input bytes are left
// (its one refill reads 8) and this many symbols of room (a match, a
// literal before it or a pair of literals, and a copy's slack), so that it
// checks neither end as it decodes the symbol.
constexpr ptrdiff_t kFastInput = 32;
template <typename Symbol>
constexpr size_t kFastRoom = kMaxMatch + 2 + kCopySlack<Symbol>;

uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Copies a match of `length` symbols from `dist` back; [dst, dst + length +
// kCopySlack) is room that may be written.
template <typename Symbol>
inline void CopyMatch(Symbol* dst, size_t dist, size_t length) {
    const Symbol* src = dst - dist;
    Symbol* const end = dst + length;
    constexpr size_t kWide = 16 / sizeof(Symbol);
    if (dist >= kWide) [[likely]] {
        // Whole 16-byte moves, the first two before any test: most matches
        // are short. Each reads only what was written before it.
        std::memcpy(dst, src, 16);
        std::memcpy(dst + kWide, src + kWide, 16);
        dst += 2 * kWide;
        src += 2 * kWide;
        while (dst < end) {
            std::memcpy(dst, src, 16);
            dst += kWide;
            src += kWide;
        }
    } else if (dist == 1) {
        const Symbol v = *src;
        if constexpr (sizeof(Symbol) == 1) {
            std::memset(dst, v, length);
        } else {
            for (size_t i = 0; i < length; ++i) dst[i] = v;
        }
    } else if (dist * sizeof(Symbol) >= 8) {
        constexpr size_t kNarrow = 8 / sizeof(Symbol);
        for (; dst < end; dst += kNarrow, src += kNarrow) std::memcpy(dst, src, 8);
    } else {
        for (size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
}

template <class Sink>
BlockStatus DecodeCodes(BitReader& reader, Sink& sink, const uint32_t* litLen, const uint32_t* distance) {
    using Symbol = typename Sink::Symbol;
    constexpr size_t kSlack = kCopySlack<Symbol>;
    constexpr uint64_t kLitLenMask = Mask(kLitLenTableBits);
    constexpr uint64_t kDistanceMask = Mask(kDistanceTableBits);
    BitState bits = reader.State();
    const uint8_t* const end = reader.End();
    Symbol* out = sink.base;
    size_t pos = sink.pos, limit = sink.limit;
    bool mayGrow = true;  // until the sink refuses room for the fast loop
    BlockStatus status = BlockStatus::kNext;
    // Room for one more symbol on the careful path: false when the sink
    // cannot grow.
    const auto roomForOne = [&] {
        if (pos < limit) [[likely]]
            return true;
        sink.pos = pos;
        if (!sink.Grow(1)) return false;
        out = sink.base;
        limit = sink.limit;
        return true;
    };
    for (;;) {
        if (limit - pos < kFastRoom<Symbol> && mayGrow) {
            sink.pos = pos;
            mayGrow = sink.Grow(kFastRoom<Symbol>);
            out = sink.base;
            limit = sink.limit;
        }
        if (end - bits.next >= kFastInput && limit - pos >= kFastRoom<Symbol>) {
            // The fast loop: far from both ends, refilled without a test
            // after each symbol, the next entry looked up while the last is
            // written. At its top the buffer holds at least 56 bits.
            const uint8_t* in = bits.next;
            uint64_t buffer = bits.buffer;
            unsigned count = bits.count;
            // The last input byte and the last output position the loop may start a symbol at.
            const uint8_t* const inLast = end - kFastInput;
            const size_t posLast = limit - kFastRoom<Symbol>;
            const auto refill = [&] {
                buffer |= Load64(in) << count;
                in += (63 - count) >> 3;
                count |= 56;
            };
            refill();
            uint32_t e = litLen[buffer & kLitLenMask];
            bool blockEnd = false;
            for (;;) {
                uint64_t saved = buffer;
                buffer >>= EntryBits(e);
                count -= EntryBits(e);
                if (e & kExceptional) [[unlikely]] {
                    if (e & kSubtable) {
                        e = litLen[EntryValue(e) + (buffer & Mask(EntryCodeBits(e)))];
                        saved = buffer;
                        buffer >>= EntryBits(e);
                        count -= EntryBits(e);
                    }
                    if (e & kExceptional) {
                        if (EntryValue(e) == kEndValue)
                            blockEnd = true;
                        else
                            status = BlockStatus::kDamaged;
                        break;
                    }
                }
                const uint32_t v = EntryValue(e);
                if ((e & kMatch) == 0) {
                    // One or two literals, stored as two: the room allows it.
                    out[pos] = static_cast<Symbol>(v & 0xff);
                    out[pos + 1] = static_cast<Symbol>(v >> 8);
                    pos += 1 + ((e >> 6) & 1);
                    e = litLen[buffer & kLitLenMask];
                    refill();
                    if (in <= inLast && pos <= posLast) [[likely]]
                        continue;
                    break;
                }
                // A match, after a literal or not: the literal is stored
                // either way (the copy writes over it when there is none),
                // and the length found alike, its extra bits none after a
                // literal.
                out[pos] = static_cast<Symbol>(v & 0xff);
                pos += (e >> 15) & 1;
                const size_t length = EntryLength(e, saved);
                // The distance, within the bits left (at least 36).
                uint32_t d = distance[buffer & kDistanceMask];
                if (d & kExceptional) [[unlikely]] {
                    if ((d & kSubtable) == 0) {
                        status = BlockStatus::kDamaged;
                        break;
                    }
                    buffer >>= kDistanceTableBits;
                    count -= kDistanceTableBits;
                    d = distance[EntryValue(d) + (buffer & Mask(EntryCodeBits(d)))];
                    if (d & kExceptional) {
                        status = BlockStatus::kDamaged;
                        break;
                    }
                }
                saved = buffer;
                buffer >>= EntryBits(d);
                count -= EntryBits(d);
                const size_t dist = EntryDistance(d, saved);
                if (dist > pos) [[unlikely]] {  // before the start of the output
                    status = BlockStatus::kDamaged;
                    break;
                }
                // The next entry from the bits left when they are enough, as
                // they nearly always are, so that the lookup need not wait
                // for the refill.
                const bool enough = count >= kLitLenTableBits;
                e = litLen[buffer & kLitLenMask];
                refill();
                if (!enough) [[unlikely]]
                    e = litLen[buffer & kLitLenMask];
                CopyMatch(out + pos, dist, length);
                pos += length;
                if (in > inLast || pos > posLast) [[unlikely]]
                    break;
            }
            // Back to the exact state: the entry looked up ahead is dropped,
            // its bits are still in the buffer.
            bits.next = in;
            bits.buffer = buffer;
            bits.count = count;
            if (blockEnd || status != BlockStatus::kNext) break;
            if (end - bits.next >= kFastInput && limit - pos >= kFastRoom<Symbol>) continue;
        }
        // One symbol at a time, each read and write checked: near the end
        // of the input or of the room.
        if (bits.count < kCodeBits && !bits.Refill(end)) {
            status = BlockStatus::kTruncated;
            break;
        }
        uint64_t buffer = bits.buffer;
        uint32_t e = litLen[buffer & kLitLenMask];
        if (e & kSubtable) {
            bits.Drop(kLitLenTableBits);
            buffer = bits.buffer;
            e = litLen[EntryValue(e) + (buffer & Mask(EntryCodeBits(e)))];
        }
        if ((e & (kLiteral | kMatch)) == kLiteral) {
            // The first literal only of two.
            bits.Drop(EntryCodeBits(e));
            if (!roomForOne()) {
                status = BlockStatus::kOutputFull;
                break;
            }
            out[pos++] = static_cast<Symbol>(EntryValue(e) & 0xff);
            continue;
        }
        if (e & kExceptional) {
            if (EntryValue(e) != kEndValue) {
                status = BlockStatus::kDamaged;
                break;
            }
            bits.Drop(EntryBits(e));
            break;
        }
        if (e & kLiteral) {
            // A literal, then a match.
            if (!roomForOne()) {
                status = BlockStatus::kOutputFull;
                break;
            }
            out[pos++] = static_cast<Symbol>(EntryValue(e) & 0xff);
        }
        if (bits.count < kSymbolBits) {
            // Not past the stream's end: a refill keeps the bits already read.
            if (!bits.Refill(end)) {
                status = BlockStatus::kTruncated;
                break;
            }
            buffer = bits.buffer;
        }
        const size_t length = EntryLength(e, buffer);
        bits.Drop(EntryBits(e));
        buffer = bits.buffer;
        uint32_t d = distance[buffer & kDistanceMask];
        if (d & kSubtable) {
            bits.Drop(kDistanceTableBits);
            buffer = bits.buffer;
            d = distance[EntryValue(d) + (buffer & Mask(EntryCodeBits(d)))];
        }
        if (d & kExceptional) {
            status = BlockStatus::kDamaged;
            break;
        }
        const size_t dist = EntryDistance(d, buffer);
        bits.Drop(EntryBits(d));
        if (dist > pos) {  // before the start of the output
            status = BlockStatus::kDamaged;
            break;
        }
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
        CopyMatch(out + pos, dist, length);
        pos += length;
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
