// Where the block decoder puts what it decodes. A ByteSink is the caller's
// buffer itself, with everything already decoded before it as the window. A
// MarkSink holds 16-bit symbols for a part of the stream decoded without its
// window: 0-255 are bytes, 256 + p stands for byte p of the 32 KiB that came
// before the part, and copies carry those marks along. It starts with the 32
// KiB of marks, so every distance the format allows stays inside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "deflate_format.h"

namespace vxhost::deflate {

// Room the decoder may overwrite past a copy's end, in symbols, so that
// copies can move whole words.
template <typename Symbol>
inline constexpr size_t kCopySlack = 32 / sizeof(Symbol);

struct ByteSink {
    using Symbol = uint8_t;
    uint8_t* base = nullptr;
    size_t pos = 0;    // the next byte to write; base[0, pos) is the window
    size_t limit = 0;  // the end of the buffer
    bool Grow(size_t) { return false; }
};

inline constexpr uint16_t kFirstMark = 256;

class MarkSink {
public:
    using Symbol = uint16_t;
    // Holds at most `maxSymbols` decoded symbols; every growth is first taken
    // from `budget` (symbols shared by all parts of one stream), so false
    // starts cannot together claim more memory than the output's size.
    MarkSink(size_t initialSymbols, size_t maxSymbols, std::atomic<int64_t>& budget);
    MarkSink(const MarkSink&) = delete;
    MarkSink& operator=(const MarkSink&) = delete;
    ~MarkSink();

    bool Ok() const { return base != nullptr; }
    // Room for at least `need` more symbols after `pos`; false when the budget or the cap refuse it.
    bool Grow(size_t need);
    // The decoded symbols, after the marks.
    const uint16_t* Symbols() const { return base + kWindowSize; }
    size_t Decoded() const { return pos - kWindowSize; }

    uint16_t* base = nullptr;
    size_t pos = 0;
    size_t limit = 0;

private:
    bool Take(size_t symbols);
    size_t max_;
    size_t taken_ = 0;
    std::atomic<int64_t>& budget_;
};

}  // namespace vxhost::deflate
