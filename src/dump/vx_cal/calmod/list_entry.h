// ListEntry: one parsed line of the calibration list file.
#ifndef CALMOD_LIST_ENTRY_H
#define CALMOD_LIST_ENTRY_H

#include <cstdint>

namespace calmod {

constexpr int16_t kDroppedEntry = -1;

struct ListEntry {
    int16_t index;       // position among the lines taken, from 1; -1 when dropped
    int16_t listNumber;
    int32_t key1;
    int32_t key2;
    int32_t key3;
    char name[16];       // the name field's first 16 bytes, terminated when shorter
};

}  // namespace calmod

#endif
