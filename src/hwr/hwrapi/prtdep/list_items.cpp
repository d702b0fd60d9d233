// The list answers: stored lists, option-table lists and quality lists, and
// CompleteListItems, which fills each entry's identifier, attributes and
// default flag from the option table and sub-requests.
#include <cstddef>
#include <cstring>

#include "database_access.h"
#include "heap_block.h"
#include "list_requests.h"
#include "platform.h"

namespace prtdep {
namespace {

// The host's buffer holds ListItem records. Before they are spread, the
// values that a stored leaf or the option table delivers stand there packed,
// one 32-bit number each from the buffer's start.
constexpr uint32_t kItemSize = sizeof(ListItem);
constexpr uint32_t kPackedValueSize = sizeof(uint32_t);
enum Field : uint32_t {
    kValue = offsetof(ListItem, optionValue),
    kAttr1 = offsetof(ListItem, attr1),
    kAttr2 = offsetof(ListItem, attr2),
    kAttr3 = offsetof(ListItem, attr3),
    kDefaultFlag = offsetof(ListItem, defaultFlag),
};

constexpr uint32_t FieldAt(uint32_t entry, Field f) { return kItemSize * entry + f; }
constexpr uint32_t PackedAt(uint32_t i) { return kPackedValueSize * i; }

uint32_t Load32(const uint8_t* bytes, uint32_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
}
void Store32(uint8_t* bytes, uint32_t at, uint32_t v) { std::memcpy(bytes + at, &v, sizeof v); }

// The (value, flag) pair that a default sub-request answers.
struct DefaultPair {
    uint32_t value;
    uint32_t flag;
};
static_assert(sizeof(DefaultPair) == 8);

// The sub-requests of each kind of attributes, and the fields they fill.
struct AttributeRequests {
    uint16_t keys[2];
    Field fields[2];
    uint32_t count;
};
constexpr AttributeRequests RequestsOf(ListAttributes a) {
    switch (a) {
        case ListAttributes::Modes:
            return {{20492, 20491}, {kAttr2, kAttr3}, 2};
        case ListAttributes::Papers:
            return {{20494, 0}, {kAttr2, kAttr2}, 1};
        case ListAttributes::Qualities:
            return {{20486, 20487}, {kAttr1, kAttr2}, 2};
        case ListAttributes::None:
            break;
    }
    return {{0, 0}, {kAttr1, kAttr1}, 0};
}

// A list of CompleteListItems: a stored or an option-table list.
const ListRequest* CompletedListOf(uint32_t key) {
    const ListRequest* list = FindListRequest(key);
    if (list == nullptr || (list->answer != ListAnswer::Stored && list->answer != ListAnswer::Option)) return nullptr;
    return list;
}

// Index of `param` in the option table, or -1.
int32_t FindOption(const OptionTable& t, uint32_t param) {
    if (t.optionParams == nullptr || t.optionCounts == nullptr || t.optionStarts == nullptr) return -1;
    for (uint32_t i = 0; i < t.paramCount; ++i)
        if (t.optionParams[i] == param) return static_cast<int32_t>(i);
    return -1;
}

// The packed values to their entries, the packed words between cleared.
void Spread(uint8_t* items, uint32_t n) {
    for (uint32_t i = n; i-- > 1;) {
        Store32(items, FieldAt(i, kValue), Load32(items, PackedAt(i)));
        Store32(items, PackedAt(i), 0);
    }
}

// One sub-request into a field of an entry: the key's leaf under `context`,
// at most four bytes. A leaf of fewer than four bytes would leave part of
// the field as the host's buffer held it, so it counts as a broken database.
int32_t SubRequest(const DatabaseImage& image, uint32_t key, const AccessContext* context, uint8_t* items,
                   uint32_t at) {
    RuleNode leaf{};
    const int32_t r = LookupKey(image, key, context, &leaf);
    if (r != DB_OK) return r;
    uint32_t size = 0;
    if (const int32_t read = ReadLeaf(image, context, 4, items + at, &size, &leaf); read != DB_OK) return read;
    return size == 4 ? DB_OK : DB_ERROR;
}

// For each entry: the entry's value in parameter `param` of a working copy,
// then the attribute sub-requests into their fields.
int32_t EntryAttributes(const DatabaseImage& image, const AccessContext* context, uint8_t* items, uint32_t n,
                        uint32_t param, const AttributeRequests& requests) {
    if (context == nullptr) return DB_ERROR;
    if (context->paramCount < param + 1) return DB_NO_PARAM;
    AccessContext* copy = CloneContext(static_cast<uint32_t>(EntryPoint::Drv), context);
    if (copy == nullptr) return DB_ERROR;
    int32_t result = DB_OK;
    for (uint32_t i = 0; i < n && result == DB_OK; ++i) {
        SetWorkingParam(copy, param, static_cast<int32_t>(Load32(items, FieldAt(i, kValue))));
        for (uint32_t k = 0; k < requests.count && result == DB_OK; ++k)
            result = SubRequest(image, requests.keys[k], copy, items, FieldAt(i, requests.fields[k]));
    }
    FreeContext(copy);
    return result;
}

// Marks in attr3 which entries are also in the printable paper list.
int32_t MarkPrintable(const DatabaseImage& image, const AccessContext* context, uint8_t* items, uint32_t n) {
    RuleNode leaf{};
    if (const int32_t r = LookupKey(image, kPrintablePaperListKey, context, &leaf); r != DB_OK) return r;
    const uint32_t m = LowOf(leaf.value);
    HeapBlock block(platform::GMEM_FIXED, size_t{m} * kPackedValueSize);
    if (!block) return DB_ERROR;
    uint32_t size = 0;
    if (const int32_t r = ReadLeaf(image, context, kPackedValueSize * m, block.get(), &size, &leaf); r != DB_OK)
        return r;
    if (size != kPackedValueSize * m) return DB_ERROR;
    const auto* printable = static_cast<const uint8_t*>(block.get());
    uint32_t l = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (l == m) return DB_ERROR;
        if (Load32(items, FieldAt(i, kValue)) == Load32(printable, PackedAt(l))) {
            Store32(items, FieldAt(i, kAttr3), 0);
            ++l;
        } else {
            Store32(items, FieldAt(i, kAttr3), 1);
        }
    }
    return DB_OK;
}

// Reads the default pair of a default sub-request's leaf.
int32_t ReadDefaultPair(const DatabaseImage& image, const AccessContext* context, const RuleNode& leaf,
                        DefaultPair* pair) {
    uint32_t size = 0;
    if (const int32_t r = ReadLeaf(image, context, sizeof *pair, pair, &size, &leaf); r != DB_OK) return r;
    return size == sizeof *pair ? DB_OK : DB_ERROR;
}

// The values of a stored list: the key's leaf as packed 32-bit values in the
// buffer, which must have room for the whole list (size query otherwise).
int32_t StoredValues(const DatabaseImage& image, uint32_t key, const AccessContext* context, uint32_t bufferSize,
                     void* buffer, uint32_t* sizeOut, uint32_t* n) {
    RuleNode leaf{};
    if (const int32_t r = LookupKey(image, key, context, &leaf); r != DB_OK) return r;
    *n = LowOf(leaf.value);
    const uint32_t need = kItemSize * *n;
    if (buffer == nullptr || bufferSize < need) {
        *sizeOut = need;
        return DB_BUFFER_TOO_SMALL;
    }
    uint32_t size = 0;
    if (const int32_t r = ReadLeaf(image, context, need, buffer, &size, &leaf); r != DB_OK) return r;
    // The entries are spread from n 32-bit values; a leaf of another size
    // (bytes, text, a record) does not hold them.
    return size == kPackedValueSize * *n ? DB_OK : DB_ERROR;
}

}  // namespace

