/*
 * Allocates, grows, trims and frees the buffers that parts of a stream are decoded into, charging
 * their room to a budget the parts share. The constructor takes an opening amount, Grow takes more
 * as decoding goes on, and Shrink and the destructor give room back. The window in front is
 * allocated but not charged, and a refused or failed first allocation leaves base null, which Ok
 * reports.
 */
#include "inflate_sinks.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace vxhost::deflate {

template <typename T>
PartSink<T>::PartSink(size_t initialSymbols, size_t maxSymbols, std::atomic<int64_t>& budget)
    : max_(maxSymbols), budget_(budget) {
    size_t first = std::min(initialSymbols, maxSymbols) + kCopySlack<T>;
    // If the full opening size is refused, at most 65,536 symbols are tried before giving up with
    // base still null.
    if (!Take(first)) {
        first = std::min<size_t>(first, 65536);
        if (!Take(first)) return;
    }
    base = static_cast<T*>(std::malloc((kWindowSize + first) * sizeof(T)));
    if (base == nullptr) return;
    if constexpr (std::is_same_v<T, uint16_t>) {
        for (size_t p = 0; p < kWindowSize; ++p) base[p] = static_cast<uint16_t>(kFirstMark + p);
    }
    pos = kWindowSize;
    limit = kWindowSize + first;
}

template <typename T>
PartSink<T>::~PartSink() {
    std::free(base);
    budget_.fetch_add(static_cast<int64_t>(taken_), std::memory_order_relaxed);
}

template <typename T>
bool PartSink<T>::Take(size_t symbols) {
    const int64_t n = static_cast<int64_t>(symbols);
    // fetch_sub returns the value before the subtraction: with 100 left, a request for 150 sees
    // 100 < 150 and puts the 150 back.
    if (budget_.fetch_sub(n, std::memory_order_relaxed) < n) {
        budget_.fetch_add(n, std::memory_order_relaxed);
        return false;
    }
    taken_ += symbols;
    return true;
}

template <typename T>
bool PartSink<T>::Grow(size_t need) {
    if (base == nullptr) return false;
    const size_t have = limit - kWindowSize;
    const size_t used = pos - kWindowSize;
    const size_t cap = max_ + kCopySlack<T>;
    if (used + need > cap) return false;
    size_t wanted = std::min(std::max(have * 2, used + need), cap);
    if (wanted <= have) return limit - pos >= need;
    if (!Take(wanted - have)) {
        // Just the room asked for, when the budget has no more.
        wanted = used + need;
        if (!Take(wanted - have)) return false;
    }
    void* grown = std::realloc(base, (kWindowSize + wanted) * sizeof(T));
    // The old block stays valid when realloc fails; what was taken for the new one remains in
    // taken_ until the destructor returns it.
    if (grown == nullptr) return false;
    base = static_cast<T*>(grown);
    limit = kWindowSize + wanted;
    return true;
}

template <typename T>
void PartSink<T>::Shrink() {
    if (base == nullptr) return;
    const size_t have = limit - kWindowSize;
    const size_t keep = pos - kWindowSize + kCopySlack<T>;
    if (keep >= have) return;
    // The block may move, so pointers got from Symbols() before this call must not be used after
    // it.
    void* shrunk = std::realloc(base, (kWindowSize + keep) * sizeof(T));
    if (shrunk == nullptr) return;
    base = static_cast<T*>(shrunk);
    limit = kWindowSize + keep;
    budget_.fetch_add(static_cast<int64_t>(have - keep), std::memory_order_relaxed);
    taken_ -= have - keep;
}

template class PartSink<uint16_t>;
template class PartSink<uint8_t>;

}  // namespace vxhost::deflate
