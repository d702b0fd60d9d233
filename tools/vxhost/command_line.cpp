/*
 * Prints a command's messages and returns the exit code that goes with each, so a caller can
 * return the result directly; also parses numeric option values.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vxhost {

int Fail(const char* command, const std::string& message) {
    std::fprintf(stderr, "vxhost %s: %s\n", command, message.c_str());
    return kExitFailure;
}

int UsageError(const char* command, const std::string& message) {
    std::fprintf(stderr, "vxhost %s: %s\nTry 'vxhost %s --help'.\n", command, message.c_str(), command);
    return kExitUsage;
}

int PrintHelp(const CommandInfo& info) {
    std::fputs(info.usage, stdout);
    return kExitOk;
}

// Base 0 reads "0x10" as 16 and "010" as 8. `value` is written only on success.
bool ParseInt(const std::string& text, long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0') return false;
    value = v;
    return true;
}

}  // namespace vxhost
