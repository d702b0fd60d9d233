// An owner of one global-heap block, freed when the owner goes.
#ifndef PRTDEP_HEAP_BLOCK_H
#define PRTDEP_HEAP_BLOCK_H

#include <cstddef>

#include "platform.h"

namespace prtdep {

class HeapBlock {
public:
    HeapBlock(uint32_t flags, size_t bytes) : block_(platform::GlobalAlloc(flags, bytes)) {}
    ~HeapBlock() {
        if (block_ != nullptr) platform::GlobalFree(block_);
    }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;

    void* get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }

private:
    void* block_;
};

}  // namespace prtdep

#endif
