// The list answers: stored lists, option-table lists and quality lists, and
// CompleteListItems, which fills each entry's identifier, attributes and
// default flag from the option table and sub-requests.
#include <cstring>

#include "database_access.h"
#include "heap_block.h"
#include "platform.h"

namespace prtdep {
namespace {

constexpr uint32_t kItemSize = 20;
constexpr uint32_t kWordsPerItem = 5;
enum Word : uint32_t { kValue = 0, kAttr1 = 1, kAttr2 = 2, kAttr3 = 3, kDefaultFlag = 4 };

uint32_t Get(const uint8_t* items, uint32_t word) {
    uint32_t v = 0;
    std::memcpy(&v, items + 4u * word, 4);
    return v;
}
void Set(uint8_t* items, uint32_t word, uint32_t v) { std::memcpy(items + 4u * word, &v, 4); }
uint32_t ItemWord(uint32_t entry, Word w) { return kWordsPerItem * entry + w; }

// What CompleteListItems fills for each list key.
enum class Attributes { None, ModeLists, PaperLists };
struct ListSpec {
    uint16_t key;
    int16_t param;        // list parameter; -1: no identifiers
    Attributes attributes;
    uint16_t defaultKey;  // 0: no default step
};
constexpr ListSpec kLists[] = {
    {4108, 4, Attributes::ModeLists, 20483},   {4109, 4, Attributes::ModeLists, 20483},
    {4110, 5, Attributes::None, 20484},        {4111, 5, Attributes::None, 20484},
    {4112, 28, Attributes::PaperLists, 0},     {4113, 28, Attributes::PaperLists, 0},
    {4114, 7, Attributes::None, 20482},        {4115, 7, Attributes::None, 20482},
    {4116, -1, Attributes::None, 20493},       {4173, -1, Attributes::None, 20496},
    {4174, -1, Attributes::None, 20496},       {4177, 5, Attributes::None, 0},
    {4180, 28, Attributes::PaperLists, 20497},
};
const ListSpec* SpecOf(uint32_t key) {
    for (const ListSpec& s : kLists)
        if (s.key == key) return &s;
    return nullptr;
}

constexpr uint16_t kPaperListKey = 4112;
constexpr uint16_t kQualityDefaultKey = 20485;

// Index of `param` in the option table, or -1.
int32_t FindOption(const OptionTable& t, uint32_t param) {
    if (t.optionParams == nullptr || t.optionCounts == nullptr || t.optionStarts == nullptr) return -1;
    for (uint32_t i = 0; i < t.paramCount; ++i)
        if (t.optionParams[i] == param) return static_cast<int32_t>(i);
    return -1;
}

// The first word of each entry to its place, the words between cleared.
void Spread(uint8_t* items, uint32_t n) {
    for (uint32_t i = n; i-- > 1;) {
        Set(items, ItemWord(i, kValue), Get(items, i));
        Set(items, i, 0);
    }
}

// One sub-request into a word of an entry: the key's leaf under `context`,
// at most four bytes. A leaf of fewer than four bytes would leave part of
// the word as the host's buffer held it, so it counts as a broken database.
int32_t SubRequest(const DatabaseImage& image, uint32_t key, const AccessContext* context, uint8_t* items,
                   uint32_t word) {
    RuleNode leaf{};
    const int32_t r = LookupKey(image, key, context, &leaf);
    if (r != DB_OK) return r;
    uint32_t size = 0;
    if (const int32_t read = ReadLeaf(image, context, 4, items + 4u * word, &size, &leaf); read != DB_OK) return read;
    return size == 4 ? DB_OK : DB_ERROR;
}

// For each entry: the entry's value in parameter `param` of a working copy,
// then the sub-requests keys[k] into words[k].
int32_t EntryAttributes(const DatabaseImage& image, const AccessContext* context, uint8_t* items, uint32_t n,
                        uint32_t param, const uint16_t* keys, const Word* words, uint32_t count) {
    if (context == nullptr) return DB_ERROR;
    if (context->paramCount < param + 1) return DB_NO_PARAM;
    AccessContext* copy = CloneContext(static_cast<uint32_t>(EntryPoint::Drv), context);
    if (copy == nullptr) return DB_ERROR;
    int32_t result = DB_OK;
    for (uint32_t i = 0; i < n && result == DB_OK; ++i) {
        SetWorkingParam(copy, param, static_cast<int32_t>(Get(items, ItemWord(i, kValue))));
        for (uint32_t k = 0; k < count && result == DB_OK; ++k)
            result = SubRequest(image, keys[k], copy, items, ItemWord(i, words[k]));
    }
    FreeContext(copy);
    return result;
}

// Marks in attr3 which entries of list 4113 are also in list 4112.
int32_t MarkAvailability(const DatabaseImage& image, const AccessContext* context, uint8_t* items, uint32_t n) {
    RuleNode leaf{};
    if (const int32_t r = LookupKey(image, kPaperListKey, context, &leaf); r != DB_OK) return r;
    const uint32_t m = LowOf(leaf.value);
    HeapBlock block(platform::GMEM_FIXED, size_t{m} * 4);
    if (!block) return DB_ERROR;
    uint32_t size = 0;
    if (const int32_t r = ReadLeaf(image, context, 4 * m, block.get(), &size, &leaf); r != DB_OK) return r;
    if (size != 4 * m) return DB_ERROR;
    const auto* printable = static_cast<const uint8_t*>(block.get());
    uint32_t l = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (l == m) return DB_ERROR;
        if (Get(items, ItemWord(i, kValue)) == Get(printable, l)) {
            Set(items, ItemWord(i, kAttr3), 0);
            ++l;
        } else {
            Set(items, ItemWord(i, kAttr3), 1);
        }
    }
    return DB_OK;
}

// Reads the (value, flag) pair of a default sub-request.
int32_t ReadDefaultPair(const DatabaseImage& image, const AccessContext* context, const RuleNode& leaf,
                        uint32_t pair[2]) {
    uint8_t bytes[8];
    uint32_t size = 0;
    if (const int32_t r = ReadLeaf(image, context, sizeof bytes, bytes, &size, &leaf); r != DB_OK) return r;
    if (size != sizeof bytes) return DB_ERROR;
    pair[0] = Get(bytes, 0);
    pair[1] = Get(bytes, 1);
    return DB_OK;
}

// Steps 1-3 of a stored list: the key's leaf as 32-bit values in the buffer.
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
    return size == 4 * *n ? DB_OK : DB_ERROR;
}

}  // namespace

