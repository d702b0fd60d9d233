// vxhost testchart OUT.png: draws the test chart.
#include <string>

#include "commands.h"
#include "image.h"
#include "test_chart.h"

namespace vxhost {

namespace {

// Turns the arguments into a chart size and one output path, draws the chart in memory and writes
// it as a PNG. The option callback writes straight into Run's width and height, so the defaults
// stand when no size is given. The CommandInfo at the end hands the help text and Run to whoever
// dispatches commands.
constexpr char kUsage[] =
    "Usage: vxhost testchart [--size WxH] OUT.png\n"
    "Draws the test chart (grey and colour wedges, fine lines, text-like strokes and a\n"
    "photo-like gradient) as an RGB PNG picture.\n"
    "\n"
    "  -s, --size WxH   picture size in pixels (default 1200x1697, the proportions of A4)\n"
    "  -h, --help       show this help\n";

int Run(int argc, char** argv) {
    long width = kChartWidth, height = kChartHeight;
    const option opts[] = {{"size", required_argument, nullptr, 's'}, {nullptr, 0, nullptr, 0}};
    ParsedArgs args = ParseOptions(argc, argv, "s:", opts, [&](int c, const std::string& v) -> std::string {
        if (c == 's') {
            // The first 'x' splits the value: "800x600" gives 800 and 600, while "800x600x2" fails
            // because ParseInt must consume the whole of "600x2".
            const size_t x = v.find('x');
            if (x == std::string::npos || !ParseInt(v.substr(0, x), width) || !ParseInt(v.substr(x + 1), height) ||
                width < 64 || height < 64 || width > 20000 || height > 20000)
                return "size '" + v + "' is not WxH with both between 64 and 20000";
        }
        return {};
    });
    // Errors are tested before help, so --help together with a bad option reports the option.
    if (args.error) return UsageError("testchart", *args.error);
    if (args.help) return PrintHelp(kTestChartCommand);
    if (args.positional.size() != 1) return UsageError("testchart", "expects one output file");
    const Image chart = DrawTestChart(static_cast<int>(width), static_cast<int>(height));
    std::string error;
    if (!WritePng(args.positional[0], chart, error)) return Fail("testchart", error);
    return kExitOk;
}

}  // namespace

const CommandInfo kTestChartCommand = {"testchart", "draw the test chart as a PNG picture", kUsage, Run};

}  // namespace vxhost
