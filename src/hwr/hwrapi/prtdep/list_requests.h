// The driver-database keys that the dispatcher answers itself rather than
// by the common path, and what each of those answers holds: the one table
// that the dispatcher and the list procedures read.
#ifndef PRTDEP_LIST_REQUESTS_H
#define PRTDEP_LIST_REQUESTS_H

#include <cstdint>

namespace prtdep {

// How a key is answered.
enum class ListAnswer : uint8_t {
    Stored,      // the key's leaf holds the values
    Option,      // the option table holds the values of the list's parameter
    Quality,     // the key's leaf holds the values; its own attributes and default
    Composite,   // a composite command list
    InitRecord,  // the output initialisation record
};

// The sub-requests that fill an entry's attributes.
enum class ListAttributes : uint8_t {
    None,
    Modes,      // attr2, attr3 from 20492, 20491 with parameter 4 set to the value
    Papers,     // attr2 from 20494 with parameter 28 set to the value
    Qualities,  // attr1, attr2 from 20486, 20487 with parameter 8 set to the value
};

struct ListRequest {
    uint16_t key;
    ListAnswer answer;
    int16_t param;              // parameter the values belong to; -1: none (no identifiers)
    ListAttributes attributes;
    bool marksPrintable;        // attr3: 0 when the value is also in the paper list, else 1
    uint16_t defaultKey;        // sub-request of the (value, flag) default pair; 0: none
};

inline constexpr ListRequest kListRequests[] = {
    // key  answer                param  attributes                 marks  default
    {4108, ListAnswer::Stored,     4,    ListAttributes::Modes,     false, 20483},
    {4109, ListAnswer::Option,     4,    ListAttributes::Modes,     false, 20483},
    {4110, ListAnswer::Stored,     5,    ListAttributes::None,      false, 20484},
    {4111, ListAnswer::Option,     5,    ListAttributes::None,      false, 20484},
    {4112, ListAnswer::Stored,     28,   ListAttributes::Papers,    false, 0},
    {4113, ListAnswer::Stored,     28,   ListAttributes::Papers,    true,  0},
    {4114, ListAnswer::Stored,     7,    ListAttributes::None,      false, 20482},
    {4115, ListAnswer::Option,     7,    ListAttributes::None,      false, 20482},
    {4116, ListAnswer::Stored,     -1,   ListAttributes::None,      false, 20493},
    {4118, ListAnswer::Quality,    8,    ListAttributes::Qualities, false, 20485},
    {4119, ListAnswer::Quality,    -1,   ListAttributes::None,      false, 20485},
    {4120, ListAnswer::Composite,  -1,   ListAttributes::None,      false, 0},
    {4121, ListAnswer::Composite,  -1,   ListAttributes::None,      false, 0},
    {4122, ListAnswer::Composite,  -1,   ListAttributes::None,      false, 0},
    {4123, ListAnswer::Composite,  -1,   ListAttributes::None,      false, 0},
    {4124, ListAnswer::Composite,  -1,   ListAttributes::None,      false, 0},
    {4125, ListAnswer::Composite,  -1,   ListAttributes::None,      false, 0},
    {4126, ListAnswer::InitRecord, -1,   ListAttributes::None,      false, 0},
    {4173, ListAnswer::Stored,     -1,   ListAttributes::None,      false, 20496},
    {4174, ListAnswer::Stored,     -1,   ListAttributes::None,      false, 20496},
    {4177, ListAnswer::Stored,     5,    ListAttributes::None,      false, 0},
    {4180, ListAnswer::Stored,     28,   ListAttributes::Papers,    false, 20497},
};

// The list whose values the paper availability marks are looked up in.
inline constexpr uint16_t kPrintablePaperListKey = 4112;

// The entry of `key` (its low 16 bits), or null for a key of the common path.
constexpr const ListRequest* FindListRequest(uint32_t key) {
    for (const ListRequest& r : kListRequests)
        if (r.key == (key & 0xFFFFu)) return &r;
    return nullptr;
}

}  // namespace prtdep

#endif
