// UTF-16 helpers of the platform layer.
#ifndef PLATFORM_TEXT_H
#define PLATFORM_TEXT_H

#include <string>

namespace platform_impl {

// The text up to its NUL; empty for null.
std::u16string WideText(const char16_t* text);
// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string ToUtf8(const std::u16string& text);

}  // namespace platform_impl

#endif
