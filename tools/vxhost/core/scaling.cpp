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

void RowScaler::Build(int srcSize, int outSize, std::vector<Tap>& pool, std::vector<Taps>& taps) {
    const double scale = static_cast<double>(outSize) / srcSize;
    constexpr double support = 1.0;  // half-width of the enlarging triangle, source pixels
    taps.resize(static_cast<size_t>(outSize));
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
        Taps t{static_cast<int>(pool.size()), 0};
        int32_t given = 0;
        int last = -1;
        for (int s = lo, i = 0; s <= hi; ++s, ++i) {
            if (w[static_cast<size_t>(i)] <= 0.0) continue;
            const int index = std::clamp(s, 0, srcSize - 1);  // edges repeat the border pixel
            const auto weight = static_cast<int32_t>(std::lround(w[static_cast<size_t>(i)] / sum * 65536.0));
            pool.push_back({index, weight});
            given += weight;
            last = static_cast<int>(pool.size()) - 1;
            ++t.count;
        }
        if (last < 0) {  // the centre lies exactly on a pixel of a 1:1 grid
            pool.push_back({std::clamp(static_cast<int>(std::lround(centre)), 0, srcSize - 1), 65536});
            t.count = 1;
        } else {
            pool[static_cast<size_t>(last)].weight += 65536 - given;  // exact unit sum
        }
        taps[static_cast<size_t>(o)] = t;
    }
}

RowScaler::RowScaler(const Image& source, int outWidth, int outHeight) : source_(source), outWidth_(outWidth) {
    Build(source.width, outWidth, xPool_, xTaps_);
    Build(source.height, outHeight, yPool_, yTaps_);
}

const std::vector<int32_t>& RowScaler::Horizontal(int sourceRow) const {
    for (const CachedRow& c : cache_)
        if (c.index == sourceRow) return c.values;
    CachedRow& slot = cache_[nextSlot_];
    nextSlot_ = (nextSlot_ + 1) % cache_.size();
    const int c = source_.channels;
    slot.index = sourceRow;
    slot.values.resize(static_cast<size_t>(outWidth_ * c));
    const uint8_t* row = source_.Row(sourceRow);
    for (int x = 0; x < outWidth_; ++x) {
        const Taps& tx = xTaps_[static_cast<size_t>(x)];
        for (int ch = 0; ch < c; ++ch) {
            int32_t h = 0;
            for (int i = 0; i < tx.count; ++i) {
                const Tap& vx = xPool_[static_cast<size_t>(tx.first + i)];
                h += vx.weight * row[static_cast<size_t>(vx.index * c + ch)];
            }
            slot.values[static_cast<size_t>(x * c + ch)] = h;
        }
    }
    return slot.values;
}

void RowScaler::Row(int y, std::span<uint8_t> out) const {
    const Taps& ty = yTaps_[static_cast<size_t>(y)];
    if (cache_.size() < static_cast<size_t>(ty.count) + 1) cache_.resize(static_cast<size_t>(ty.count) + 1);
    std::array<const int32_t*, 64> rows{};
    std::array<int64_t, 64> weights{};
    const int count = std::min<int>(ty.count, static_cast<int>(rows.size()));
    // Rows are fetched in order and the cache holds more than one output row's taps,
    // so no row is evicted while it is still needed here.
    for (int j = 0; j < count; ++j) {
        const Tap& vy = yPool_[static_cast<size_t>(ty.first + j)];
        rows[static_cast<size_t>(j)] = Horizontal(vy.index).data();
        weights[static_cast<size_t>(j)] = vy.weight;
    }
    const size_t n = static_cast<size_t>(outWidth_ * source_.channels);
    uint8_t* dst = out.data();
    if (count == 1) {
        const int32_t* r0 = rows[0];
        for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(std::clamp((r0[i] + 32768) >> 16, 0, 255));
        return;
    }
    if (count == 2) {
        const int32_t *r0 = rows[0], *r1 = rows[1];
        const int64_t w0 = weights[0], w1 = weights[1];
        for (size_t i = 0; i < n; ++i) {
            const int64_t v = (r0[i] * w0 + r1[i] * w1 + (int64_t{1} << 31)) >> 32;
            dst[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        int64_t acc = 0;
        for (int j = 0; j < count; ++j) acc += rows[static_cast<size_t>(j)][i] * weights[static_cast<size_t>(j)];
        const int64_t v = (acc + (int64_t{1} << 31)) >> 32;
        dst[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
}

}  // namespace vxhost
