// Resampling of an image to the size it is printed at. Each output pixel is a
// weighted mean of the source pixels under a triangle filter whose width
// follows the scale: bilinear interpolation when enlarging, area averaging
// when reducing. Rows are produced one at a time, top to bottom, so a page is
// never held whole at print resolution. The filter is separable and in fixed
// point: each source row is resampled across once, and output rows are
// weighted sums of those.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image.h"

namespace vxhost {

struct Placement {
    int x = 0, y = 0;           // top-left corner of the picture in the area, pixels
    int width = 0, height = 0;  // size of the picture in the area, pixels
};

// The largest size with the source's aspect ratio that fits the area, centred
// horizontally and placed at the top.
Placement FitInside(int srcWidth, int srcHeight, int areaWidth, int areaHeight);

// The filter of one axis: for every output pixel, the source pixels it
// weighs. Source indices of consecutive output pixels never decrease.
class ScaleTaps {
public:
    ScaleTaps(int srcSize, int outSize);
    struct Tap {
        int index;
        int32_t weight;  // 16.16 fixed point, the taps of one pixel sum to 65536
    };
    std::span<const Tap> Of(int out) const {
        const Range& r = ranges_[static_cast<size_t>(out)];
        return {pool_.data() + r.first, static_cast<size_t>(r.count)};
    }
    int OutSize() const { return static_cast<int>(ranges_.size()); }
    // The most source pixels between one output pixel's first and last tap, both included.
    int Span() const { return span_; }

private:
    struct Range {
        int first;  // first tap in the pool
        int count;
    };
    std::vector<Tap> pool_;
    std::vector<Range> ranges_;
    int span_ = 1;
};

// Resamples one row across: `out` gets outWidth * channels values scaled by 65536.
void ResampleAcross(const uint8_t* row, int channels, const ScaleTaps& taps, int32_t* out);
// One output row from the resampled source rows its vertical taps name.
void ResampleDown(std::span<const ScaleTaps::Tap> taps, const int32_t* const* rows, size_t count,
                  uint8_t* out);

// Scales an image held whole; rows in any order, fastest top to bottom.
class RowScaler {
public:
    RowScaler(const Image& source, int outWidth, int outHeight);
    // Fills `out` (outWidth * channels bytes) with output row y.
    void Row(int y, std::span<uint8_t> out) const;
    int Channels() const { return source_.channels; }

private:
    // Horizontally resampled source rows, kept while consecutive output rows share them.
    struct CachedRow {
        int index = -1;
        std::vector<int32_t> values;  // outWidth * channels, scaled by 65536
    };
    const std::vector<int32_t>& Horizontal(int sourceRow) const;

    const Image& source_;
    int outWidth_;
    ScaleTaps x_, y_;
    mutable std::vector<CachedRow> cache_;
    mutable size_t nextSlot_ = 0;
};

// Scales a picture whose rows arrive one at a time, top to bottom, keeping
// only the resampled source rows that the next output rows still need: a
// window as tall as the vertical filter. The output is the same as
// RowScaler's. A picture of the output's size passes through unchanged.
class WindowScaler {
public:
    WindowScaler(int srcWidth, int srcHeight, int channels, int outWidth, int outHeight);
    // Takes the next source row, srcWidth * channels bytes. The output rows
    // it makes ready must be taken (Next) before the next row is pushed.
    void Push(std::span<const uint8_t> row);
    // Makes the next output row into `out` (outWidth * channels bytes) when
    // the rows pushed so far are all it needs; answers its index, or -1.
    int Next(std::span<uint8_t> out);
    int RowsPushed() const { return pushed_; }
    int RowsMade() const { return made_; }

private:
    int srcHeight_, channels_, outWidth_, outHeight_;
    bool identity_;
    ScaleTaps x_, y_;
    int pushed_ = 0, made_ = 0;
    // Source row r lives in slot r % window size.
    std::vector<std::vector<int32_t>> window_;
    std::vector<uint8_t> last_;  // the pushed row itself when passing through
};

}  // namespace vxhost
