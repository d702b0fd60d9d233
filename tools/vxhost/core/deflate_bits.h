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

class BitReader {
public:
    // Positioned at bit `startBit` of `data` (bit 0 is the first byte's least significant).
    BitReader(std::span<const uint8_t> data, uint64_t startBit) : begin_(data.data()), end_(data.data() + data.size()) {
        Seek(startBit);
    }

    // Moves to `bit`; past the end the reader is exhausted.
    void Seek(uint64_t bit) {
        const uint64_t byte = bit / 8;
        buffer_ = 0;
        count_ = 0;
        padding_ = 0;
        const size_t size = static_cast<size_t>(end_ - begin_);
        next_ = begin_ + (byte < size ? byte : size);
        if (byte > size) padding_ = kPaddingLimit + 1;
        Refill();
        Drop(static_cast<unsigned>(bit % 8));
    }

    // Tops the buffer up to at least 56 bits. False once the stream's end was
    // passed by more than the padding any valid stream needs.
    bool Refill() {
        if (end_ - next_ >= 8) [[likely]] {
            uint64_t word;
            std::memcpy(&word, next_, 8);
            buffer_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return true;
        }
        while (count_ <= 56) {
            uint64_t byte = 0;
            if (next_ < end_)
                byte = *next_++;
            else
                ++padding_;
            buffer_ |= byte << count_;
            count_ += 8;
        }
        return padding_ <= kPaddingLimit;
    }

    uint64_t Peek() const { return buffer_; }
    unsigned Count() const { return count_; }
    void Drop(unsigned n) {
        buffer_ >>= n;
        count_ -= n;
    }
    // `n` bits (at most 32) as a value; the caller has refilled.
    uint32_t Take(unsigned n) {
        const uint32_t v = static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1));
        Drop(n);
        return v;
    }

    // The offset of the next unread bit from the start of the data.
    uint64_t Offset() const {
        return static_cast<uint64_t>(next_ - begin_) * 8 + static_cast<uint64_t>(padding_) * 8 - count_;
    }
    uint64_t TotalBits() const { return static_cast<uint64_t>(end_ - begin_) * 8; }
    // Whether bits past the end have been consumed.
    bool Overrun() const { return Offset() > TotalBits(); }

    // For a stored block: the byte at the (byte-aligned) offset and how many follow.
    const uint8_t* Begin() const { return begin_; }
    size_t Size() const { return static_cast<size_t>(end_ - begin_); }

private:
    static constexpr unsigned kPaddingLimit = 16;
    const uint8_t* begin_;
    const uint8_t* end_;
    const uint8_t* next_ = nullptr;
    uint64_t buffer_ = 0;
    unsigned count_ = 0;
    unsigned padding_ = 0;
};

}  // namespace vxhost::deflate
