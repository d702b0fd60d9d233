// MemBlock: the owner record of one global-heap block.
#ifndef CALMOD_MEM_BLOCK_H
#define CALMOD_MEM_BLOCK_H

#include <cstddef>

#include "platform.h"

namespace calmod {

struct MemBlock {
    platform::HGlobal handle;  // the block, or null when the record owns nothing
    void* data;                // its address (may point at a caller's buffer when handle is null)
};

// Allocates `bytes` zero-filled bytes into an empty record; false when the heap refuses.
bool AllocBlock(MemBlock& block, size_t bytes);
// Frees an owned block and clears the record; an empty record is left alone.
void ReleaseBlock(MemBlock& block);

// Releases a block when the scope ends.
class BlockGuard {
public:
    explicit BlockGuard(MemBlock& block) : block_(block) {}
    BlockGuard(const BlockGuard&) = delete;
    BlockGuard& operator=(const BlockGuard&) = delete;
    ~BlockGuard() { ReleaseBlock(block_); }

private:
    MemBlock& block_;
};

}  // namespace calmod

#endif