int32_t CompleteListItems(const DatabaseImage& image, uint32_t key, const AccessContext* context, uint8_t* items,
                          uint32_t n) {
    const ListRequest* list = CompletedListOf(key);
    if (list == nullptr || items == nullptr) return DB_ERROR;
    Spread(items, n);

    if (list->param >= 0) {
        const OptionTable* t = image.options;
        const int32_t at = t != nullptr ? FindOption(*t, static_cast<uint32_t>(list->param)) : -1;
        if (at < 0) return DB_NOT_FOUND;
        const uint32_t m = t->optionCounts[at], start = t->optionStarts[at];
        if (n > m) return DB_ERROR;
        if (t->optionValues == nullptr || t->optionValueIds == nullptr) return DB_ERROR;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t value = Load32(items, FieldAt(i, kValue));
            bool found = false;
            for (uint32_t j = 0; j < m && !found; ++j) {
                const uint64_t p = uint64_t{start} + j;
                if (p >= t->valueCount) return DB_ERROR;
                if (t->optionValues[p] == value) {
                    Store32(items, FieldAt(i, kAttr1), t->optionValueIds[p]);
                    found = true;
                }
            }
            if (!found) return DB_NOT_FOUND;
        }
    }

    if (const AttributeRequests requests = RequestsOf(list->attributes); requests.count > 0) {
        const auto param = static_cast<uint32_t>(list->param);
        if (const int32_t r = EntryAttributes(image, context, items, n, param, requests); r != DB_OK) return r;
    }
    if (list->marksPrintable) {
        if (const int32_t r = MarkPrintable(image, context, items, n); r != DB_OK) return r;
    }

    if (list->defaultKey == 0) return DB_OK;
    for (uint32_t i = 0; i < n; ++i) Store32(items, FieldAt(i, kDefaultFlag), 0);
    RuleNode leaf{};
    const int32_t found = LookupKey(image, list->defaultKey, context, &leaf);
    if (found == DB_NOT_FOUND || found == DB_NO_KEY) return DB_OK;
    if (found != DB_OK) return found;
    DefaultPair pair{};
    if (const int32_t r = ReadDefaultPair(image, context, leaf, &pair); r != DB_OK) return r;
    for (uint32_t i = 0; i < n; ++i)
        if (Load32(items, FieldAt(i, kValue)) == pair.value) Store32(items, FieldAt(i, kDefaultFlag), pair.flag);
    return DB_OK;
}

