/*
 * Puts questions to the model database and turns its raw bytes into values the host can use. Fetch
 * picks the access function for a DbEntry, asks for the size, then calls again with a buffer;
 * Numbers, List and WideText check and convert what it returns. Refresh rebuilds the string part
 * of the shared context when the strings change, while the settings are attached at each Fetch, so
 * a changed setting counts from the next call on.
 */
#include "database.h"

#include <array>
#include <cstring>

#include "platform_control.h"

namespace vxhost {

namespace {

using AccessFn = int32_t (*)(uint32_t, const AccessContext*, uint32_t, void*, uint32_t*);

struct EntryInfo {
    DbEntry entry;
    const char* name;
    AccessFn fn;
};
// Fetch calls fn without a null test, so a new DbEntry enumerator needs a row here. Names stay in
// lower case because ParseDbEntry lowers its input before comparing.
const std::array<EntryInfo, 6> kEntries = {{
    {DbEntry::Root, "root", HWR_AccessRootDataBase},
    {DbEntry::Drv, "drv", HWR_AccessDrvDataBase},
    {DbEntry::LM, "lm", HWR_AccessLMDataBase},
    {DbEntry::Mnt, "mnt", HWR_AccessMntDataBase},
    {DbEntry::PA, "pa", HWR_AccessPADataBase},
    {DbEntry::SM, "sm", HWR_AccessSMDataBase},
}};

// A printer that the database's temporary handle opens.
constexpr char16_t kPrinterName[] = u"VX Host Printer";

}  // namespace

// Folds only ASCII A to Z, whatever the locale; entry keeps its old value when no name matches.
bool ParseDbEntry(const std::string& name, DbEntry& entry) {
    std::string lower;
    for (char c : name) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    for (const EntryInfo& e : kEntries)
        if (lower == e.name) {
            entry = e.entry;
            return true;
        }
    return false;
}

const char* DbEntryName(DbEntry entry) {
    for (const EntryInfo& e : kEntries)
        if (e.entry == entry) return e.name;
    return "?";
}

const char* DbResultName(int32_t code) {
    switch (code) {
        case DB_OK: return "DB_OK";
        case DB_NOT_FOUND: return "DB_NOT_FOUND";
        case DB_BUFFER_TOO_SMALL: return "DB_BUFFER_TOO_SMALL";
        case DB_NO_KEY: return "DB_NO_KEY";
        case DB_ERROR: return "DB_ERROR";
        case DB_NO_STRING: return "DB_NO_STRING";
        case DB_NO_PARAM: return "DB_NO_PARAM";
        case DB_NO_CONTEXT: return "DB_NO_CONTEXT";
        default: return "unknown code";
    }
}

Database::Database() : params_(param::kCount, 0) {
    params_[param::kModeSelector] = 1;
    params_[param::kModeSelector2] = 0;
    params_[param::kDotMode] = 1;
    params_[param::kPaperSource] = 7;
    PlatformAddPrinter(kPrinterName);
    Refresh();
}

void Database::SetStrings(std::vector<std::string> strings) {
    strings_ = std::move(strings);
    Refresh();
}

// The context points into stringPtrs_, which points into strings_, so this must run after each
// change to strings_. An empty list gives a null pointer and count 0.
void Database::Refresh() {
    stringPtrs_.clear();
    for (const std::string& s : strings_) stringPtrs_.push_back(s.c_str());
    context_.printer = nullptr;
    context_.reserved = 0;
    context_.stringCount = static_cast<uint32_t>(stringPtrs_.size());
    context_.strings = stringPtrs_.empty() ? nullptr : stringPtrs_.data();
    context_.printerName = kPrinterName;
}

int32_t Database::Fetch(DbEntry entry, uint32_t key, std::vector<uint8_t>& out, uint32_t* sizeOut) const {
    AccessFn fn = nullptr;
    for (const EntryInfo& e : kEntries)
        if (e.entry == entry) fn = e.fn;
    AccessContext ctx = context_;
    // Params() hands out the vector itself, so its address and size are read anew here instead of
    // being kept in context_.
    ctx.paramCount = static_cast<uint32_t>(params_.size());
    ctx.params = params_.data();
    out.clear();
    uint32_t size = 0;
    int32_t rc = fn(key, &ctx, 0, nullptr, &size);
    if (sizeOut != nullptr) *sizeOut = size;
    if (rc != DB_BUFFER_TOO_SMALL && rc != DB_OK) return rc;
    // An empty value is a success that needs no second call.
    if (rc == DB_OK && size == 0) return rc;
    // Lists leave unwritten words as the buffer held them: start from zeros.
    out.assign(size, 0);
    uint32_t written = size;
    rc = fn(key, &ctx, size, out.data(), &written);
    // The second call may write less than the first announced; out then shrinks to the bytes
    // written.
    if (rc == DB_OK && written <= size) out.resize(written);
    if (sizeOut != nullptr) *sizeOut = written;
    return rc;
}

// Unlike List, this treats an empty value as a failure. Eight bytes give two numbers, six give
// false.
bool Database::Numbers(uint32_t k, std::vector<int32_t>& out) const {
    std::vector<uint8_t> bytes;
    out.clear();
    if (Fetch(k, bytes) != DB_OK || bytes.size() % 4 != 0 || bytes.empty()) return false;
    out.resize(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return true;
}

bool Database::List(uint32_t k, std::vector<ListItem>& out) const {
    std::vector<uint8_t> bytes;
    out.clear();
    if (Fetch(k, bytes) != DB_OK || bytes.size() % sizeof(ListItem) != 0) return false;
    out.resize(bytes.size() / sizeof(ListItem));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return true;
}

bool Database::WideText(uint32_t k, std::string& out) const {
    std::vector<uint8_t> bytes;
    out.clear();
    if (Fetch(k, bytes) != DB_OK || bytes.size() % 2 != 0) return false;
    // Units are read low byte first, so 0x41 0x00 gives 'A'. Text ends at the first zero unit or
    // at the end of the bytes; a unit outside 0x20 to 0x7E fails the call, with out holding what
    // came before it.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto c = static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8);
        if (c == 0) break;
        if (c > 0x7E || c < 0x20) return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

}  // namespace vxhost
