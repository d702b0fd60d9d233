/*
 * Checks a name in two passes: IsPlainFileName refuses bad characters first, then gives the part
 * before the first dot to IsDeviceName, which compares it ignoring ASCII case.
 */
#include "file_name.h"

#include <array>

namespace calmod {
namespace {

constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
constexpr std::array<std::string_view, 2> kNumberedDevices = {"COM", "LPT"};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

bool IsDeviceName(std::string_view base) {
    for (std::string_view device : kDevices)
        if (SameIgnoringCase(base, device)) return true;
    // The length test must precede base[3]; "com1" matches, while "COM0" and "COM10" do not.
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9')
        for (std::string_view device : kNumberedDevices)
            if (SameIgnoringCase(base.substr(0, 3), device)) return true;
    return false;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the control
        // character test without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    // Reserved device names stay devices with any extension and trailing spaces.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    // "nul .txt" is refused as "nul"; ".ini" leaves an empty base, which matches no device.
    return !IsDeviceName(base);
}

}  // namespace calmod
