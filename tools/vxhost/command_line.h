// The command frame shared by every vxhost command: exit codes, messages on
// standard error, option parsing with --help on every command.
#pragma once

#include <getopt.h>

#include <optional>
#include <string>
#include <vector>

namespace vxhost {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct CommandInfo {
    const char* name;
    const char* summary;
    const char* usage;  // full help text of the command
    int (*run)(int argc, char** argv);
};

// A failure: "vxhost COMMAND: MESSAGE" on standard error; returns kExitFailure.
int Fail(const char* command, const std::string& message);
// A usage error with the pointer to --help; returns kExitUsage.
int UsageError(const char* command, const std::string& message);
// Prints the help text of a command on standard output; returns kExitOk.
int PrintHelp(const CommandInfo& info);

// Parses the options of a command with getopt_long. Every command takes
// --help (-h). The callback receives each option's code and argument and
// answers an empty string or the usage error it found.
struct ParsedArgs {
    std::vector<std::string> positional;
    bool help = false;
    std::optional<std::string> error;  // a usage error
};
template <typename OnOption>
ParsedArgs ParseOptions(int argc, char** argv, const char* shortOpts, const option* longOpts, OnOption onOption) {
    ParsedArgs out;
    optind = 0;  // restart getopt for this command's arguments
    opterr = 0;
    std::string shortWithHelp = std::string(":h") + shortOpts;
    std::vector<option> all;
    for (const option* o = longOpts; o != nullptr && o->name != nullptr; ++o) all.push_back(*o);
    all.push_back({"help", no_argument, nullptr, 'h'});
    all.push_back({nullptr, 0, nullptr, 0});
    int c = 0;
    while ((c = getopt_long(argc, argv, shortWithHelp.c_str(), all.data(), nullptr)) != -1) {
        if (c == 'h') {
            out.help = true;
            continue;
        }
        if (c == '?') {
            out.error = optopt != 0 ? std::string("unknown option '-") + static_cast<char>(optopt) + "'"
                                    : std::string("unknown option '") + argv[optind - 1] + "'";
            return out;
        }
        if (c == ':') {
            out.error = std::string("option '") + argv[optind - 1] + "' needs a value";
            return out;
        }
        std::string problem = onOption(c, optarg != nullptr ? std::string(optarg) : std::string());
        if (!problem.empty()) {
            out.error = problem;
            return out;
        }
    }
    for (int i = optind; i < argc; ++i) out.positional.emplace_back(argv[i]);
    return out;
}

// Whole-string integer parsing; false on anything else.
bool ParseInt(const std::string& text, long& value);

}  // namespace vxhost
