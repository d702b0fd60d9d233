// The frame around every request: context and range tests, the working
// record, the temporary printer handle and the key lookup.
#include "database_access.h"
#include "platform.h"

namespace prtdep {
namespace {

// Checks a request, gives it a private copy of the caller's context and finds the rule tree of its
// key. AccessDatabase picks one key range by entry point, opens a printer when the caller gave
// only a name, then either hands over to DispatchDrvRequest or runs LookupKey and ReadLeaf in that
// order, passing the leaf between them. The temporary printer stays open until those calls have
// returned.
struct KeyRange {
    uint16_t lower, upper;
};
// Indexed by the entry point's number, so the order must follow EntryPoint. Both ends belong to a
// range; 0x1000, for example, lies in none.
constexpr KeyRange kRanges[] = {
    {0x0001, 0x0FFF}, {0x1001, 0x1FFF}, {0x2001, 0x2FFF}, {0x3001, 0x3FFF}, {0x4001, 0x4FFF}, {0x6001, 0x6FFF},
};

// Closes the working record's printer when this call opened it.
class TemporaryPrinter {
public:
    // A failed open leaves a null handle and the request goes on; a rule that needs the printer
    // then reports the lack itself.
    TemporaryPrinter(const AccessContext& caller, AccessContext& work) : work_(work) {
        if (caller.printer == nullptr && caller.printerName != nullptr) {
            opened_ = true;
            platform::Handle handle = nullptr;
            if (platform::OpenPrinterW(caller.printerName, &handle, nullptr) == 0) handle = nullptr;
            work_.printer = handle;
        }
    }
    ~TemporaryPrinter() {
        if (opened_ && work_.printer != nullptr) platform::ClosePrinter(work_.printer);
    }
    TemporaryPrinter(const TemporaryPrinter&) = delete;
    TemporaryPrinter& operator=(const TemporaryPrinter&) = delete;

private:
    AccessContext& work_;
    bool opened_ = false;
};

}  // namespace

int32_t AccessDatabase(const DatabaseImage& image, EntryPoint entry, uint32_t requestId,
                       const AccessContext* context, uint32_t bufferSize, void* buffer, uint32_t* sizeOut) {
    if (context == nullptr) return DB_NO_CONTEXT;
    if (sizeOut == nullptr) return DB_ERROR;
    const auto which = static_cast<uint32_t>(entry);
    if (which >= sizeof kRanges / sizeof kRanges[0]) return DB_ERROR;
    const uint32_t key = requestId & 0xFFFFu;
    if (key < kRanges[which].lower || key > kRanges[which].upper) return DB_NOT_FOUND;

    AccessContext work = *context;
    // Declared after `work`, so it is destroyed first and can still read the handle there.
    TemporaryPrinter printer(*context, work);
    if (entry == EntryPoint::Drv) return DispatchDrvRequest(image, requestId, &work, bufferSize, buffer, sizeOut);
    RuleNode leaf{};
    const int32_t found = LookupKey(image, requestId, &work, &leaf);
    if (found != DB_OK) return found;
    return ReadLeaf(image, &work, bufferSize, buffer, sizeOut, &leaf);
}

// Only the low 16 bits select the key, and the first match in table order decides.
int32_t LookupKey(const DatabaseImage& image, uint32_t requestId, const AccessContext* context, RuleNode* leafOut) {
    if (image.keys == nullptr || image.keyNodes == nullptr || image.keyCount == 0) return DB_ERROR;
    const uint32_t key = requestId & 0xFFFFu;
    for (uint32_t i = 0; i < image.keyCount; ++i) {
        if (image.keys[i] != key) continue;
        const uint32_t root = image.keyNodes[i];
        if (image.nodes == nullptr || root >= image.nodeCount) return DB_ERROR;
        return EvaluateNode(image, requestId, context, image.nodes[root].descriptor, image.nodes[root].value,
                            leafOut);
    }
    return DB_NO_KEY;
}

}  // namespace prtdep