int32_t AnswerStoredList(const DatabaseImage& image, uint32_t key, const AccessContext* context,
                         uint32_t bufferSize, void* buffer, uint32_t* sizeOut) {
    uint32_t n = 0;
    if (const int32_t r = StoredValues(image, key, context, bufferSize, buffer, sizeOut, &n); r != DB_OK) return r;
    return CompleteListItems(image, key, context, static_cast<uint8_t*>(buffer), n);
}

int32_t AnswerOptionList(const DatabaseImage& image, uint32_t key, const AccessContext* context,
                         uint32_t bufferSize, void* buffer, uint32_t* sizeOut) {
    const ListRequest* list = CompletedListOf(key);
    const OptionTable* t = image.options;
    if (list == nullptr || t == nullptr) return DB_NOT_FOUND;
    const int32_t at = FindOption(*t, static_cast<uint32_t>(list->param));
    if (at < 0) return DB_NOT_FOUND;
    const uint32_t n = t->optionCounts[at];
    if (buffer == nullptr || bufferSize < kItemSize * n) {
        *sizeOut = kItemSize * n;
        return DB_BUFFER_TOO_SMALL;
    }
    auto* items = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t p = uint64_t{t->optionStarts[at]} + i;
        if (p >= t->valueCount || t->optionValues == nullptr) return DB_ERROR;
        Store32(items, PackedAt(i), t->optionValues[p]);
    }
    return CompleteListItems(image, key, context, items, n);
}

int32_t AnswerQualityList(const DatabaseImage& image, uint32_t key, const AccessContext* context,
                          uint32_t bufferSize, void* buffer, uint32_t* sizeOut) {
    const ListRequest* list = FindListRequest(key);
    if (list == nullptr || list->answer != ListAnswer::Quality) return DB_NOT_FOUND;
    uint32_t n = 0;
    if (const int32_t r = StoredValues(image, key, context, bufferSize, buffer, sizeOut, &n); r != DB_OK) return r;
    auto* items = static_cast<uint8_t*>(buffer);
    Spread(items, n);
    if (const AttributeRequests requests = RequestsOf(list->attributes); requests.count > 0) {
        const auto param = static_cast<uint32_t>(list->param);
        if (const int32_t r = EntryAttributes(image, context, items, n, param, requests); r != DB_OK) return r;
    }
    // Unlike the other lists, a quality list without its default fails.
    RuleNode leaf{};
    if (const int32_t r = LookupKey(image, list->defaultKey, context, &leaf); r != DB_OK) return r;
    DefaultPair pair{};
    if (const int32_t r = ReadDefaultPair(image, context, leaf, &pair); r != DB_OK) return r;
    for (uint32_t i = 0; i < n; ++i)
        Store32(items, FieldAt(i, kDefaultFlag), Load32(items, FieldAt(i, kValue)) == pair.value ? pair.flag : 0);
    return DB_OK;
}

}  // namespace prtdep
