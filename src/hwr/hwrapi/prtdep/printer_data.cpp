// ReadPrinterDword: reads a 32-bit value of the printer's stored data by the
// name that a LeafWideText node of the image holds.
#include "database_access.h"
#include "heap_block.h"
#include "platform.h"

namespace prtdep {

int32_t ReadPrinterDword(const DatabaseImage& image, void* printer, uint32_t descriptor, uint32_t value,
                         uint32_t* result) {
    if (printer == nullptr) return 1;
    if (result == nullptr) return DB_ERROR;
    if (NodeTypeOf(descriptor) != static_cast<uint32_t>(RuleNodeType::LeafWideText)) return DB_ERROR;
    const uint32_t at = NodeIndexOf(descriptor), count = LowOf(value);
    if (image.bytePool == nullptr || uint64_t{at} + count > image.byteCount) return DB_ERROR;

    // One character more than the name holds, so that the name is terminated
    // even when the pooled text lacks its NUL.
    HeapBlock name(platform::GPTR, (size_t{count} + 1) * sizeof(char16_t));
    if (!name) return DB_ERROR;
    auto* text = static_cast<char16_t*>(name.get());
    for (uint32_t i = 0; i < count; ++i) text[i] = image.bytePool[at + i];

    uint32_t data = 0;  // a shorter stored value fills only its first bytes
    uint32_t type = 0, needed = 0;
    const uint32_t r = platform::GetPrinterDataW(printer, text, &type, reinterpret_cast<uint8_t*>(&data),
                                                 sizeof data, &needed);
    if (r != platform::ERROR_SUCCESS) return 1;
    *result = data;
    return 0;
}

}  // namespace prtdep
