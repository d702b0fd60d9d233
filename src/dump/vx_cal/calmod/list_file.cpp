#include "list_file.h"

#include <array>
#include <cstring>

#include "file_access.h"
#include "file_name.h"

namespace calmod {
namespace {

constexpr size_t kFieldCount = 5;
constexpr size_t kAlphabetFirst = 1;  // '1'

struct LineSpan {
    size_t start;
    size_t length;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits the content into at most 128 non-empty lines ending at CR, LF or NUL.
// A NUL ends the text; a last line without an end is not taken.
size_t SplitLines(const char* text, size_t length, std::array<LineSpan, kMaxListLines>& lines) {
    size_t count = 0;
    size_t start = 0;
    size_t current = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n' && c != '\0') {
            if (current == 0) start = i;
            ++current;
            continue;
        }
        if (current > 0) {
            lines[count++] = {start, current};
            if (count == kMaxListLines) break;
        }
        if (c == '\0') break;
        current = 0;
    }
    return count;
}

std::string_view Trim(std::string_view field) {
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    return field;
}

// Digits accumulate modulo 2^32; a '-' after digits only makes the value -1;
// an empty field is 0.
bool ParseNumber(std::string_view field, uint32_t& value) {
    value = 0;
    for (char c : field) {
        if (c == '-') {
            value = 0xFFFFFFFFu;
            return true;
        }
        if (c < '0' || c > '9') return false;
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return true;
}

size_t AppendDecimal(char* out, size_t at, uint32_t value) { return at + FormatDecimal(out + at, value); }

bool HasDroppedEntry(const CalibrationJob& job) {
    const ListEntry* entries = static_cast<const ListEntry*>(job.entries.data);
    for (int16_t i = 0; i < job.entryCount; ++i)
        if (entries[i].index == kDroppedEntry) return true;
    return false;
}

// Writes the kept entries, then `ownLine` when given, to the temporary list
// file, flushes it and moves it over the list file. The temporary is removed
// on failure.
CalCode ReplaceList(CalibrationJob& job, const char* ownLine, size_t ownLength) {
    // The path is built before the temporary exists, so that a failure can still remove it.
    MemBlock tempPath{};
    CalCode result = BuildPath(tempPath, job.workDir, kListTempName);
    if (result != kCalOk) return AsJobResult(result);
    BlockGuard tempPathGuard(tempPath);
    FileRef file{};
    result = CreateFreshFile(file, job.workDir, kListTempName);
    if (result != kCalOk) return AsJobResult(result);
    result = OpenFile(file, job.workDir, kListTempName, kModeUpdate);
    if (result == kCalOk) result = SeekTo(file, 0);
    const ListEntry* entries = Entries(job);
    for (int16_t i = 0; i < job.entryCount && result == kCalOk; ++i) {
        const ListEntry& e = entries[i];
        if (e.index == kDroppedEntry) continue;
        char entryLine[kListLineBytes];
        const size_t length = FormatListLine(entryLine, sizeof entryLine, e.listNumber, e.key1, e.key2, e.key3, e.name);
        result = length == 0 ? kCalErrFile : WriteBytes(file, entryLine, static_cast<uint32_t>(length));
    }
    if (result == kCalOk && ownLine != nullptr) result = WriteBytes(file, ownLine, static_cast<uint32_t>(ownLength));
    if (result == kCalOk) result = FlushFile(file);
    CloseFile(file);
    if (result == kCalOk) result = MoveIntoPlace(job.workDir, kListTempName, job.listName);
    if (result != kCalOk) DiscardFile(static_cast<const char16_t*>(tempPath.data));
    return AsJobResult(result);
}

}  // namespace

size_t FormatDecimal(char* out, uint32_t value) {
    size_t digits = 0;
    for (uint32_t divisor = 1000000000u; divisor > 0; divisor /= 10u) {
        const uint32_t digit = value / divisor;
        value %= divisor;
        if (digit != 0 || digits > 0 || divisor == 1) out[digits++] = static_cast<char>('0' + digit);
    }
    out[digits] = '\0';
    return digits;
}

bool BuildListName(char* out, const char* stem, int16_t listNumber) {
    std::memset(out, 0, kListNameBytes);
    std::memcpy(out, stem, 5);
    char digits[12] = {};
    const size_t count = FormatDecimal(digits, static_cast<uint32_t>(static_cast<int32_t>(listNumber)));
    size_t at = 5;
    for (size_t pad = count; pad < 3; ++pad) out[at++] = '0';
    std::memcpy(out + at, digits, count);
    at += count;
    std::memcpy(out + at, ".ini", 4);
    at += 4;
    // A terminator inside the stem would cut the name short; the whole name must be plain.
    return ::strnlen(out, kListNameBytes) == at && IsPlainFileName(std::string_view(out, at));
}

bool ParseListLine(std::string_view line, ListEntry& entry) {
    std::array<std::string_view, kFieldCount> fields{};
    size_t fieldCount = 1;
    size_t fieldStart = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != ',') continue;
        if (fieldCount == kFieldCount) return false;
        fields[fieldCount - 1] = line.substr(fieldStart, i - fieldStart);
        fieldStart = i + 1;
        ++fieldCount;
    }
    fields[fieldCount - 1] = line.substr(fieldStart);
    if (fieldCount != kFieldCount) return false;

    std::array<uint32_t, 4> numbers{};
    for (size_t f = 0; f < numbers.size(); ++f)
        if (!ParseNumber(Trim(fields[f]), numbers[f])) return false;
    const std::string_view name = Trim(fields[4]);
    // The name becomes a file name in workDir, and a copy takes its first 15
    // characters: only a name that is plain both whole and cut is accepted.
    if (!IsPlainFileName(name) || !IsPlainFileName(name.substr(0, kNameBytes - 1))) return false;

    entry.listNumber = static_cast<int16_t>(numbers[0] & 0xFFFFu);
    entry.key1 = static_cast<int32_t>(numbers[1]);
    entry.key2 = static_cast<int32_t>(numbers[2]);
    entry.key3 = static_cast<int32_t>(numbers[3]);
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, name.data(), name.size() < sizeof entry.name ? name.size() : sizeof entry.name);
    return true;
}

