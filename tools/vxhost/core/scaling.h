// Resampling of an image to the size it is printed at. Each output pixel is a
// weighted mean of the source pixels under a triangle filter whose width
// follows the scale: bilinear interpolation when enlarging, area averaging
// when reducing. Rows are produced one at a time, top to bottom, so a page is
// never held whole at print resolution. The filter is separable and in fixed
// point: each source row is resampled across once, and output rows are
// weighted sums of those.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image.h"
#include "rgb_planes.h"

namespace vxhost {

struct Placement {
    int x = 0, y = 0;           // top-left corner of the picture in the area, pixels
    int width = 0, height = 0;  // size of the picture in the area, pixels
};

// The largest size with the source's aspect ratio that fits the area, centred
// horizontally and placed at the top.
Placement FitInside(int srcWidth, int srcHeight, int areaWidth, int areaHeight);

// The most taps an output pixel is summed over; a filter wider than this
// (a reduction by more than about 60) uses the first ones.
inline constexpr size_t kMostTaps = 64;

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
    int SourceSize() const { return srcSize_; }
    // The first and the last source pixel that output pixel `out` is summed over.
    int FirstSource(int out) const { return Of(out).front().index; }
    int LastSource(int out) const {
        const auto taps = Of(out);
        return taps[std::min(taps.size(), kMostTaps) - 1].index;
    }
    // The most source pixels between one output pixel's first and last tap, both included.
    int Span() const { return span_; }
    // The most taps of an output pixel (at least 2, at most kMostTaps), and the taps
    // of pixel `out` padded to that many with zero weights (at its last
    // index): the same sums, in loops of a fixed length.
    int MostTaps() const { return most_; }
    const int* PaddedIndex(int out) const { return paddedIndex_.data() + static_cast<size_t>(out) * static_cast<size_t>(most_); }
    const int32_t* PaddedWeight(int out) const { return paddedWeight_.data() + static_cast<size_t>(out) * static_cast<size_t>(most_); }
    // Whether no weight is negative (rounding can make a last, small one so).
    bool NonNegative() const { return nonNegative_; }
    // Output pixels in quads whose taps, two at most, lie within 16 bytes of
    // the quad's first source pixel in a row of 1- or 3-byte pixels: per quad,
    // that first index; a byte shuffle of those 16 bytes that gives each
    // output pixel its two source values as 16-bit lanes; and the two weights
    // split into their high and low bytes (w = 256 high + low), so that 16-bit
    // multiplies sum them exactly. Quads(channels) counts the quads from the
    // left whose 16 bytes lie inside the row: 0 when some quad's taps spread
    // wider.
    size_t Quads(int channels) const { return channels == 3 ? quadsInside3_ : quadsInside1_; }
    const int* QuadBase() const { return quadBase_.data(); }
    const uint8_t* QuadShuffle(int channels) const { return (channels == 3 ? quadShuffle3_ : quadShuffle1_).data(); }  // 16 a quad
    const int16_t* QuadHigh() const { return quadHigh_.data(); }  // 8 a quad
    const int16_t* QuadLow() const { return quadLow_.data(); }    // 8 a quad
    // The same for octets, eight output pixels whose taps lie within 16
    // bytes of the octet's first source pixel: per octet, a shuffle of those
    // 16 bytes for each of its quads (32 bytes); the weights are its quads'.
    // Octets(channels) counts the octets from the left whose bytes lie inside
    // the row: 0 when some octet's taps spread wider.
    size_t Octets(int channels) const { return channels == 3 ? octetsInside3_ : octetsInside1_; }
    const uint8_t* OctetShuffle(int channels) const { return (channels == 3 ? octetShuffle3_ : octetShuffle1_).data(); }

private:
    struct Range {
        int first;  // first tap in the pool
        int count;
    };
    std::vector<Tap> pool_;
    std::vector<Range> ranges_;
    int srcSize_ = 0;
    int span_ = 1;
    int most_ = 1;
    std::vector<int> paddedIndex_;
    std::vector<int32_t> paddedWeight_;
    bool nonNegative_ = true;
    std::vector<int> quadBase_;
    std::vector<uint8_t> quadShuffle1_, quadShuffle3_;
    std::vector<int16_t> quadHigh_, quadLow_;
    size_t quadsInside1_ = 0, quadsInside3_ = 0;
    std::vector<uint8_t> octetShuffle1_, octetShuffle3_;
    size_t octetsInside1_ = 0, octetsInside3_ = 0;
    void MakeQuads();
    void MakeOctets();
};

