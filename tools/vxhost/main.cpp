// vxhost: a command-line host of the printer driver back end.
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands.h"

namespace {

using vxhost::CommandInfo;

// The usage text and the lookup in main both walk this list, so an entry added here is at once
// listed and runnable, in this order.
std::vector<const CommandInfo*> Commands() {
    return {
        &vxhost::kPrintCommand,
        &vxhost::kDecodeCommand,
        &vxhost::kQueryCommand,
        &vxhost::kCalibrateCommand,
        &vxhost::kMakeTableCommand,
        &vxhost::kTestChartCommand,
    };
}

void Usage(std::FILE* to) {
    std::fputs("Usage: vxhost COMMAND [OPTIONS] [ARGUMENTS]\n"
               "A host of the printer driver's model database, raster output and calibration libraries.\n\n"
               "Commands:\n",
               to);
    // Names are padded to ten columns; a longer one would push its summary out of line.
    for (const CommandInfo* c : Commands()) std::fprintf(to, "  %-10s %s\n", c->name, c->summary);
    std::fputs("\nRun 'vxhost COMMAND --help' for a command's options. 'vxhost --version' shows the version.\n", to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        // Usage shown for a mistake goes to standard error with a failing code; help that was
        // asked for goes to standard output.
        Usage(stderr);
        return vxhost::kExitUsage;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0) {
        Usage(stdout);
        return vxhost::kExitOk;
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("vxhost %s\n", VXHOST_VERSION);
        return vxhost::kExitOk;
    }
    // The arguments move up by one, so a command finds its own name at argv[0] and its options
    // from argv[1].
    for (const CommandInfo* c : Commands())
        if (std::strcmp(c->name, name) == 0) return c->run(argc - 1, argv + 1);
    std::fprintf(stderr, "vxhost: unknown command '%s'\n", name);
    Usage(stderr);
    return vxhost::kExitUsage;
}
