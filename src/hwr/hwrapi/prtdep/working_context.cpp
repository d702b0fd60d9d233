// Working copies of an AccessContext: one heap block with the record, then
// the parameter slots, then the string slots, in the shape of one entry point.
#include <cstring>

#include "database_access.h"
#include "platform.h"

namespace prtdep {
namespace {

struct Shape {
    uint32_t params, strings;
};
// Indexed by kind: entry 2 gives 13 parameter slots and 5 string slots. CloneContext takes its
// upper bound for kind from the length of this table.
constexpr Shape kShapes[] = {{1, 1}, {95, 0}, {13, 5}, {1, 0}, {4, 0}, {16, 8}};

// Rounds n up to a multiple of a, which must not be zero: RoundUp(52, 8) is 59 / 8 * 8 = 56.
constexpr size_t RoundUp(size_t n, size_t a) { return (n + a - 1) / a * a; }

}  // namespace

// The caller owns the result and releases it with FreeContext, which frees the record and both
// slot arrays at once. String slots are copied as pointers, so the source's texts must outlive the
// copy. A null source gives an empty copy of the same shape.
AccessContext* CloneContext(uint32_t kind, const AccessContext* source) {
    if (kind >= sizeof kShapes / sizeof kShapes[0]) return nullptr;
    const Shape shape = kShapes[kind];
    const size_t paramsAt = RoundUp(sizeof(AccessContext), alignof(int32_t));
    const size_t stringsAt = RoundUp(paramsAt + shape.params * sizeof(int32_t), alignof(const char*));
    const size_t total = stringsAt + shape.strings * sizeof(const char*);
    // GPTR zero-fills the block, so slots that the source does not fill read as 0 or null.
    auto* block = static_cast<uint8_t*>(platform::GlobalAlloc(platform::GPTR, total));
    if (block == nullptr) return nullptr;

    auto* copy = reinterpret_cast<AccessContext*>(block);
    auto* params = reinterpret_cast<int32_t*>(block + paramsAt);
    auto* strings = reinterpret_cast<const char**>(block + stringsAt);
    copy->printer = source != nullptr ? source->printer : nullptr;
    copy->reserved = source != nullptr ? source->reserved : 0;
    copy->printerName = nullptr;
    copy->stringCount = shape.strings;
    copy->strings = shape.strings != 0 ? strings : nullptr;
    copy->paramCount = shape.params;
    copy->params = params;
    if (source != nullptr && source->strings != nullptr) {
        const uint32_t n = source->stringCount < shape.strings ? source->stringCount : shape.strings;
        for (uint32_t i = 0; i < n; ++i) strings[i] = source->strings[i];
    }
    if (source != nullptr && source->params != nullptr) {
        // The smaller count wins: 20 source parameters cloned as kind 2 keep the first 13, while 4
        // leave the last 9 at zero.
        const uint32_t n = source->paramCount < shape.params ? source->paramCount : shape.params;
        std::memcpy(params, source->params, n * sizeof(int32_t));
    }
    return copy;
}

void FreeContext(AccessContext* copy) {
    if (copy != nullptr) platform::GlobalFree(copy);
}

void SetWorkingParam(AccessContext* copy, uint32_t number, int32_t value) {
    // Slots count from 0. A number past the shape's last slot is ignored, and the caller is not
    // told.
    if (copy == nullptr || copy->params == nullptr || number >= copy->paramCount) return;
    // The slots belong to the working copy's own block.
    const_cast<int32_t*>(copy->params)[number] = value;
}

}  // namespace prtdep
