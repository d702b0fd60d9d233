// ReadLeaf: the size-query protocol and the delivery of a leaf's elements.
#include <cstring>

#include "database_access.h"

namespace prtdep {
namespace {

// Writes element i as four bytes; memcpy is used because the caller's buffer need not be aligned
// for 32-bit access.
void Put32(uint8_t* out, uint32_t i, uint32_t v) { std::memcpy(out + 4u * i, &v, 4); }

bool InPool(const void* pool, uint32_t poolCount, uint32_t position, uint32_t count) {
    // Widened to 64 bits so the sum cannot wrap. In a pool of 10, position 8 with count 2 fits and
    // count 3 does not.
    return pool != nullptr && uint64_t{position} + count <= poolCount;
}

}  // namespace

// Works out the size from the leaf first, then delivers. Pool ranges are tested only on delivery,
// so a size query can succeed for a leaf whose delivery gives DB_ERROR.
int32_t ReadLeaf(const DatabaseImage& image, const AccessContext* context, uint32_t bufferSize, void* buffer,
                 uint32_t* sizeOut, const RuleNode* leaf) {
    if (leaf == nullptr || sizeOut == nullptr) return DB_ERROR;
    const auto type = static_cast<RuleNodeType>(NodeTypeOf(leaf->descriptor));
    const uint32_t position = NodeIndexOf(leaf->descriptor);
    const uint32_t count = LowOf(leaf->value);

    uint32_t size = 0;
    switch (type) {
        case RuleNodeType::LeafBytes:
            size = count;
            break;
        case RuleNodeType::LeafInt32:
        case RuleNodeType::LeafInt8:
        case RuleNodeType::LeafInt16:
        case RuleNodeType::LeafUInt8:
        case RuleNodeType::LeafUInt16:
            // Narrow integers are widened on delivery, so three 16-bit elements need 12 bytes.
            size = 4 * count;
            break;
        case RuleNodeType::LeafWideText:
            size = 2 * count;
            break;
        case RuleNodeType::LeafComputed: {
            uint32_t computedSize = 0;
            // A call without a buffer asks only for the size, so DB_BUFFER_TOO_SMALL is an
            // expected answer. DB_NOT_FOUND becomes size 0; with a buffer, the second call below
            // then returns it to the caller.
            const int32_t r = ComputeRecord(image, count, context, 0, nullptr, &computedSize);
            if (r == DB_OK || r == DB_BUFFER_TOO_SMALL)
                size = computedSize;
            else if (r == DB_NOT_FOUND)
                size = 0;
            else
                return r;
            break;
        }
        default:
            return DB_ERROR;
    }
    // A null buffer ends here even for size 0. Nothing has been written to the buffer yet.
    if (buffer == nullptr || bufferSize < size) {
        *sizeOut = size;
        return DB_BUFFER_TOO_SMALL;
    }

    auto* out = static_cast<uint8_t*>(buffer);
    switch (type) {
        case RuleNodeType::LeafComputed: {
            uint32_t computedSize = 0;
            const int32_t r = ComputeRecord(image, count, context, bufferSize, buffer, &computedSize);
            if (r != DB_OK) return r;
            break;
        }
        case RuleNodeType::LeafInt32:
            if (!InPool(image.int32Pool, image.int32Count, position, count)) return DB_ERROR;
            for (uint32_t i = 0; i < count; ++i) Put32(out, i, static_cast<uint32_t>(image.int32Pool[position + i]));
            break;
        case RuleNodeType::LeafInt16:
        case RuleNodeType::LeafUInt16:
            if (!InPool(image.int16Pool, image.int16Count, position, count)) return DB_ERROR;
            for (uint32_t i = 0; i < count; ++i) {
                const uint16_t e = image.int16Pool[position + i];
                // The pool holds raw 16-bit patterns and the leaf type decides the sign: 0xFFFE
                // becomes -2 for LeafInt16 and 65534 for LeafUInt16.
                const uint32_t v = type == RuleNodeType::LeafInt16
                                       ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(e)))
                                       : uint32_t{e};
                Put32(out, i, v);
            }
            break;
        // The first switch has already refused unknown types, so only byte, wide text and 8-bit
        // integer leaves arrive here.
        default:  // the byte-pool leaves
            if (!InPool(image.bytePool, image.byteCount, position, count)) return DB_ERROR;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t e = image.bytePool[position + i];
                if (type == RuleNodeType::LeafBytes) {
                    out[i] = e;
                } else if (type == RuleNodeType::LeafWideText) {
                    // Wide text is stored as one byte per character and widened with a zero high
                    // byte, so it can hold only codes up to 255.
                    const char16_t c = e;
                    std::memcpy(out + 2u * i, &c, 2);
                } else if (type == RuleNodeType::LeafInt8) {
                    // The cast through int8_t extends the sign: 0xFF is delivered as -1, where
                    // LeafUInt8 below gives 255.
                    Put32(out, i, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(e))));
                } else {
                    Put32(out, i, e);
                }
            }
            break;
    }
    *sizeOut = size;
    return DB_OK;
}

}  // namespace prtdep
