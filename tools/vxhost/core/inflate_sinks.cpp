#include "inflate_sinks.h"

#include <algorithm>
#include <cstring>

namespace vxhost::deflate {

MarkSink::MarkSink(size_t initialSymbols, size_t maxSymbols, std::atomic<int64_t>& budget)
    : max_(maxSymbols), budget_(budget) {
    size_t first = std::min(initialSymbols, maxSymbols) + kCopySlack<uint16_t>;
    if (!Take(first)) {
        first = std::min<size_t>(first, 65536);
        if (!Take(first)) return;
    }
    base = static_cast<uint16_t*>(std::malloc((kWindowSize + first) * sizeof(uint16_t)));
    if (base == nullptr) return;
    for (size_t p = 0; p < kWindowSize; ++p) base[p] = static_cast<uint16_t>(kFirstMark + p);
    pos = kWindowSize;
    limit = kWindowSize + first;
}

MarkSink::~MarkSink() {
    std::free(base);
    budget_.fetch_add(static_cast<int64_t>(taken_), std::memory_order_relaxed);
}

bool MarkSink::Take(size_t symbols) {
    const int64_t n = static_cast<int64_t>(symbols);
    if (budget_.fetch_sub(n, std::memory_order_relaxed) < n) {
        budget_.fetch_add(n, std::memory_order_relaxed);
        return false;
    }
    taken_ += symbols;
    return true;
}

bool MarkSink::Grow(size_t need) {
    if (base == nullptr) return false;
    const size_t have = limit - kWindowSize;
    const size_t used = pos - kWindowSize;
    if (used + need > max_ + kCopySlack<uint16_t>) return false;
    const size_t cap = max_ + kCopySlack<uint16_t>;
    size_t wanted = std::min(std::max(have * 2, used + need), cap);
    if (wanted <= have) return limit - pos >= need;
    if (!Take(wanted - have)) {
        // Just the room asked for, when the budget has no more.
        wanted = used + need;
        if (!Take(wanted - have)) return false;
    }
    void* grown = std::realloc(base, (kWindowSize + wanted) * sizeof(uint16_t));
    if (grown == nullptr) return false;
    base = static_cast<uint16_t*>(grown);
    limit = kWindowSize + wanted;
    return true;
}

}  // namespace vxhost::deflate
