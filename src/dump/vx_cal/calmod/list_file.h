// The calibration list file in workDir: one text line per calibrated copy,
// "listNumber,key1,key2,key3,name" followed by CR LF.
#ifndef CALMOD_LIST_FILE_H
#define CALMOD_LIST_FILE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cal_codes.h"
#include "calibration_job.h"
#include "list_entry.h"

namespace calmod {

constexpr size_t kMaxListLines = 128;
constexpr size_t kListLineBytes = 128;
// How much of a list file is read: 128 lines of up to 512 bytes each, room
// for every written line (at most 62 bytes) and for hand-edited ones with
// spaces. Only this prefix of a longer file is read and parsed.
constexpr uint32_t kListReadBytes = 64u << 10;
// Characters for new copy names: from the second character on (0 is never chosen).
inline constexpr std::string_view kNameAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

// Writes the decimal digits of `value` and a terminator; answers the digit count.
size_t FormatDecimal(char* out, uint32_t value);

// Builds stem[0..4] + listNumber (at least three digits, the unsigned value of
// its sign extension) + ".ini" into a 32-byte buffer. False when the result is
// not a plain file name (the stem holds a terminator, separator, control
// character or device name).
bool BuildListName(char* out, const char* stem, int16_t listNumber);

// Parses one line of the list file (without its line end). False for an
// invalid line: not exactly five fields, a bad number, or a name field that
// is not a plain file name, whole or cut to the 15 characters a copy takes.
bool ParseListLine(std::string_view line, ListEntry& entry);

// Reads the first kListReadBytes of the list file into job.listFile. A file
// of 2 GiB or more, whose end a 32-bit position cannot reach for an append,
// gives kCalErrFile like an unreadable one (the job then replaces it).
CalCode LoadList(CalibrationJob& job);
CalCode ParseList(CalibrationJob& job);
// The position of the first entry matching the job's key, or kCalFail.
int16_t FindEntry(const CalibrationJob& job);
// Fills newName from inName for kStateNoList or kStateNewEntry: the character
// before the extension's dot becomes one that no listed copy of the same table,
// not the input itself and not the list file uses; when all are taken, the
// oldest such entry is dropped and gives up its character. kCalFail only for
// an inName that the caller should have refused.
CalCode MakeNewName(CalibrationJob& job, int16_t state);
// Zero-fills `capacity` bytes and writes the line; answers its length, or 0
// when it does not fit.
size_t FormatListLine(char* buffer, size_t capacity, int16_t listNumber, int32_t key1, int32_t key2, int32_t key3,
                      const char* name);
// Records the job's copy: a fresh list with the job's line (kStateNoList), the
// kept entries and the job's line when an entry was dropped, or the job's
// line appended (kStateNewEntry). A fresh or rewritten list is written under
// a temporary name and moved into place, so the list file is always either
// the old list or the whole new one.
CalCode WriteList(CalibrationJob& job);
// When MakeNewName dropped an entry: rewrites the list without it (moved into
// place like a rewrite) and removes it from the job, so that WriteList then
// appends. Called before the dropped entry's copy is replaced, so that no
// listed entry ever names a copy made for another key.
CalCode ForgetDroppedEntries(CalibrationJob& job);

}  // namespace calmod

#endif
