#include "mapped_block.h"

#include <sys/mman.h>

#include <cstdint>

namespace vxhost {

namespace {

void* Map(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// `n` bytes starting at a multiple of `alignment`: mapped with room to
// spare, the spare cut off either side. Null when that room is refused.
void* MapAligned(size_t n, size_t alignment) {
    if (n > SIZE_MAX - alignment) return nullptr;
    uint8_t* const p = static_cast<uint8_t*>(Map(n + alignment));
    if (p == nullptr) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const size_t head = static_cast<size_t>(((at + alignment - 1) & ~(uintptr_t{alignment} - 1)) - at);
    if (head > 0) munmap(p, head);
    munmap(p + head + n, alignment - head);
    return p + head;
}

// A large block's length in whole huge pages, so that its last stretch
// faults in as one too.
size_t Mapped(size_t n) {
    if (n < kHugePageBytes || n > SIZE_MAX - kHugePageBytes) return n;
    return (n + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
}

// Only a hint: without huge pages the memory works the same, slower to fill.
void AskHuge(void* p, size_t n) {
    if (n >= kHugePageBytes) madvise(p, n, MADV_HUGEPAGE);
}

}  // namespace

bool MappedBlock::Allocate(size_t n, size_t alignment) {
    Free();
    if (n == 0) return false;
    const size_t length = Mapped(n);
    void* p = alignment > 1 && length >= alignment ? MapAligned(length, alignment) : nullptr;
    if (p == nullptr) p = Map(length);
    if (p == nullptr) return false;
    AskHuge(p, length);
    data_ = static_cast<uint8_t*>(p);
    size_ = n;
    mapped_ = length;
    return true;
}

void MappedBlock::Free() {
    if (data_ != nullptr) munmap(data_, mapped_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

}  // namespace vxhost
