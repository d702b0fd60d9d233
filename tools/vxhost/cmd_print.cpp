// vxhost print IMAGE... -o OUT.prn: prints pictures into the printer's stream.
#include <cstdio>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "calibration.h"
#include "commands.h"
#include "image.h"
#include "job_stream.h"
#include "picture_feed.h"
#include "print_job.h"
#include "print_options.h"
#include "print_settings.h"
#include "progress.h"
#include "table_curves.h"

namespace vxhost {

namespace {

// Leads pictures through calibration, curve lookup and the job stream into one output file. Run
// first opens the first picture, resolves the job and calibrates, then reads the curves from the
// table file that the answer names. After that it opens the output and lets PrintPictures feed one
// page per picture into a JobStream, whose bytes reach the file through a small sink. The file is
// committed after the stream has ended without error, and the report follows the commit. Job,
// curves and sink are shared by all pages, while each page has its own picture.
constexpr char kUsage[] =
    "Usage: vxhost print [OPTIONS] IMAGE... -o OUT.prn\n"
    "Prints one page per picture (PNG, PGM or PPM) into the printer's command stream.\n"
    "\n"
    "  -o, --output FILE     the stream to write (required); written whole or not at all\n"
    "  -p, --paper PAPER     A4 (default), Letter, A5, B5, Legal, Env10, DL, a paper code,\n"
    "                        or a custom size WxH in millimetres (e.g. 100x150)\n"
    "  -m, --media MEDIA     plain (default), transparency or a media code the database lists\n"
    "  -q, --quality N       quality level 1-5 that the media lists (default: the media's default)\n"
    "      --mono            monochrome: black ink only (default: colour)\n"
    "      --colour          colour\n"
    "      --full-page       the full-length page area (default: the normal area)\n"
    "      --continuous      continuous page mode (default: normal mode, one sheet per page)\n"
    "  -a, --adjust LIST     calibration per plane, e.g. C=3,K=-3: values 0, -3, +3,\n"
    "                        or -8 for no calibration at all\n"
    "  -w, --work-dir DIR    where calibrated table files are kept\n"
    "                        (default: $XDG_CACHE_HOME/vxhost or ~/.cache/vxhost)\n"
    "  -t, --table-dir DIR   where the model's table file lies (default: the installed one)\n"
    "  -h, --help            show this help\n"
    "\n"
    "Pictures are scaled to fit the printable area at the mode's resolution, keeping their\n"
    "proportions, centred across and placed at the top. Exit codes: 0 done, 1 failure, 2 usage.\n";

// Prints one page per picture, each decoded while its page prints, on a
// thread of its own (the first one is given opened). Errors of the stream
// name the output file.
bool PrintPictures(const JobSettings& job, const PlaneCurves& curves, PictureReader& first,
                   const std::vector<std::string>& paths, const std::string& output, ByteSink& sink, ProgressBar& bar,
                   std::string& error) {
    StreamOptions options;
    long before = 0;
    options.progress = [&](long done, long) { bar.Update(before + done); };
    JobStream stream(job, curves, sink, std::move(options));
    // Puts the output file's name before an error of the stream and returns false, so that callers
    // can return its result directly. Errors of a picture must not pass through here, or they
    // would blame the wrong file.
    auto failed = [&] {
        error = output + ": " + error;
        return false;
    };
    if (!stream.Begin(error)) return failed();
    for (size_t i = 0; i < paths.size(); ++i) {
        PictureReader next;
        // The first page uses the reader that Run has already opened; later pages use the fresh
        // one declared in this pass, so no reader state carries over from one picture to the next.
        PictureReader& picture = i == 0 ? first : next;
        if (i > 0 && !picture.Open(paths[i], error)) return false;
        bool pictureFailed = false;
        // A false return can come from either side: pictureFailed tells a picture that could not
        // be read, whose message is left as it is, from a stream that could not be written.
        if (!StreamPicture(stream, picture, error, pictureFailed)) return pictureFailed ? false : failed();
        before += job.areaHeight;
    }
    // failed() runs only when End returns false, and returns false itself, so the result is right
    // in both cases.
    return stream.End(error) || failed();
}

int Run(int argc, char** argv) {
    PrintChoices choices;
    std::string output, workDir = DefaultWorkDir(), tableDir = DefaultTableDir();
    enum { kMono = 1000, kColour, kFull, kContinuous };
    const option opts[] = {{"output", required_argument, nullptr, 'o'},  {"paper", required_argument, nullptr, 'p'},
                           {"media", required_argument, nullptr, 'm'},   {"quality", required_argument, nullptr, 'q'},
                           {"mono", no_argument, nullptr, kMono},        {"colour", no_argument, nullptr, kColour},
                           {"color", no_argument, nullptr, kColour},     {"full-page", no_argument, nullptr, kFull},
                           {"continuous", no_argument, nullptr, kContinuous},
                           {"adjust", required_argument, nullptr, 'a'},  {"work-dir", required_argument, nullptr, 'w'},
                           {"table-dir", required_argument, nullptr, 't'}, {nullptr, 0, nullptr, 0}};
    ParsedArgs args = ParseOptions(argc, argv, "o:p:m:q:a:w:t:", opts, [&](int c, const std::string& v) -> std::string {
        switch (c) {
            case 'o': output = v; break;
            case 'p': choices.paper = v; break;
            case 'm': choices.media = v; break;
            case 'q': return ParseQuality(v, choices.quality);
            // --mono and --colour set the same field, so the later one on the command line wins.
            case kMono: choices.monochrome = true; break;
            case kColour: choices.monochrome = false; break;
            case kFull: choices.fullArea = true; break;
            case kContinuous: choices.continuous = true; break;
            case 'a': return ParseAdjustments(v, choices.adjust);
            case 'w': workDir = v; break;
            case 't': tableDir = v; break;
            default: break;
        }
        return {};
    });
    if (args.error) return UsageError("print", *args.error);
    if (args.help) return PrintHelp(kPrintCommand);
    // The required arguments are checked after help, so that --help works without an output file
    // or a picture.
    if (output.empty()) return UsageError("print", "no output file given (-o OUT.prn)");
    if (args.positional.empty()) return UsageError("print", "no picture to print");

    // The first picture is opened, and its header checked, before anything
    // else is done, so that a bad one leaves no trace; the others are opened
    // when their pages start.
    std::string error;
    PictureReader first;
    if (!first.Open(args.positional.front(), error)) return Fail("print", error);
    JobSettings job;
    if (!ResolveJob(choices, job, error)) return Fail("print", error);

    CalibrationAnswer answer;
    if (!Calibrate(CalibrationRequestFor(job, tableDir, workDir), answer, error)) return Fail("print", error);
    // A failed calibration does not stop the print. The answer still names a table file, and the
    // job goes on with that one after a warning on standard error.
    if (answer.result != 0)
        std::fprintf(stderr, "vxhost print: calibration failed (%s); printing with %s\n", CalResultName(answer.result),
                     answer.outName.c_str());
    TableCurves curves;
    if (!ReadAnswerCurves(answer, curves, error)) return Fail("print", error);
    // The table can be null when the curves hold none for this quality. The pointer is passed on
    // as it is, and is tested again for the last line of the report.
    const HalftoneTable* table = TableForQuality(curves, job.quality);
    const PlaneCurves planeCurves = PlaneCurvesOf(table);

    // The output is opened only when the picture, the job, the calibration and the curves are
    // settled, so that a failure in one of them never touches it.
    AtomicFile file;
    if (!file.Open(output, error)) return Fail("print", error);
    // Adapts the file to the interface that the stream writes to. It holds a reference, so file
    // must outlive the sink and the stream that uses it.
    struct FileSink : ByteSink {
        AtomicFile& f;
        explicit FileSink(AtomicFile& file) : f(file) {}
        bool Write(std::span<const uint8_t> bytes) override { return f.Write(bytes); }
    } sink(file);
    const size_t pages = args.positional.size();
    // The total is counted in raster lines over all pages, the same unit that PrintPictures
    // reports. The count is cast before the product so that it is formed as a long.
    ProgressBar bar("printing", static_cast<long>(pages) * job.areaHeight);
    if (!PrintPictures(job, planeCurves, first, args.positional, output, sink, bar, error)) {
        // The bar is ended before the message is printed, so that the two do not share a line.
        bar.Finish();
        return Fail("print", error);
    }
    bar.Finish();
    // Nothing counts as done before this succeeds, so the report and the success code come after
    // it.
    if (!file.Commit(error)) return Fail("print", error);
    std::FILE* report = ReportStream(output);
    std::fprintf(report, "%s: %zu page%s, %llu bytes\n", output.c_str(), pages, pages == 1 ? "" : "s",
                 static_cast<unsigned long long>(file.BytesWritten()));
    std::fprintf(report, "paper %s, media %s, quality %d, %s, %s area, %s mode\n", PaperName(job.paperCode).c_str(),
                 MediaName(job.mediaCode).c_str(), job.quality, job.monochrome ? "monochrome" : "colour",
                 choices.fullArea ? "full" : "normal", job.continuous ? "continuous" : "normal");
    std::fprintf(report, "%d x %d dpi, printable area %d x %d pixels, planes K %d-bit Y %d-bit M %d-bit C %d-bit, %d band slot%s\n",
                 job.dpiX, job.dpiY, job.areaWidth, job.areaHeight, job.planes[0].depth, job.planes[1].depth,
                 job.planes[2].depth, job.planes[3].depth, job.bandSlots, job.bandSlots == 1 ? "" : "s");
    // Table number 0 in the report stands for no halftone table found for the quality.
    std::fprintf(report, "table file %s (halftone table %d)\n", answer.outPath.c_str(), table != nullptr ? table->id : 0);
    return kExitOk;
}

}  // namespace

const CommandInfo kPrintCommand = {"print", "print pictures into the printer's command stream", kUsage, Run};

}  // namespace vxhost
