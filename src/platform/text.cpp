/*
 * Converts text between the UTF-16 of the Win32-style interface and bytes. The internal helpers
 * copy a possibly null UTF-16 string and encode it as UTF-8, while the public MultiByteToWideChar
 * goes the other way, one unit per byte, with the usual call for the length first.
 */
#include "text.h"

#include <cstdint>

#include "fault_injection.h"
#include "platform.h"

namespace platform_impl {

std::u16string WideText(const char16_t* text) {
    return text == nullptr ? std::u16string() : std::u16string(text);
}

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            // The low half is already used up; without this step it would be read again as an
            // unpaired surrogate.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // For example U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace platform_impl

namespace platform {

int32_t MultiByteToWideChar(uint32_t /*codePage*/, uint32_t /*flags*/, const char* src, int32_t srcLength,
                            char16_t* dst, int32_t dstLength) {
    if (src == nullptr || srcLength == 0 || srcLength < -1 || dstLength < 0) return 0;
    std::size_t count = 0;
    if (srcLength == -1) {
        while (src[count] != '\0') ++count;
        ++count;  // the NUL is converted too
    } else {
        count = static_cast<std::size_t>(srcLength);
    }
    // The count is returned as int32_t, so a longer text has to fail before the cast.
    if (count > INT32_MAX) return 0;
    if (dstLength == 0) return static_cast<int32_t>(count);
    // Checked before the loop, so a buffer that is too small is left unwritten.
    if (dst == nullptr || static_cast<std::size_t>(dstLength) < count) return 0;
    // The code page is taken as Latin-1: each byte is one UTF-16 unit.
    for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<char16_t>(static_cast<unsigned char>(src[i]));
    return static_cast<int32_t>(count);
}

}  // namespace platform
