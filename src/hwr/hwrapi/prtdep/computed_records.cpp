// ComputeRecord: the records built at request time from the host's settings,
// the clock and the printer's silent-mode window.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "database_access.h"
#include "heap_block.h"
#include "platform.h"

namespace prtdep {
namespace {

// 32-bit machine arithmetic: wraps instead of overflowing.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Subtracts in 64 bits before wrapping, so Sub(INT32_MIN, 1) gives INT32_MAX instead of undefined
// signed overflow.
int32_t Sub(int32_t a, int32_t b) { return Wrap(int64_t{a} - b); }
// The product and the sum are formed in 64 bits and cut to 32 only at the end; a large product
// therefore wraps before the caller divides it.
int32_t MulAdd(int32_t m, int32_t a, int32_t add) { return Wrap(int64_t{m} * a + add); }
// INT32_MIN / -1 does not fit in 32 bits and is returned unchanged. b must not be 0; the callers
// here pass 2540.
int32_t Div(int32_t a, int32_t b) { return a == INT32_MIN && b == -1 ? a : a / b; }

// ceil(6 * x / 254) in unsigned 32-bit arithmetic.
uint32_t Sixtieths(int32_t x) {
    // Converts hundredths of a millimetre to 1/60 inch, rounding up: 28900 gives 173400 / 254 =
    // 682 remainder 172, so 683. A negative x turns into a huge unsigned value, which is why
    // callers mask the result to 16 bits.
    const uint32_t v = 6u * static_cast<uint32_t>(x);
    return v / 254u + (v % 254u != 0 ? 1u : 0u);
}

// Stores only the low 16 bits of v, high byte first.
void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
// Shifts an unsigned copy, so a negative number is stored as its two's complement bytes.
void PutBe32(uint8_t* p, int32_t sv) {
    const auto v = static_cast<uint32_t>(sv);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// One more than the highest parameter index that the page records read, 52.
constexpr uint32_t kParamsForPage = 53;
// One more than the highest index that OptionFlags reads, 80.
constexpr uint32_t kParamsForOptions = 81;

// ESC ( p, the page format command: 51 bytes, numbers big-endian; the bytes
// not named here are 0.
namespace page_format {
constexpr uint8_t kHead[5] = {0x1B, 0x28, 0x70, 0x2E, 0x00};  // the command, parameter length 46
constexpr uint32_t kSize = 51;
constexpr uint32_t kLength60 = 5;          // 16-bit: page length, 1/60 inch
constexpr uint32_t kWidth60 = 9;           // 16-bit: printable width, 1/60 inch
constexpr uint32_t kUnits = 15;            // units per inch of the fields below: 600
constexpr uint32_t kLeftMargin = 19;       // 80
constexpr uint32_t kTopMargin = 23;        // 70
constexpr uint32_t kWidth600 = 27;         // printable width
constexpr uint32_t kLength600 = 31;        // printable length
constexpr uint32_t kPaperWidth600 = 43;
constexpr uint32_t kPaperLength600 = 47;
// Ties the 5-byte head, the parameter length and the last field to the same total, 51 bytes.
static_assert(sizeof kHead + 46 == kSize && kPaperLength600 + 4 == kSize);
}  // namespace page_format

// The page length record: the 1/60 inch length as one native 32-bit number.
constexpr uint32_t kPageLengthSize = 4;

// A printable area record: four native 32-bit numbers, hundredths of a millimetre.
struct PrintableAreaRecord {
    int32_t left;
    int32_t width;
    int32_t top;
    int32_t length;
};
// The record is copied to the caller as raw bytes, so field order and the absence of padding are
// part of its format.
static_assert(sizeof(PrintableAreaRecord) == 16);

// ESC ( $, the option command: 12 bytes.
namespace option_flags {
constexpr uint8_t kHead[7] = {0x1B, 0x28, 0x24, 0x07, 0x00, 0x01, 0x00};  // the command, parameter length 7
constexpr uint32_t kSize = 12;
constexpr uint32_t kEnabled = 7;  // 1 when bit 23 of the option bits is set
constexpr uint32_t kValue = 8;    // 16-bit big-endian: the option value
constexpr uint32_t kFlags = 11;   // bit 0: bits 20 and 22 equal; bit 4: bit 22; bit 6: bit 21
static_assert(kFlags + 1 == kSize);
}  // namespace option_flags

// Dereferences c, so callers must rule out a null context first.
bool HasParams(const AccessContext* c, uint32_t n) { return c->params != nullptr && c->paramCount >= n; }

// Reports the size; DB_BUFFER_TOO_SMALL unless the buffer holds it.
int32_t Sized(uint32_t size, uint32_t bufferSize, const void* buffer, uint32_t* sizeOut) {
    *sizeOut = size;
    // The size is stored before this test, so a call with a null buffer serves as a size query.
    return buffer == nullptr || bufferSize < size ? DB_BUFFER_TOO_SMALL : DB_OK;
}

// Builds either the full command or the bare page length, since both need the same l60. All tests
// come before the first write to the buffer.
int32_t PageFormat(uint32_t kind, const AccessContext* c, uint32_t bufferSize, void* buffer, uint32_t* sizeOut) {
    if (c == nullptr) return DB_ERROR;
    if (!HasParams(c, kParamsForPage)) return DB_NO_PARAM;
    if (sizeOut == nullptr) return DB_ERROR;
    const bool pageLength = kind == static_cast<uint32_t>(ComputedRecordKind::PageLength);
    const uint32_t size = pageLength ? kPageLengthSize : page_format::kSize;
    if (const int32_t r = Sized(size, bufferSize, buffer, sizeOut); r != DB_OK) return r;

    const int32_t w = c->params[29], h = c->params[30];
    // The value 5 selects the full paper length; otherwise 800 (8 mm) is taken off.
    const bool full = c->params[52] == 5;
    const uint32_t l60 = Sixtieths(full ? h : Sub(h, 800)) & 0xFFFFu;
    auto* out = static_cast<uint8_t*>(buffer);
    if (pageLength) {
        // memcpy makes no demand on the alignment of the caller's buffer.
        std::memcpy(out, &l60, kPageLengthSize);
        return DB_OK;
    }
    uint32_t w60 = Sixtieths(Sub(w, 680)) & 0xFFFFu;
    // 480 sixtieths are 8 inches, the same limit as 20320 hundredths of a millimetre below.
    if (w60 > 480) w60 = 480;
    int32_t printable = Sub(w, 680);
    if (printable > 20320) printable = 20320;
    // Adding 2539 before dividing by 2540 rounds a positive size up to whole 1/600 inch units:
    // 20320 gives exactly 4800.
    const int32_t w600 = Div(MulAdd(600, printable, 2539), 2540);
    const int32_t m600 = Div(MulAdd(600, h, 2539), 2540);
    // -477461 is 2539 - 600 * 800, which puts the 800 deduction and the rounding into one addend.
    // For h = 29700, m600 is 7016 and the shortened length is 6827.
    const int32_t l600 = full ? m600 : Div(MulAdd(600, h, -477461), 2540);
    // The paper width keeps the full w, without the margin deduction or the 8 inch limit.
    const int32_t d600 = Div(MulAdd(600, w, 2539), 2540);

    using namespace page_format;
    // Clears the caller's buffer first, because the bytes between the named fields must be 0.
    std::memset(out, 0, kSize);
    std::memcpy(out, kHead, sizeof kHead);
    PutBe16(out + kLength60, l60);
    PutBe16(out + kWidth60, w60);
    PutBe32(out + kUnits, 600);
    PutBe32(out + kLeftMargin, 80);
    PutBe32(out + kTopMargin, 70);
    PutBe32(out + kWidth600, w600);
    PutBe32(out + kLength600, l600);
    PutBe32(out + kPaperWidth600, d600);
    PutBe32(out + kPaperLength600, m600);
    return DB_OK;
}

// Unlike PageFormat, a null context answers DB_NO_PARAM here. The alternative area takes its size
// from parameters 25 and 26 instead of 29 and 30.
int32_t PrintableArea(bool alternative, const AccessContext* c, uint32_t bufferSize, void* buffer,
                      uint32_t* sizeOut) {
    if (c == nullptr || !HasParams(c, kParamsForPage)) return DB_NO_PARAM;
    if (sizeOut == nullptr) return DB_ERROR;
    if (const int32_t r = Sized(sizeof(PrintableAreaRecord), bufferSize, buffer, sizeOut); r != DB_OK) return r;
    const int32_t w = c->params[alternative ? 25 : 29], h = c->params[alternative ? 26 : 30];
    const bool full = c->params[52] == 5;
    // Only the normal area is limited to 20320, which equals 21000 - 680, so the width does not
    // jump at the limit. For w = 21000 and h = 29700 the record is 340, 20320, 300, 28900, leaving
    // 500 below the area; with full, the top is 0 and the length is all of h.
    const PrintableAreaRecord area{340, !alternative && w > 21000 ? 20320 : Sub(w, 680), full ? 0 : 300,
                                   full ? h : Sub(h, 800)};
    std::memcpy(buffer, &area, sizeof area);
    return DB_OK;
}

constexpr uint8_t kJobPrefix[7] = {0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x1F};
constexpr char kSetTimeText[] = "VXLSTART\nControlMode=Common\nSetTime=yyyymmddhhmmss\nVXLEND\n";
// The date placeholder is overwritten in place, so its offset and length must follow any change to
// the text; the asserts below check size and offset.
constexpr uint32_t kSetTimeSize = 65, kTimeOffset = 43, kTimeLength = 14;
// The - 1 drops the terminating zero, which is not part of the record.
static_assert(sizeof kJobPrefix + sizeof kSetTimeText - 1 == kSetTimeSize);
static_assert(sizeof kJobPrefix + std::string_view(kSetTimeText).find("yyyymmddhhmmss") == kTimeOffset);

int32_t SetTime(uint32_t bufferSize, void* buffer, uint32_t* sizeOut) {
    if (sizeOut == nullptr) return DB_ERROR;
    if (const int32_t r = Sized(kSetTimeSize, bufferSize, buffer, sizeOut); r != DB_OK) return r;
    platform::SystemTime now{};
    platform::GetLocalTime(&now);
    char stamp[64];
    const int n = std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day,
                                now.hour, now.minute, now.second);
    // The stamp must fill the 14 placeholder characters exactly; a five-digit year, for instance,
    // would shift the fields, so it is refused before the buffer is touched.
    if (n != static_cast<int>(kTimeLength)) return DB_ERROR;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memcpy(out, kJobPrefix, sizeof kJobPrefix);
    std::memcpy(out + sizeof kJobPrefix, kSetTimeText, sizeof kSetTimeText - 1);
    // Must follow the template copy, which would otherwise put the placeholder back.
    std::memcpy(out + kTimeOffset, stamp, kTimeLength);
    return DB_OK;
}

int32_t OptionFlags(const AccessContext* c, uint32_t bufferSize, void* buffer, uint32_t* sizeOut) {
    if (c == nullptr) return DB_ERROR;
    if (!HasParams(c, kParamsForOptions)) return DB_NO_PARAM;
    if (sizeOut == nullptr) return DB_ERROR;
    using namespace option_flags;
    if (const int32_t r = Sized(kSize, bufferSize, buffer, sizeOut); r != DB_OK) return r;
    // Unsigned, so that shifting down the top bits does not depend on the sign.
    const auto p = static_cast<uint32_t>(c->params[79]);
    const auto bit = [p](int b) { return (p >> b) & 1u; };
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, kSize);
    std::memcpy(out, kHead, sizeof kHead);
    out[kEnabled] = static_cast<uint8_t>(bit(23));
    PutBe16(out + kValue, static_cast<uint32_t>(c->params[80]) & 0xFFFFu);
    // With bits 20 to 22 all clear the byte is 0x01, since equal also covers both being 0; bits 20
    // and 22 set give 0x11, bit 21 alone 0x41.
    out[kFlags] = static_cast<uint8_t>((bit(20) == bit(22) ? 1u : 0u) | (bit(22) << 4) | (bit(21) << 6));
    return DB_OK;
}

// The extra newline after ON makes up for the shorter word, so both texts have one length and the
// record size does not depend on the state.
constexpr char kSilentOn[] = "VXLSTART\nControlMode=Common\nSetSilent=ON\n\nVXLEND\n";
constexpr char kSilentOff[] = "VXLSTART\nControlMode=Common\nSetSilent=OFF\nVXLEND\n";
constexpr uint32_t kSilentSize = 56;
constexpr int32_t kSilentTimeSelector = 154;
static_assert(sizeof kSilentOn == sizeof kSilentOff && sizeof kJobPrefix + sizeof kSilentOn - 1 == kSilentSize);

// Start is in the low half and end in the high half, both in minutes since midnight and both
// inclusive. A start after the end runs over midnight: with 1320 to 420, 1380 (23:00) and 420
// (07:00) are inside and 720 is outside. Equal ends mean no window.
bool InWindow(uint32_t window, uint32_t now) {
    const uint32_t start = window & 0xFFFFu, end = window >> 16;
    if (start == end) return false;
    if (start <= end) return start <= now && now <= end;
    return now >= start || now <= end;
}

// Reads the silent-mode window through the Root request path for key 8.
// The name must be a text leaf: a computed leaf there would run this record
// again without end, so it counts as no window.
bool SilentWindow(const DatabaseImage& image, const AccessContext* c, uint32_t* window) {
    const int32_t selector = kSilentTimeSelector;
    // names points at the local selector, so it must not be used after this function returns.
    AccessContext names{c->printer, c->reserved, 0, nullptr, 1, &selector, nullptr};
    RuleNode leaf{};
    if (LookupKey(image, kPrinterDataNamesKey, &names, &leaf) != DB_OK) return false;
    if (NodeTypeOf(leaf.descriptor) == static_cast<uint32_t>(RuleNodeType::LeafComputed)) return false;
    uint32_t size = 0;
    // A size query on a leaf with content answers DB_BUFFER_TOO_SMALL; anything else, or an empty
    // name, counts as no window.
    if (ReadLeaf(image, &names, 0, nullptr, &size, &leaf) != DB_BUFFER_TOO_SMALL || size == 0) return false;
    // The name rounded up to whole 16-bit characters, and one zero character
    // more, so that it is terminated inside the block whatever it holds.
    HeapBlock block(platform::GPTR, (size_t{size} + 1) / 2 * 2 + sizeof(char16_t));
    if (!block) return false;
    if (ReadLeaf(image, &names, size, block.get(), &size, &leaf) != DB_OK) return false;
    if (c->printer == nullptr) return false;
    uint32_t value = 0, type = 0, needed = 0;
    // Reads at most four bytes into value; a failed read leaves *window untouched.
    if (platform::GetPrinterDataW(c->printer, static_cast<const char16_t*>(block.get()), &type,
                                  reinterpret_cast<uint8_t*>(&value), sizeof value, &needed) != platform::ERROR_SUCCESS)
        return false;
    *window = value;
    return true;
}

// A window that cannot be read is not an error: the answer is then the OFF command.
int32_t SilentMode(const DatabaseImage& image, const AccessContext* c, uint32_t bufferSize, void* buffer,
                   uint32_t* sizeOut) {
    if (c == nullptr) return DB_NO_PARAM;
    if (sizeOut == nullptr) return DB_ERROR;
    if (const int32_t r = Sized(kSilentSize, bufferSize, buffer, sizeOut); r != DB_OK) return r;
    platform::SystemTime now{};
    platform::GetLocalTime(&now);
    // Same unit as the window halves: 22:30 becomes 1350.
    const uint32_t minute = uint32_t{now.hour} * 60u + now.minute;
    uint32_t window = 0;
    const bool on = SilentWindow(image, c, &window) && InWindow(window, minute);
    auto* out = static_cast<uint8_t*>(buffer);
    std::memcpy(out, kJobPrefix, sizeof kJobPrefix);
    // One length serves both texts because the assert above keeps them equal.
    std::memcpy(out + sizeof kJobPrefix, on ? kSilentOn : kSilentOff, sizeof kSilentOn - 1);
    return DB_OK;
}

}  // namespace