CalCode LoadList(CalibrationJob& job) {
    if (!BuildListName(job.listName, job.names->listStem, job.key->listNumber)) return kCalErrOpen;
    return ReadFilePrefix(job.listFile, job.workDir, job.listName, kListReadBytes);
}

CalCode ParseList(CalibrationJob& job) {
    job.entryCount = 0;
    const auto* text = static_cast<const char*>(job.listFile.data.data);
    const size_t length = job.listFile.length > 0 ? static_cast<size_t>(job.listFile.length) : 0;
    std::array<LineSpan, kMaxListLines> lines{};
    const size_t count = text == nullptr ? 0 : SplitLines(text, length, lines);
    if (count == 0) return kCalOk;
    ReleaseBlock(job.entries);
    if (!AllocBlock(job.entries, count * sizeof(ListEntry))) return kCalErrMemory;
    ListEntry* entries = Entries(job);
    for (size_t i = 0; i < count; ++i) {
        if (!ParseListLine(std::string_view(text + lines[i].start, lines[i].length), entries[i])) return kCalFail;
        entries[i].index = static_cast<int16_t>(i + 1);
    }
    job.entryCount = static_cast<int16_t>(count);
    return kCalOk;
}

int16_t FindEntry(const CalibrationJob& job) {
    const auto* entries = static_cast<const ListEntry*>(job.entries.data);
    const CalibrationKey& key = *job.key;
    for (int16_t i = 0; i < job.entryCount; ++i) {
        const ListEntry& e = entries[i];
        if (e.listNumber == key.listNumber && e.key1 == key.key1 && e.key2 == key.key2 && e.key3 == key.key3)
            return i;
    }
    return kCalFail;
}

