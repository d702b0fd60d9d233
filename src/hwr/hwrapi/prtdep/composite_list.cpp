// Composite command lists: the concatenation of the leaves that several
// parts of the database answer for the internal key 20488.
#include "database_access.h"
#include "heap_block.h"
#include "platform.h"

namespace prtdep {
namespace {

// Answers one key by finding its list, resolving the list's part nodes into leaves, and copying
// those leaves back to back into the caller's buffer. AnswerCompositeList runs in three passes
// over the same slots: EvaluateNode fills them, ReadLeaf without a buffer measures them, and
// ReadLeaf with the buffer writes them. Nothing is written to the buffer until the whole size is
// known to fit.
constexpr uint32_t kPartKey = 20488;

}  // namespace

int32_t AnswerCompositeList(const DatabaseImage& image, uint32_t key, const AccessContext* context,
                            uint32_t bufferSize, void* buffer, uint32_t* sizeOut) {
    const CompositeTable* t = image.composites;
    if (t == nullptr || t->compositeKeys == nullptr || t->compositePartCounts == nullptr ||
        t->compositeStarts == nullptr)
        return DB_NOT_FOUND;
    // listCount itself means "not found"; the loop ends at the first match, so an earlier
    // duplicate key wins.
    uint32_t list = t->listCount;
    for (uint32_t i = 0; i < t->listCount && list == t->listCount; ++i)
        if (t->compositeKeys[i] == key) list = i;
    if (list == t->listCount) return DB_NOT_FOUND;

    const uint32_t h = t->compositePartCounts[list];
    HeapBlock block(platform::GMEM_FIXED, size_t{h} * sizeof(RuleNode));
    if (!block) return DB_ERROR;
    auto* slots = static_cast<RuleNode*>(block.get());
    for (uint32_t m = 0; m < h; ++m) {
        // Added in 64 bits, so a large start cannot wrap round and pass the range test.
        const uint64_t position = uint64_t{t->compositeStarts[list]} + m;
        if (t->compositeNodes == nullptr || position >= t->partCount) return DB_ERROR;
        const uint32_t node = t->compositeNodes[position];
        if (image.nodes == nullptr || node >= image.nodeCount) return DB_ERROR;
        slots[m] = RuleNode{0, 0};  // an empty slot: descriptor 0 is no leaf
        const int32_t r = EvaluateNode(image, kPartKey, context, image.nodes[node].descriptor,
                                       image.nodes[node].value, &slots[m]);
        // A part without an answer is left out of the list; other failures end the request.
        if (r != DB_OK && r != DB_NOT_FOUND) return r;
    }

    uint64_t total = 0;
    for (uint32_t m = 0; m < h; ++m) {
        if (slots[m].descriptor == 0) continue;
        uint32_t size = 0;
        // With no buffer, DB_BUFFER_TOO_SMALL is the normal reply and brings the size.
        const int32_t r = ReadLeaf(image, context, 0, nullptr, &size, &slots[m]);
        if (r != DB_OK && r != DB_BUFFER_TOO_SMALL) return r;
        total += size;
    }
    if (total > UINT32_MAX) return DB_ERROR;
    if (buffer == nullptr || bufferSize < total) {
        *sizeOut = static_cast<uint32_t>(total);
        return DB_BUFFER_TOO_SMALL;
    }

    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t offset = 0;
    for (uint32_t m = 0; m < h; ++m) {
        if (slots[m].descriptor == 0) continue;
        uint32_t size = 0;
        // Each leaf gets only the room left after the leaves before it.
        const int32_t r = ReadLeaf(image, context, bufferSize - offset, out + offset, &size, &slots[m]);
        if (r != DB_OK) return r;
        offset += size;
    }
    *sizeOut = offset;
    return DB_OK;
}

}  // namespace prtdep
