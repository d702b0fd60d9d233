// ReadUserCountry: the user's country code from the locale, as a number.
#include <cerrno>
#include <cstdlib>

#include "database_access.h"
#include "heap_block.h"
#include "platform.h"

namespace prtdep {

int32_t ReadUserCountry(uint32_t selector, int32_t* result) {
    if (result == nullptr || selector != kLocaleSelector) return DB_ERROR;
    // A null buffer with size 0 asks only for the needed length, which includes the terminating
    // NUL: the text "49" gives 3.
    const int32_t length = platform::GetLocaleInfoA(platform::LOCALE_USER_DEFAULT, platform::LOCALE_ICOUNTRY,
                                                    nullptr, 0);
    if (length <= 0) return DB_ERROR;
    HeapBlock block(platform::GMEM_FIXED, static_cast<size_t>(length));
    if (!block) return DB_ERROR;
    auto* text = static_cast<char*>(block.get());
    const int32_t got = platform::GetLocaleInfoA(platform::LOCALE_USER_DEFAULT, platform::LOCALE_ICOUNTRY, text,
                                                 length);
    // The text can change between the two calls. A longer one makes the second call return 0, and
    // a shorter one makes got smaller than length.
    if (got <= 0 || got > length) return DB_ERROR;
    text[got - 1] = '\0';
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    const long v = std::strtol(text, nullptr, 10);
    if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return DB_ERROR;
    *result = static_cast<int32_t>(v);
    return 0;
}

}  // namespace prtdep
