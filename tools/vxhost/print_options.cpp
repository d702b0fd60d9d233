#include "print_options.h"

#include <cstdlib>
#include <filesystem>

#include "command_line.h"

namespace vxhost {

std::string ParseAdjustments(const std::string& text, std::array<int, 4>& adjust) {
    static constexpr char kPlanes[] = "CMYK";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        const size_t eq = item.find('=');
        long value = 0;
        if (eq != 1 || !ParseInt(item.substr(2), value))
            return "adjustment '" + item + "' is not PLANE=VALUE (planes C, M, Y, K)";
        const char plane = static_cast<char>(item[0] >= 'a' ? item[0] - 'a' + 'A' : item[0]);
        int index = -1;
        for (int i = 0; i < 4; ++i)
            if (kPlanes[i] == plane) index = i;
        if (index < 0) return "adjustment '" + item + "' names no plane; planes are C, M, Y, K";
        if (value != 0 && value != -3 && value != 3 && value != -8)
            return "adjustment " + item + " is not allowed; values are 0 (neutral), -3, +3, -8 (no calibration)";
        adjust[static_cast<size_t>(index)] = static_cast<int>(value);
        start = end + 1;
    }
    return {};
}

std::string ParseQuality(const std::string& text, int& quality) {
    long n = 0;
    if (!ParseInt(text, n) || n < 1 || n > 5) return "quality '" + text + "' is not 1 to 5";
    quality = static_cast<int>(n);
    return {};
}

namespace {

// The real path of `path`, or "" when it does not exist.
std::string RealPath(const char* path) {
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) return {};
    std::string result(real);
    std::free(real);
    return result;
}

}  // namespace

std::string DefaultTableDir() {
    // The program's own directory: the installed table file lies at a fixed
    // place relative to it under any prefix, also after the tree is moved.
    std::string programDir = RealPath("/proc/self/exe");
    const size_t slash = programDir.rfind('/');
    if (slash == std::string::npos) return VXHOST_INSTALLED_TABLE_DIR;
    programDir.resize(slash);
    // Run from the build tree: the sample the build makes.
    if (programDir == RealPath(VXHOST_BUILD_DIR)) return VXHOST_TABLE_DIR;
    // The program's directory is a real path, so dropping ".." is exact.
    return (std::filesystem::path(programDir) / VXHOST_TO_TABLE_DIR).lexically_normal().string();
}

}  // namespace vxhost
