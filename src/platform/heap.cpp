// The global heap: fixed or zero-filled blocks, each known until freed so
// that a free of an unknown block is refused instead of corrupting memory.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "fault_injection.h"
#include "live_counts.h"
#include "platform.h"

namespace platform_impl {
namespace {

struct HeapState {
    std::mutex mutex;
    std::unordered_set<void*> blocks;
};

HeapState& Heap() {
    static HeapState* state = new HeapState;  // outlives static destructors of callers
    return *state;
}

}  // namespace
}  // namespace platform_impl

namespace platform {

HGlobal GlobalAlloc(uint32_t flags, size_t bytes) {
    using namespace platform_impl;
    if (ShouldFail(Call::GlobalAlloc)) return nullptr;
    const size_t size = bytes == 0 ? 1 : bytes;
    void* block = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
    if (block == nullptr) return nullptr;
    {
        HeapState& heap = Heap();
        std::lock_guard lock(heap.mutex);
        heap.blocks.insert(block);
    }
    ++Live().heap;
    return block;
}

HGlobal GlobalFree(HGlobal block) {
    using namespace platform_impl;
    if (block == nullptr) return nullptr;
    {
        HeapState& heap = Heap();
        std::lock_guard lock(heap.mutex);
        if (heap.blocks.erase(block) == 0) return block;
    }
    std::free(block);
    --Live().heap;
    return nullptr;
}

}  // namespace platform