int32_t ComputeRecord(const DatabaseImage& image, uint32_t kind, const AccessContext* context, uint32_t bufferSize,
                      void* buffer, uint32_t* sizeOut) {
    // Only the low half of kind selects the record; the high half is ignored.
    switch (static_cast<ComputedRecordKind>(kind & 0xFFFFu)) {
        case ComputedRecordKind::PageFormatCommand:
        case ComputedRecordKind::PageLength:
            return PageFormat(kind & 0xFFFFu, context, bufferSize, buffer, sizeOut);
        case ComputedRecordKind::PaperPrintableArea:
            return PrintableArea(false, context, bufferSize, buffer, sizeOut);
        case ComputedRecordKind::AltPrintableArea:
            return PrintableArea(true, context, bufferSize, buffer, sizeOut);
        case ComputedRecordKind::SetTimeCommand:
            return SetTime(bufferSize, buffer, sizeOut);
        case ComputedRecordKind::OptionFlagsCommand:
            return OptionFlags(context, bufferSize, buffer, sizeOut);
        case ComputedRecordKind::SilentModeCommand:
            return SilentMode(image, context, bufferSize, buffer, sizeOut);
    }
    // Reached by kinds that have no case above.
    return DB_NOT_FOUND;
}

}  // namespace prtdep
