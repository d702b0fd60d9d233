// Where the block decoder puts what it decodes. A ByteSink is the caller's
// buffer itself, with everything already decoded before it as the window.
// A PartSink holds what a part of the stream decoded on its own gives, after
// 32 KiB of window: as 16-bit symbols (MarkSink) while the window is unknown,
// where 0-255 are bytes, 256 + p stands for byte p of the 32 KiB that came
// before the part, and copies carry those marks along; as bytes (PartByteSink)
// once the last 32 KiB decoded hold no marks, with those as the window. Every
// distance the format allows stays inside the buffer either way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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

template <typename T>
class PartSink {
public:
    using Symbol = T;
    // Holds at most `maxSymbols` decoded symbols; every growth is first taken
    // from `budget` (symbols shared by all parts of one stream), so false
    // starts cannot together claim more memory than a few times the output's
    // size. The window is the 32 KiB of marks for 16-bit symbols and left to
    // the caller to fill for bytes.
    PartSink(size_t initialSymbols, size_t maxSymbols, std::atomic<int64_t>& budget);
    PartSink(const PartSink&) = delete;
    PartSink& operator=(const PartSink&) = delete;
    ~PartSink();

    bool Ok() const { return base != nullptr; }
    // Room for at least `need` more symbols after `pos`; false when the budget or the cap refuse it.
    bool Grow(size_t need);
    // Gives back the room after what is decoded (to the budget too): no more comes.
    void Shrink();
    // The decoded symbols, after the window.
    const T* Symbols() const { return base + kWindowSize; }
    size_t Decoded() const { return pos - kWindowSize; }

    T* base = nullptr;
    size_t pos = 0;
    size_t limit = 0;

private:
    bool Take(size_t symbols);
    size_t max_;
    size_t taken_ = 0;
    std::atomic<int64_t>& budget_;
};

using MarkSink = PartSink<uint16_t>;
using PartByteSink = PartSink<uint8_t>;

extern template class PartSink<uint16_t>;
extern template class PartSink<uint8_t>;

}  // namespace vxhost::deflate
