// The six database entry points with fuzzed contexts: parameter and string
// arrays of any length (or none), any values, printer names that exist or
// not, a passed handle, printer data and the user's country from the input,
// and request IDs aimed at the database's keys. Each answer must keep the
// size-query protocol, leave the host's context and any too-small buffer
// untouched, and give back every block and printer handle.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform.h"
#include "platform_control.h"
#include "prtdep.h"
#include "production_image.h"

namespace {

using vxfuzz::Input;
using vxfuzz::RequireAt;
using EntryFn = int32_t (*)(uint32_t, const AccessContext*, uint32_t, void*, uint32_t*);

constexpr std::array<EntryFn, 6> kEntries = {HWR_AccessRootDataBase, HWR_AccessDrvDataBase, HWR_AccessLMDataBase,
                                             HWR_AccessMntDataBase,  HWR_AccessPADataBase,  HWR_AccessSMDataBase};
// The lowest key of each entry's range, in the order above.
constexpr std::array<uint32_t, 6> kRangeStart = {0x0001, 0x1001, 0x2001, 0x3001, 0x4001, 0x6001};

constexpr const char16_t* kValueNames[] = {
    u"KvsUI_InkDry",          u"KvsUI_SilentModeTime", u"KvsUI_SilentModeEnable", u"KvsSLM_Status",
    u"KvsUI_CustomPhotoDetect", u"KvsUI_ManageablePrinter", u"KvsUI_LanguageCurrent", u"KvsSLM_CHDID",
    u"KvsPP_Counter",         u"KvsUI_AutoPowerOff",
};
constexpr const char* kCountries[] = {"1", "49", "81", "33", "", "x9", "2147483648"};
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

// The entry whose range holds the key (Root for keys no entry takes).
size_t EntryOf(uint32_t key) {
    for (size_t e = kRangeStart.size(); e-- > 0;)
        if (key >= kRangeStart[e]) return e;
    return 0;
}

bool IsListKey(uint32_t key) {
    return (key >= 4108 && key <= 4116) || (key >= 4118 && key <= 4126) || key == 4173 || key == 4174 ||
           key == 4177 || key == 4180;
}

void SetUpPlatform(Input& in) {
    PlatformResetPrinters();
    PlatformSetLocalTime(2026, 1 + in.U8() % 12, 1 + in.U8() % 28, in.U8() % 24, in.U8() % 60, 0);
    const uint8_t country = in.U8();
    if (country % 8 == 7)
        PlatformSetUserCountry(nullptr);
    else
        PlatformSetUserCountry(kCountries[country % std::size(kCountries)]);
    PlatformAddPrinter(u"Fz");
    const uint8_t values = in.U8() % 6;
    for (uint8_t i = 0; i < values; ++i) {
        const char16_t* name = kValueNames[in.U8() % std::size(kValueNames)];
        const uint8_t shape = in.U8();
        const uint32_t value = (shape & 0x80) ? in.U32() : in.U8();
        const uint32_t size = shape & 0x40 ? 1u + shape % 8 : 4u;  // some values are not 4 bytes long
        std::array<uint8_t, 8> bytes{};
        std::memcpy(bytes.data(), &value, 4);
        PlatformSetPrinterData(u"Fz", name, (shape & 0x20) ? platform::REG_BINARY : platform::REG_DWORD, bytes.data(),
                               size);
    }
}

struct HostContext {
    std::vector<int32_t> params;
    std::vector<std::string> texts;
    std::vector<const char*> strings;
    AccessContext record{};
    platform::Handle opened = nullptr;

