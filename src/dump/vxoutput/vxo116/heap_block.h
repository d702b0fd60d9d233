// Owner records for blocks of the platform's global heap. A block is held
// through the record that allocated it; releasing frees the block and clears
// the record, so releasing a released record does nothing.
#ifndef VXO_HEAP_BLOCK_H
#define VXO_HEAP_BLOCK_H

#include <cstddef>

#include "platform.h"

namespace vxo {

struct BlockOwner {
    void* block;
};

// Allocates a zero-filled block into the record; null on failure.
inline void* AllocateBlock(BlockOwner& owner, std::size_t bytes) {
    owner.block = platform::GlobalAlloc(platform::GPTR, bytes);
    return owner.block;
}

inline void ReleaseBlock(BlockOwner& owner) {
    if (owner.block != nullptr) {
        platform::GlobalFree(owner.block);
        owner.block = nullptr;
    }
}

}  // namespace vxo

#endif
