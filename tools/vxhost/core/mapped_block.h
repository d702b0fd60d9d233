// A block of anonymous memory mapped for one use and unmapped with it, so
// that large buffers go back to the system when done, whatever the sizes of
// those before and after. A block of a huge page or more is mapped in whole
// huge pages on a huge page's boundary and asked for huge pages: fresh
// memory then faults in 2 MiB at a time instead of 4 KiB, which is most of
// the cost of filling it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxhost {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

class MappedBlock {
public:
    MappedBlock() = default;
    MappedBlock(const MappedBlock&) = delete;
    MappedBlock& operator=(const MappedBlock&) = delete;
    ~MappedBlock() { Free(); }

    // `n` bytes (at least 1) of zeros; false, holding nothing, when they
    // cannot be had. A block of `alignment` (a power of two) or more starts
    // on a multiple of it; when the room to align it is refused, it is
    // mapped where the system puts it.
    bool Allocate(size_t n, size_t alignment = kHugePageBytes);
    void Free();

    uint8_t* get() const { return data_; }
    size_t size() const { return size_; }
    // Whether the block starts on a multiple of `alignment`.
    bool AlignedTo(size_t alignment) const { return reinterpret_cast<uintptr_t>(data_) % alignment == 0; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;    // asked for
    size_t mapped_ = 0;  // mapped: whole huge pages for a large block
};

}  // namespace vxhost