// Resamples one row of `channels`-byte pixels across: `out` gets, channel
// after channel, outWidth values scaled by 65536.
void ResampleAcross(const uint8_t* row, int channels, const ScaleTaps& taps, int32_t* out);
// One output row from the resampled source rows its vertical taps name:
// `count` values of each, whatever their layout. `rowsNonNegative`: no value
// of the rows is negative (the taps across are not), which allows a faster
// kernel.
void ResampleDown(std::span<const ScaleTaps::Tap> taps, const int32_t* const* rows, size_t count,
                  bool rowsNonNegative, uint8_t* out);
// Two output rows whose two taps each name the same two source rows, read once for both.
void ResampleDownTwice(std::span<const ScaleTaps::Tap> first, std::span<const ScaleTaps::Tap> second,
                       const int32_t* const* rows, size_t count, bool rowsNonNegative, uint8_t* out0, uint8_t* out1);

// The output rows of one scale made from source rows that the caller hands
// in by index; the source rows resampled across are cached while consecutive
// output rows share them. Output rows come fastest in increasing order. The
// taps are shared; a ScaledRows is used by one thread.
class ScaledRows {
public:
    ScaledRows() = default;
    ScaledRows(const ScaleTaps& x, const ScaleTaps& y, int channels) { Bind(x, y, channels); }
    // Starts over with these taps: the cached rows are forgotten, their buffers kept.
    void Bind(const ScaleTaps& x, const ScaleTaps& y, int channels);
    // Output row y into `out` (outWidth * channels bytes, as pixels);
    // `sourceRow(i)` answers source row i (srcWidth * channels bytes).
    template <class SourceRow>
    void Row(int y, SourceRow&& sourceRow, uint8_t* out) {
        if (channels_ == 1) return Planes(y, sourceRow, out);
        joined_.resize(width_);
        Planes(y, sourceRow, joined_.data());
        JoinPlanes(joined_.data(), width_ / static_cast<size_t>(channels_), channels_, out);
    }
    // Output row y as planes: channel c in the outWidth bytes from out + c * outWidth.
    template <class SourceRow>
    void Planes(int y, SourceRow&& sourceRow, uint8_t* out) {
        const auto ty = y_->Of(y);
        std::array<const int32_t*, kMostTaps> rows{};
        const size_t count = std::min(ty.size(), rows.size());
        for (size_t j = 0; j < count; ++j) rows[j] = Across(ty[j].index, sourceRow);
        ResampleDown(ty, rows.data(), width_, x_->NonNegative(), out);
    }
    // Whether output rows y and y + 1 are both made from the same two source rows.
    bool SharesSources(int y) const {
        if (y + 1 >= y_->OutSize()) return false;
        const auto a = y_->Of(y), b = y_->Of(y + 1);
        return a.size() == 2 && b.size() == 2 && a[0].index == b[0].index && a[1].index == b[1].index;
    }
    // Output rows y and y + 1, when they share their sources, as the planes of
    // Planes: row y from `out`, row y + 1 from out + outWidth * channels.
    template <class SourceRow>
    void TwoPlanes(int y, SourceRow&& sourceRow, uint8_t* out) {
        const auto ty = y_->Of(y);
        const std::array<const int32_t*, 2> rows{Across(ty[0].index, sourceRow), Across(ty[1].index, sourceRow)};
        ResampleDownTwice(ty, y_->Of(y + 1), rows.data(), width_, x_->NonNegative(), out, out + width_);
    }
    // The first and last source row that output row y needs.
    int FirstSource(int y) const { return y_->FirstSource(y); }
    int LastSource(int y) const { return y_->LastSource(y); }

private:
    template <class SourceRow>
    const int32_t* Across(int index, SourceRow& sourceRow) {
        for (Cached& c : cache_)
            if (c.index == index) return c.values.data();
        Cached& slot = cache_[next_];
        next_ = (next_ + 1) % cache_.size();
        slot.index = index;
        slot.values.resize(width_);
        ResampleAcross(sourceRow(index), channels_, *x_, slot.values.data());
        return slot.values.data();
    }
    struct Cached {
        int index = -1;
        std::vector<int32_t> values;  // outWidth values of each channel in turn, scaled by 65536
    };
    const ScaleTaps* x_ = nullptr;
    const ScaleTaps* y_ = nullptr;
    int channels_ = 1;
    size_t width_ = 0;  // outWidth * channels
    // Rows are fetched in order and the cache holds more than one output row's
    // taps, so no row is evicted while it is still needed.
    std::vector<Cached> cache_;
    size_t next_ = 0;
    std::vector<uint8_t> joined_;
};

// Scales an image held whole.
class RowScaler {
public:
    RowScaler(const Image& source, int outWidth, int outHeight);
    // Fills `out` (outWidth * channels bytes) with output row y.
    void Row(int y, std::span<uint8_t> out) const;
    int Channels() const { return source_.channels; }

private:
    const Image& source_;
    ScaleTaps x_, y_;
    mutable ScaledRows rows_;
};

}  // namespace vxhost
