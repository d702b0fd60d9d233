#include "scaling.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vxhost {

Placement FitInside(int srcWidth, int srcHeight, int areaWidth, int areaHeight) {
    Placement p;
    if (srcWidth <= 0 || srcHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return p;
    // Compare aspect ratios in 64-bit integers: srcW/srcH against areaW/areaH.
    const int64_t lhs = int64_t{srcWidth} * areaHeight;
    const int64_t rhs = int64_t{areaWidth} * srcHeight;
    if (lhs >= rhs) {  // limited by the width
        p.width = areaWidth;
        p.height = static_cast<int>(std::max<int64_t>(1, (int64_t{areaWidth} * srcHeight + srcWidth / 2) / srcWidth));
    } else {
        p.height = areaHeight;
        p.width = static_cast<int>(std::max<int64_t>(1, (int64_t{areaHeight} * srcWidth + srcHeight / 2) / srcHeight));
    }
    p.width = std::min(p.width, areaWidth);
    p.height = std::min(p.height, areaHeight);
    p.x = (areaWidth - p.width) / 2;
    p.y = 0;
    return p;
}

ScaleTaps::ScaleTaps(int srcSize, int outSize) {
    const double scale = static_cast<double>(outSize) / srcSize;
    constexpr double support = 1.0;  // half-width of the enlarging triangle, source pixels
    ranges_.resize(static_cast<size_t>(outSize));
    std::vector<double> w;
    for (int o = 0; o < outSize; ++o) {
        // Enlarging: a triangle one source pixel wide on each side (bilinear).
        // Reducing: each source pixel weighs by how much of it the output pixel covers.
        const double centre = (o + 0.5) / scale - 0.5;
        const double from = o / scale, to = (o + 1) / scale;
        const int lo = scale >= 1.0 ? static_cast<int>(std::floor(centre - support)) + 1 : static_cast<int>(std::floor(from));
        const int hi = scale >= 1.0 ? static_cast<int>(std::ceil(centre + support)) - 1 : static_cast<int>(std::ceil(to)) - 1;
        w.clear();
        double sum = 0;
        for (int s = lo; s <= hi; ++s) {
            double weight = 0;
            if (scale >= 1.0) {
                const double d = std::abs(s - centre) / support;
                weight = d < 1.0 ? 1.0 - d : 0.0;
            } else {
                weight = std::max(0.0, std::min<double>(s + 1, to) - std::max<double>(s, from));
            }
            w.push_back(weight);
            sum += weight;
        }
        Range t{static_cast<int>(pool_.size()), 0};
        int32_t given = 0;
        int last = -1;
        for (int s = lo, i = 0; s <= hi; ++s, ++i) {
            if (w[static_cast<size_t>(i)] <= 0.0) continue;
            const int index = std::clamp(s, 0, srcSize - 1);  // edges repeat the border pixel
            const auto weight = static_cast<int32_t>(std::lround(w[static_cast<size_t>(i)] / sum * 65536.0));
            pool_.push_back({index, weight});
            given += weight;
            last = static_cast<int>(pool_.size()) - 1;
            ++t.count;
        }
        if (last < 0) {  // the centre lies exactly on a pixel of a 1:1 grid
            pool_.push_back({std::clamp(static_cast<int>(std::lround(centre)), 0, srcSize - 1), 65536});
            t.count = 1;
        } else {
            pool_[static_cast<size_t>(last)].weight += 65536 - given;  // exact unit sum
        }
        ranges_[static_cast<size_t>(o)] = t;
        span_ = std::max(span_, pool_.back().index - pool_[static_cast<size_t>(t.first)].index + 1);
    }
}

void ResampleAcross(const uint8_t* row, int channels, const ScaleTaps& taps, int32_t* out) {
    const int c = channels;
    for (int x = 0; x < taps.OutSize(); ++x) {
        const auto tx = taps.Of(x);
        for (int ch = 0; ch < c; ++ch) {
            int32_t h = 0;
            for (const ScaleTaps::Tap& vx : tx) h += vx.weight * row[static_cast<size_t>(vx.index * c + ch)];
            out[static_cast<size_t>(x * c + ch)] = h;
        }
    }
}

void ResampleDown(std::span<const ScaleTaps::Tap> taps, const int32_t* const* rows, size_t n, uint8_t* dst) {
    const size_t count = std::min<size_t>(taps.size(), 64);
    if (count == 1) {
        const int32_t* r0 = rows[0];
        for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(std::clamp((r0[i] + 32768) >> 16, 0, 255));
        return;
    }
    if (count == 2) {
        const int32_t *r0 = rows[0], *r1 = rows[1];
        const int64_t w0 = taps[0].weight, w1 = taps[1].weight;
        for (size_t i = 0; i < n; ++i) {
            const int64_t v = (r0[i] * w0 + r1[i] * w1 + (int64_t{1} << 31)) >> 32;
            dst[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        int64_t acc = 0;
        for (size_t j = 0; j < count; ++j) acc += rows[j][i] * int64_t{taps[j].weight};
        const int64_t v = (acc + (int64_t{1} << 31)) >> 32;
        dst[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
}

ScaledRows::ScaledRows(const ScaleTaps& x, const ScaleTaps& y, int channels)
    : x_(x), y_(y), channels_(channels),
      width_(static_cast<size_t>(x.OutSize()) * static_cast<size_t>(channels)),
      cache_(static_cast<size_t>(std::min(y.Span(), 64)) + 1) {}

RowScaler::RowScaler(const Image& source, int outWidth, int outHeight)
    : source_(source), x_(source.width, outWidth), y_(source.height, outHeight), rows_(x_, y_, source.channels) {}

void RowScaler::Row(int y, std::span<uint8_t> out) const {
    rows_.Row(y, [this](int i) { return source_.Row(i); }, out.data());
}

}  // namespace vxhost