int32_t CompleteListItems(const DatabaseImage& image, uint32_t key, const AccessContext* context, uint8_t* items,
                          uint32_t n) {
    const ListSpec* spec = SpecOf(key);
    if (spec == nullptr || items == nullptr) return DB_ERROR;
    Spread(items, n);

    if (spec->param >= 0) {
        const OptionTable* t = image.options;
        const int32_t at = t != nullptr ? FindOption(*t, static_cast<uint32_t>(spec->param)) : -1;
        if (at < 0) return DB_NOT_FOUND;
        const uint32_t m = t->optionCounts[at], start = t->optionStarts[at];
        if (n > m) return DB_ERROR;
        if (t->optionValues == nullptr || t->optionValueIds == nullptr) return DB_ERROR;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t value = Get(items, ItemWord(i, kValue));
            bool found = false;
            for (uint32_t j = 0; j < m && !found; ++j) {
                const uint64_t p = uint64_t{start} + j;
                if (p >= t->valueCount) return DB_ERROR;
                if (t->optionValues[p] == value) {
                    Set(items, ItemWord(i, kAttr1), t->optionValueIds[p]);
                    found = true;
                }
            }
            if (!found) return DB_NOT_FOUND;
        }
    }

    if (spec->attributes == Attributes::ModeLists) {
        static constexpr uint16_t keys[] = {20492, 20491};
        static constexpr Word words[] = {kAttr2, kAttr3};
        if (const int32_t r = EntryAttributes(image, context, items, n, 4, keys, words, 2); r != DB_OK) return r;
    } else if (spec->attributes == Attributes::PaperLists) {
        static constexpr uint16_t keys[] = {20494};
        static constexpr Word words[] = {kAttr2};
        if (const int32_t r = EntryAttributes(image, context, items, n, 28, keys, words, 1); r != DB_OK) return r;
    }
    if (key == 4113) {
        if (const int32_t r = MarkAvailability(image, context, items, n); r != DB_OK) return r;
    }

    if (spec->defaultKey == 0) return DB_OK;
    for (uint32_t i = 0; i < n; ++i) Set(items, ItemWord(i, kDefaultFlag), 0);
    RuleNode leaf{};
    const int32_t found = LookupKey(image, spec->defaultKey, context, &leaf);
    if (found == DB_NOT_FOUND || found == DB_NO_KEY) return DB_OK;
    if (found != DB_OK) return found;
    uint32_t pair[2];
    if (const int32_t r = ReadDefaultPair(image, context, leaf, pair); r != DB_OK) return r;
    for (uint32_t i = 0; i < n; ++i)
        if (Get(items, ItemWord(i, kValue)) == pair[0]) Set(items, ItemWord(i, kDefaultFlag), pair[1]);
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
    const ListSpec* spec = SpecOf(key);
    const OptionTable* t = image.options;
    if (spec == nullptr || t == nullptr) return DB_NOT_FOUND;
    const int32_t at = FindOption(*t, static_cast<uint32_t>(spec->param));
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
        Set(items, i, t->optionValues[p]);
    }
    return CompleteListItems(image, key, context, items, n);
}

int32_t AnswerQualityList(const DatabaseImage& image, uint32_t key, const AccessContext* context,
                          uint32_t bufferSize, void* buffer, uint32_t* sizeOut) {
    uint32_t n = 0;
    if (const int32_t r = StoredValues(image, key, context, bufferSize, buffer, sizeOut, &n); r != DB_OK) return r;
    auto* items = static_cast<uint8_t*>(buffer);
    Spread(items, n);
    if (key == 4118) {
        static constexpr uint16_t keys[] = {20486, 20487};
        static constexpr Word words[] = {kAttr1, kAttr2};
        if (const int32_t r = EntryAttributes(image, context, items, n, 8, keys, words, 2); r != DB_OK) return r;
    }
    RuleNode leaf{};
    if (const int32_t r = LookupKey(image, kQualityDefaultKey, context, &leaf); r != DB_OK) return r;
    uint32_t pair[2];
    if (const int32_t r = ReadDefaultPair(image, context, leaf, pair); r != DB_OK) return r;
    for (uint32_t i = 0; i < n; ++i)
        Set(items, ItemWord(i, kDefaultFlag), Get(items, ItemWord(i, kValue)) == pair[0] ? pair[1] : 0);
    return DB_OK;
}

}  // namespace prtdep