    HostContext(const HostContext&) = delete;
    HostContext& operator=(const HostContext&) = delete;
    explicit HostContext(Input& in) {
        const uint8_t flags = in.U8();
        const uint32_t paramCount = in.U8() % 112;
        for (uint32_t i = 0; i < paramCount; ++i) {
            const uint8_t b = in.U8();
            params.push_back((b & 0x80) ? in.I32() : static_cast<int32_t>(b & 0x7F) - 8);
        }
        const uint32_t stringCount = in.U8() % 12;
        for (uint32_t i = 0; i < stringCount; ++i) {
            const auto text = in.Bytes(in.U8() % 24);
            texts.emplace_back(text.begin(), text.end());
        }
        for (const std::string& t : texts) strings.push_back(t.c_str());  // a NUL inside cuts the text short
        record.reserved = flags;
        record.paramCount = (flags & 1) ? paramCount : 0;
        record.params = (flags & 1) && !params.empty() ? params.data() : nullptr;
        record.stringCount = (flags & 2) ? stringCount : 0;
        record.strings = (flags & 2) && !strings.empty() ? strings.data() : nullptr;
        if (flags & 4) record.printerName = (flags & 8) ? u"Fz" : u"NoSuchPrinter";
        if ((flags & 0x30) == 0x30) {
            Require(platform::OpenPrinterW(u"Fz", &opened, nullptr) != 0);
            record.printer = opened;
        }
        // A count larger than the array would be the host's fault: keep counts
        // within the arrays, but let a count of 0 stand with an array.
    }
    ~HostContext() {
        if (opened != nullptr) platform::ClosePrinter(opened);
    }
    bool Unchanged(const AccessContext& before, const std::vector<int32_t>& paramsBefore) const {
        return std::memcmp(&before, &record, sizeof before) == 0 && params == paramsBefore;
    }
};

// One request with the given buffer size (or none); checks what the
// protocol promises about every outcome.
int32_t Ask(EntryFn entry, uint32_t id, const HostContext& host, bool withBuffer, uint32_t bufferSize,
            uint32_t* size, std::vector<uint8_t>& bytes, bool sizeRule) {
    const AccessContext before = host.record;
    const std::vector<int32_t> paramsBefore = host.params;
    bytes.assign(bufferSize, 0x5C);  // exactly bufferSize bytes: a write past them is caught
    *size = kSentinel;
    void* buffer = withBuffer ? (bytes.empty() ? static_cast<void*>(&bytes) : bytes.data()) : nullptr;
    const int32_t code = entry(id, &host.record, withBuffer ? bufferSize : bufferSize ^ 0x40u, buffer, size);
    Require(host.Unchanged(before, paramsBefore));
    Require(code >= DB_NO_CONTEXT && code <= DB_NO_KEY);
    if (code != DB_OK && sizeRule) {
        for (uint8_t b : bytes) Require(b == 0x5C);  // nothing written with a refusal
    }
    if (sizeRule && code != DB_OK && code != DB_BUFFER_TOO_SMALL) Require(*size == kSentinel);
    if (code == DB_BUFFER_TOO_SMALL) Require(*size != kSentinel);
    return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const int32_t heap = PlatformLiveCount("heap");
    const int32_t printers = PlatformLiveCount("printer");
    SetUpPlatform(in);
    {
        HostContext host(in);
        const int32_t printersWithHost = PlatformLiveCount("printer");
        std::vector<uint8_t> bytes;
        for (int request = 0; request < 8 && !in.empty(); ++request) {
            const uint8_t how = in.U8();
            uint32_t key;
            if (how < 200)
                key = prtdep::kDatabaseImage.keys[in.U16() % prtdep::kDatabaseImage.keyCount];
            else
                key = in.U16();
            const uint32_t id = key | ((how & 1) && how >= 100 ? uint32_t{in.U16()} << 16 : 0u);
            const size_t e = (how % 16 == 15) ? in.U8() % kEntries.size() : EntryOf(key);
            const EntryFn entry = kEntries[e];
            // The Drv list requests write sizes of their own and may leave
            // completed entries behind a failure; every other answer writes
            // the buffer and sizeOut only as the size-query protocol says.
            const bool sizeRule = !(e == 1 && IsListKey(id & 0xFFFFu));

            uint32_t needed = 0;
            const int32_t query = Ask(entry, id, host, false, in.U8(), &needed, bytes, sizeRule);
            if (query == DB_BUFFER_TOO_SMALL) {
                Require(needed < (1u << 20));
                uint32_t got = 0;
                const uint8_t shape = in.U8() % 3;
                const uint32_t offer = shape == 0 ? needed : shape == 1 ? needed + 1 + in.U8() : needed - (needed > 0);
                const int32_t read = Ask(entry, id, host, true, offer, &got, bytes, sizeRule);
                if (offer >= needed) {
                    // Nothing changes between the two calls, so a value read
                    // succeeds; a list learns of missing settings only while
                    // it fills its entries, after the size was answered.
                    Require(read == DB_OK || (!sizeRule && read != DB_BUFFER_TOO_SMALL));
                    if (sizeRule) Require(got == needed);
                } else {
                    Require(read == DB_BUFFER_TOO_SMALL && got == needed);
                }
            }
            Require(PlatformLiveCount("printer") == printersWithHost);
        }
        // A null context is refused before anything else.
        uint32_t untouched = kSentinel;
        Require(HWR_AccessRootDataBase(1, nullptr, 0, nullptr, &untouched) == DB_NO_CONTEXT && untouched == kSentinel);
    }
    Require(PlatformLiveCount("heap") == heap);
    Require(PlatformLiveCount("printer") == printers);
    return 0;
}
