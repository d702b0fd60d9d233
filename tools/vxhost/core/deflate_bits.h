// Reading a deflate stream's bits, least significant first, from a buffer
// with bounds checked: past the end the reader supplies zero bits, counts
// them, and gives up once more were asked for than any symbol can need, so
// that a stream cut short ends its decoding instead of running on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vxhost::deflate {

// The reader's moving part, which a decoding loop keeps in a local copy (so
// that its writes of bytes cannot be taken to change it).
struct BitState {
    const uint8_t* next = nullptr;
    uint64_t buffer = 0;
    unsigned count = 0;    // valid bits in `buffer`
    unsigned padding = 0;  // zero bytes supplied past the end

    static constexpr unsigned kPaddingLimit = 16;

    // Tops the buffer up to at least 56 bits. False once the stream's end was
    // passed by more than the padding any valid stream needs.
    bool Refill(const uint8_t* end) {
        if (end - next >= 8) [[likely]] {
            uint64_t word;
            std::memcpy(&word, next, 8);
            buffer |= word << count;
            next += (63 - count) >> 3;
            count |= 56;
            return true;
        }
        while (count <= 56) {
            uint64_t byte = 0;
            if (next < end)
                byte = *next++;
            else
                ++padding;
            buffer |= byte << count;
            count += 8;
        }
        return padding <= kPaddingLimit;
    }
    void Drop(unsigned n) {
        buffer >>= n;
        count -= n;
    }
    // `n` bits (at most 32) as a value; the caller has refilled.
    uint32_t Take(unsigned n) {
        const uint32_t v = static_cast<uint32_t>(buffer & ((uint64_t{1} << n) - 1));
        Drop(n);
        return v;
    }
};

class BitReader {
public:
    // Positioned at bit `startBit` of `data` (bit 0 is the first byte's least significant).
    BitReader(std::span<const uint8_t> data, uint64_t startBit) : begin_(data.data()), end_(data.data() + data.size()) {
        Seek(startBit);
    }

    // Moves to `bit`; past the end the reader is exhausted.
    void Seek(uint64_t bit) {
        const uint64_t byte = bit / 8;
        const size_t size = Size();
        s_ = BitState{};
        s_.next = begin_ + (byte < size ? byte : size);
        if (byte > size) s_.padding = BitState::kPaddingLimit + 1;
        s_.Refill(end_);
        s_.Drop(static_cast<unsigned>(bit % 8));
    }

    bool Refill() { return s_.Refill(end_); }
    uint64_t Peek() const { return s_.buffer; }
    unsigned Count() const { return s_.count; }
    void Drop(unsigned n) { s_.Drop(n); }
    uint32_t Take(unsigned n) { return s_.Take(n); }
    BitState& State() { return s_; }
    const uint8_t* End() const { return end_; }

    // The offset of the next unread bit from the start of the data.
    uint64_t Offset() const {
        return static_cast<uint64_t>(s_.next - begin_) * 8 + static_cast<uint64_t>(s_.padding) * 8 - s_.count;
    }
    uint64_t TotalBits() const { return static_cast<uint64_t>(Size()) * 8; }
    // Whether bits past the end have been consumed.
    bool Overrun() const { return Offset() > TotalBits(); }

    // For a stored block: the data itself.
    const uint8_t* Begin() const { return begin_; }
    size_t Size() const { return static_cast<size_t>(end_ - begin_); }

private:
    const uint8_t* begin_;
    const uint8_t* end_;
    BitState s_;
};

}  // namespace vxhost::deflate
