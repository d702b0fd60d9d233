// vxhost calibrate: runs one calibration and reports its answer.
#include <cstdio>
#include <string>

#include "calibration.h"
#include "commands.h"
#include "print_options.h"
#include "print_settings.h"

namespace vxhost {

namespace {

// Turns the command line into a calibration request, runs it and prints the answer in four lines.
// Run collects the options into the same PrintChoices that the print command uses. ResolveJob
// makes a complete job of them, and CalibrationRequestFor joins that job with the two directories.
// The steps build on each other, so the first one that fails ends the command with its own
// message. The exit code follows the calibration's own result, not merely whether the call went
// through.
constexpr char kUsage[] =
    "Usage: vxhost calibrate [OPTIONS]\n"
    "Runs one calibration of the model's table file, as a print would, and prints the\n"
    "library's answer, the table file to use and the job's state.\n"
    "\n"
    "  -a, --adjust LIST     per plane, e.g. C=3,K=-3: values 0, -3, +3, or -8 (none)\n"
    "  -m, --media MEDIA     media of the print (default plain)\n"
    "  -q, --quality N       quality level (default: the media's default)\n"
    "      --mono            a monochrome print\n"
    "  -w, --work-dir DIR    where calibrated table files are kept\n"
    "                        (default: $XDG_CACHE_HOME/vxhost or ~/.cache/vxhost)\n"
    "  -t, --table-dir DIR   where the model's table file lies (default: the installed one)\n"
    "  -h, --help            show this help\n"
    "\n"
    "The state names what the work directory held before the call: CAL_STATE_NO_LIST (no\n"
    "usable list file), CAL_STATE_NEW_ENTRY (no copy for this key), CAL_STATE_FOUND (a\n"
    "listed copy is reused), CAL_STATE_REBUILD (the listed copy is missing or stale).\n";

int Run(int argc, char** argv) {
    PrintChoices choices;
    std::string workDir = DefaultWorkDir(), tableDir = DefaultTableDir();
    // An option without a short form gets a value above the range of a character, so that it
    // cannot collide with a letter such as 'm' in the switch below.
    enum { kMono = 1000 };
    const option opts[] = {{"adjust", required_argument, nullptr, 'a'},   {"media", required_argument, nullptr, 'm'},
                           {"quality", required_argument, nullptr, 'q'},  {"mono", no_argument, nullptr, kMono},
                           {"work-dir", required_argument, nullptr, 'w'}, {"table-dir", required_argument, nullptr, 't'},
                           {nullptr, 0, nullptr, 0}};
    ParsedArgs args = ParseOptions(argc, argv, "a:m:q:w:t:", opts, [&](int c, const std::string& v) -> std::string {
        switch (c) {
            case 'a': return ParseAdjustments(v, choices.adjust);
            case 'm': choices.media = v; break;
            case 'q': return ParseQuality(v, choices.quality);
            case kMono: choices.monochrome = true; break;
            case 'w': workDir = v; break;
            case 't': tableDir = v; break;
            default: break;
        }
        // An empty text means that the option was accepted; a text returned by one of the parsers
        // is an error message and ends up in args.error.
        return {};
    });
    if (args.error) return UsageError("calibrate", *args.error);
    if (args.help) return PrintHelp(kCalibrateCommand);
    if (!args.positional.empty()) return UsageError("calibrate", "takes no arguments");
    JobSettings job;
    std::string error;
    if (!ResolveJob(choices, job, error)) return Fail("calibrate", error);
    CalibrationAnswer answer;
    // False means that there is no answer to print, only an error text. A calibration that ran but
    // did not succeed returns true with a nonzero answer.result, and is still printed in full
    // below.
    if (!Calibrate(CalibrationRequestFor(job, tableDir, workDir), answer, error)) return Fail("calibrate", error);
    std::printf("result: %s (%d)\n", CalResultName(answer.result), answer.result);
    std::printf("table file to use: %s\n", answer.outName.c_str());
    std::printf("path: %s\n", answer.outPath.c_str());
    std::printf("job state: %s\n", answer.state.c_str());
    // A nonzero result gives the failure code even though an answer was printed, so a script can
    // test the exit code alone.
    return answer.result == 0 ? kExitOk : kExitFailure;
}

}  // namespace

const CommandInfo kCalibrateCommand = {"calibrate", "run one calibration and print its answer", kUsage, Run};

}  // namespace vxhost
