// The print spooler: printers registered by name in memory, each with named
// stored values of a type and bytes.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "fault_injection.h"
#include "live_counts.h"
#include "platform.h"
#include "text.h"

namespace platform_impl {
namespace {

struct StoredValue {
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};

struct Printer {
    std::map<std::u16string, StoredValue> values;
};

// Holds the name and not a pointer to the Printer, so printers can be cleared while handles are
// open. GetPrinterDataW looks the name up again on each call.
struct PrinterHandle {
    std::u16string name;
};

struct SpoolerState {
    std::mutex mutex;
    std::map<std::u16string, Printer> printers;
    std::unordered_set<PrinterHandle*> handles;
};

SpoolerState& Spooler() {
    static SpoolerState* state = new SpoolerState;
    return *state;
}

}  // namespace
}  // namespace platform_impl

namespace platform {

Bool OpenPrinterW(const char16_t* name, Handle* printer, const void* /*defaults*/) {
    using namespace platform_impl;
    if (printer == nullptr) return 0;
    *printer = nullptr;
    // A null name is refused before ShouldFail runs, so it does not use up one of the counted
    // successes.
    if (name == nullptr || ShouldFail(Call::OpenPrinterW)) return 0;
    SpoolerState& spooler = Spooler();
    std::lock_guard lock(spooler.mutex);
    std::u16string key(name);
    // Opening does not create a printer: the name must have been registered, and it must match
    // exactly, case included.
    if (spooler.printers.find(key) == spooler.printers.end()) return 0;
    auto* handle = new PrinterHandle{std::move(key)};
    spooler.handles.insert(handle);
    ++Live().printer;
    *printer = handle;
    return 1;
}

Bool ClosePrinter(Handle printer) {
    using namespace platform_impl;
    SpoolerState& spooler = Spooler();
    std::lock_guard lock(spooler.mutex);
    auto* handle = static_cast<PrinterHandle*>(printer);
    // erase compares only the pointer value, so a null, unknown or already closed handle returns 0
    // before anything is deleted.
    if (spooler.handles.erase(handle) == 0) return 0;
    delete handle;
    --Live().printer;
    return 1;
}

uint32_t GetPrinterDataW(Handle printer, const char16_t* valueName, uint32_t* type, uint8_t* data,
                         uint32_t size, uint32_t* needed) {
    using namespace platform_impl;
    if (ShouldFail(Call::GetPrinterDataW)) return ERROR_NOT_ENOUGH_MEMORY;
    if (valueName == nullptr || needed == nullptr) return ERROR_INVALID_PARAMETER;
    SpoolerState& spooler = Spooler();
    std::lock_guard lock(spooler.mutex);
    auto* handle = static_cast<PrinterHandle*>(printer);
    if (spooler.handles.find(handle) == spooler.handles.end()) return ERROR_INVALID_HANDLE;
    auto found = spooler.printers.find(handle->name);
    // The handle is still open but its printer was cleared by PlatformResetPrinters; this is
    // reported like an unknown handle.
    if (found == spooler.printers.end()) return ERROR_INVALID_HANDLE;
    auto value = found->second.values.find(std::u16string(valueName));
    if (value == found->second.values.end()) return ERROR_FILE_NOT_FOUND;
    const auto& bytes = value->second.bytes;
    *needed = static_cast<uint32_t>(bytes.size());
    // Type and needed size are given out before the size check, so a call with size 0 can ask for
    // both. For an 8-byte value and size 4, needed is 8, nothing is copied and the result is
    // ERROR_MORE_DATA.
    if (type != nullptr) *type = value->second.type;
    if (bytes.size() > size) return ERROR_MORE_DATA;
    if (!bytes.empty()) {
        // Reached only when there are bytes and size claims room for them. An empty value succeeds
        // with a null buffer.
        if (data == nullptr) return ERROR_INVALID_PARAMETER;
        std::memcpy(data, bytes.data(), bytes.size());
    }
    return ERROR_SUCCESS;
}

}  // namespace platform

extern "C" {

void PlatformAddPrinter(const char16_t* name) {
    using namespace platform_impl;
    if (name == nullptr) return;
    SpoolerState& spooler = Spooler();
    std::lock_guard lock(spooler.mutex);
    // try_emplace leaves a printer that is already there alone, so adding it twice keeps its
    // stored values.
    spooler.printers.try_emplace(std::u16string(name));
}

void PlatformSetPrinterData(const char16_t* printer, const char16_t* valueName, uint32_t type,
                            const void* data, uint32_t size) {
    using namespace platform_impl;
    if (printer == nullptr || valueName == nullptr || (data == nullptr && size != 0)) return;
    SpoolerState& spooler = Spooler();
    std::lock_guard lock(spooler.mutex);
    StoredValue value;
    value.type = type;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size != 0) value.bytes.assign(bytes, bytes + size);
    // Both lookups create what is missing, so storing a value also registers the printer. An
    // existing value loses its old type and bytes together.
    spooler.printers[std::u16string(printer)].values[std::u16string(valueName)] = std::move(value);
}

void PlatformResetPrinters(void) {
    using namespace platform_impl;
    SpoolerState& spooler = Spooler();
    std::lock_guard lock(spooler.mutex);
    // Open handles stay in the set and in the live count, and still have to be closed. They work
    // again once a printer of the same name is added.
    spooler.printers.clear();
}

}  // extern "C"
