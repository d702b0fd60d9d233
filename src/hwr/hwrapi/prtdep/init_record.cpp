// Key 4126: the 192-byte output initialisation record, assembled from one row
// of each part table as the first matching row of initRows names them.
#include <cstring>

#include "database_access.h"

namespace prtdep {
namespace {

constexpr uint32_t kMatchParams[6] = {4, 9, 5, 8, 6, 81};
// One more than 81, the highest index in kMatchParams, so a single count test covers all six
// reads.
constexpr uint32_t kParamsNeeded = 82;

}  // namespace

int32_t AnswerInitRecord(const DatabaseImage& image, const AccessContext* context, uint32_t bufferSize,
                         void* buffer, uint32_t* sizeOut) {
    const InitRecordTable* t = image.initRecords;
    if (t == nullptr || t->initRows == nullptr || context == nullptr) return DB_ERROR;
    for (const uint8_t* part : t->parts)
        if (part == nullptr) return DB_ERROR;
    if (context->params == nullptr || context->paramCount < kParamsNeeded) return DB_NO_PARAM;
    // Tested before the rows are searched, so a size query is answered even when no row would
    // match.
    if (buffer == nullptr || bufferSize < kInitRecordSize) {
        *sizeOut = kInitRecordSize;
        return DB_BUFFER_TOO_SMALL;
    }
    for (uint32_t r = 0; r < t->rowCount; ++r) {
        const InitRow& row = t->initRows[r];
        bool match = true;
        // The loop ends at the first parameter that differs; a row matches only if all six are
        // equal.
        for (uint32_t i = 0; i < 6 && match; ++i) match = int32_t{row.match[i]} == context->params[kMatchParams[i]];
        if (!match) continue;
        // All four part rows are tested before the first copy, so a bad row leaves the buffer
        // untouched.
        for (uint32_t p = 0; p < 4; ++p)
            if (row.part[p] >= t->partRowCounts[p]) return DB_ERROR;
        auto* out = static_cast<uint8_t*>(buffer);
        // Each part has its own row size: row 3 of a part starts 3 * kInitPartSizes[p] bytes into
        // its table and lands at that part's fixed offset.
        for (uint32_t p = 0; p < 4; ++p)
            std::memcpy(out + kInitPartOffsets[p], t->parts[p] + size_t{row.part[p]} * kInitPartSizes[p],
                        kInitPartSizes[p]);
        *sizeOut = kInitRecordSize;
        return DB_OK;
    }
    // sizeOut is left unwritten here.
    return DB_NOT_FOUND;
}

}  // namespace prtdep
