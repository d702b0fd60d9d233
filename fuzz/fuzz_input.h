// A reader over a fuzzer's input: whole values while bytes last, zeros after.
#ifndef VX_FUZZ_INPUT_H
#define VX_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <span>

namespace vxfuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t left() const { return size_ - at_; }
    bool empty() const { return at_ >= size_; }

    uint8_t U8() {
        if (at_ >= size_) return 0;
        return data_[at_++];
    }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() { return static_cast<int32_t>(U32()); }

    // Up to `n` bytes (fewer at the end of the input).
    std::span<const uint8_t> Bytes(size_t n) {
        if (n > left()) n = left();
        std::span<const uint8_t> out(data_ + at_, n);
        at_ += n;
        return out;
    }
    std::span<const uint8_t> Rest() { return Bytes(left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Stops the run so the fuzzer records the input: an invariant was broken.
[[noreturn]] inline void Finding() { __builtin_trap(); }
inline void RequireAt(bool condition, const char* file, int line) {
    if (condition) return;
    std::fprintf(stderr, "broken invariant at %s:%d\n", file, line);
    Finding();
}
// Require(condition): stops with the place of the broken invariant.
#define Require(condition) RequireAt((condition), __FILE__, __LINE__)

}  // namespace vxfuzz

#endif
