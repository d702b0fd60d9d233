/*
 * Takes zeroed blocks from the platform heap and gives them back, nulling the record so that a
 * second release frees nothing.
 */
#include "mem_block.h"

namespace calmod {

bool AllocBlock(MemBlock& block, size_t bytes) {
    block.handle = platform::GlobalAlloc(platform::GPTR, bytes);
    block.data = block.handle;
    return block.handle != nullptr;
}

void ReleaseBlock(MemBlock& block) {
    if (block.handle != nullptr) platform::GlobalFree(block.handle);
    block.handle = nullptr;
    block.data = nullptr;
}

}  // namespace calmod