CalCode MakeNewName(CalibrationJob& job, int16_t state) {
    const char* inName = job.names->inName;
    std::memset(job.newName, 0, sizeof job.newName);
    size_t length = 0;
    while (length < kNameBytes && inName[length] != '\0') {
        job.newName[length] = Lower(inName[length]);
        ++length;
    }
    size_t dot = length;
    for (size_t i = 0; i < length; ++i)
        if (inName[i] == '.') dot = i;
    // The caller refuses names without a '.' at index 1 or later; a name that
    // fills all 16 bytes has no terminator to keep.
    if (dot == length || dot == 0 || length >= kNameBytes) return kCalFail;
    const size_t pos = dot - 1;
    // The input's own character is never chosen, so that a copy never takes
    // the input table file's name (the two directories may be one).
    const char own = Lower(inName[pos]);
    // Nor the character that would give the list file's own name, letter case
    // aside: the list line written after the copy would replace the copy.
    char listOwn = '\0';
    if (::strnlen(job.listName, kListNameBytes) == length) {
        bool same = true;
        for (size_t c = 0; c < length && same; ++c) same = c == pos || Lower(job.listName[c]) == job.newName[c];
        if (same) listOwn = Lower(job.listName[pos]);
    }
    const auto taken = [&](char c) { return c == own || (listOwn != '\0' && c == listOwn); };

    ListEntry* entries = Entries(job);
    std::array<ListEntry*, kMaxListLines> candidates{};
    size_t candidateCount = 0;
    for (int16_t i = 0; state == kStateNewEntry && i < job.entryCount && candidateCount < kMaxListLines; ++i) {
        bool same = true;
        for (size_t c = 0; c < length && same; ++c)
            same = c == pos || Lower(entries[i].name[c]) == Lower(inName[c]);
        if (same) candidates[candidateCount++] = &entries[i];
    }

    for (size_t a = kAlphabetFirst; a < kNameAlphabet.size(); ++a) {
        bool used = taken(kNameAlphabet[a]);
        for (size_t c = 0; c < candidateCount && !used; ++c) used = Lower(candidates[c]->name[pos]) == kNameAlphabet[a];
        if (!used) {
            job.newName[pos] = kNameAlphabet[a];
            return kCalOk;
        }
    }
    // Every character is taken: the oldest candidate gives up its name.
    ListEntry* oldest = nullptr;
    for (size_t c = 0; c < candidateCount; ++c)
        if (!taken(Lower(candidates[c]->name[pos])) && (oldest == nullptr || candidates[c]->index < oldest->index))
            oldest = candidates[c];
    if (oldest == nullptr) return kCalFail;
    job.newName[pos] = oldest->name[pos];
    oldest->index = kDroppedEntry;
    return kCalOk;
}

size_t FormatListLine(char* buffer, size_t capacity, int16_t listNumber, int32_t key1, int32_t key2, int32_t key3,
                      const char* name) {
    std::memset(buffer, 0, capacity);
    const size_t nameLength = ::strnlen(name, kNameBytes);
    // Four numbers of up to ten digits and their commas, the name, CR LF.
    if (capacity < 4 * 11 + nameLength + 2) return 0;
    size_t at = 0;
    for (uint32_t number : {static_cast<uint32_t>(static_cast<int32_t>(listNumber)), static_cast<uint32_t>(key1),
                            static_cast<uint32_t>(key2), static_cast<uint32_t>(key3)}) {
        at = AppendDecimal(buffer, at, number);
        buffer[at++] = ',';
    }
    std::memcpy(buffer + at, name, nameLength);
    at += nameLength;
    buffer[at++] = '\r';
    buffer[at++] = '\n';
    // The terminator FormatDecimal wrote after the last number is overwritten; the rest stays 0.
    return at;
}

CalCode WriteList(CalibrationJob& job) {
    const CalibrationKey& key = *job.key;
    char line[kListLineBytes];
    const size_t ownLength =
        FormatListLine(line, sizeof line, key.listNumber, key.key1, key.key2, key.key3, job.newName);
    if (ownLength == 0) return kCalErrFile;
    if (job.state == kStateNoList || HasDroppedEntry(job)) return ReplaceList(job, line, ownLength);

    // An append cut short by a crash leaves a line without its line end,
    // which is not taken: no entry ever names a copy that was not made.
    FileBuffer buffer{};
    buffer.data.data = line;  // borrowed, not owned
    buffer.length = static_cast<int32_t>(ownLength);
    buffer.writeOffset = -1;
    const CalCode written = WriteAtOffset(buffer, job.workDir, job.listName);
    return AsJobResult(written);
}

CalCode ForgetDroppedEntries(CalibrationJob& job) {
    if (!HasDroppedEntry(job)) return kCalOk;
    const CalCode result = ReplaceList(job, nullptr, 0);
    if (result != kCalOk) return result;
    ListEntry* entries = Entries(job);
    int16_t kept = 0;
    for (int16_t i = 0; i < job.entryCount; ++i)
        if (entries[i].index != kDroppedEntry) entries[kept++] = entries[i];
    job.entryCount = kept;
    return kCalOk;
}

}  // namespace calmod
