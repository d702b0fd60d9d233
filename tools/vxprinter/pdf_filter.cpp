/*
 * Runs Ghostscript as a child process on a PDF job and passes the raster it writes to a pipe on to
 * the driver's job, page and line callbacks. FilterPdf holds the printer, picks grey or colour,
 * starts the child and reads pages until the stream ends, a step fails or the job is cancelled. It
 * then ends the child and uses its exit status and the page count to tell a printed document from
 * an unreadable one. AddPdfFilter registers this path with PAPPL only when a rasteriser is found.
 */
#include "pdf_filter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "page_overrides.h"
#include "printer_job.h"

extern char** environ;

namespace vxprinter {

namespace {

constexpr std::array<const char*, 3> kGhostscriptPaths = {"/usr/bin/gs", "/usr/local/bin/gs", "/bin/gs"};
constexpr unsigned kMaxLineBytes = 1u << 20;  // far beyond any paper at the printer's resolutions

// PWG colour spaces the rasteriser is asked for.
constexpr int kSrgb = 19;
constexpr int kSgray = 18;

// Owns a process to be reaped and a descriptor to be closed; -1 marks either as not held.
// FinishGhostscript releases both.
struct Child {
    pid_t pid = -1;
    int out = -1;  // the raster
};

bool StartGhostscript(const std::string& gs, const std::string& document, const pappl_pr_options_t& o, bool grey,
                      Child& child, std::string& error) {
    // Without a horizontal resolution 600 is used, and a missing vertical one follows the
    // horizontal.
    const int dpiX = o.printer_resolution[0] > 0 ? o.printer_resolution[0] : 600;
    const int dpiY = o.printer_resolution[1] > 0 ? o.printer_resolution[1] : dpiX;
    // From 1/100 mm to points: A4, 21000 by 29700, gives 595.28 by 841.89.
    const double widthPt = o.media.size_width * 72.0 / 2540.0, lengthPt = o.media.size_length * 72.0 / 2540.0;
    if (widthPt <= 0 || lengthPt <= 0) {
        error = "the job has no media size";
        return false;
    }
    char res[64], width[64], length[64], space[64];
    std::snprintf(res, sizeof res, "-r%dx%d", dpiX, dpiY);
    std::snprintf(width, sizeof width, "-dDEVICEWIDTHPOINTS=%.2f", widthPt);
    std::snprintf(length, sizeof length, "-dDEVICEHEIGHTPOINTS=%.2f", lengthPt);
    std::snprintf(space, sizeof space, "-dcupsColorSpace=%d", grey ? kSgray : kSrgb);
    std::vector<std::string> args = {gs,       "-q",         "-dSAFER",         "-dBATCH",        "-dNOPAUSE",
                                     "-dNOINTERPOLATE",      "-sDEVICE=pwgraster", "-sOutputFile=%stdout",
                                     res,      width,        length,            "-dFIXEDMEDIA",   "-dPDFFitPage",
                                     space,    "-dcupsBitsPerColor=8",          "-f",             document};
    // The pointers lead into the strings of `args`, so `args` must stay unchanged until the spawn.
    // posix_spawn needs the closing null.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both pipe ends out of the processes the server starts. The copy made on
    // descriptor 1 below does not inherit the flag, so the child keeps its output.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = "cannot make a pipe for the rasteriser";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, gs.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or the reader would never see end of file after the
    // child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        error = "cannot start the rasteriser " + gs;
        return false;
    }
    child.pid = pid;
    child.out = fds[0];
    return true;
}

// Ends the rasteriser (killed when the job stops early) and answers whether it succeeded.
bool FinishGhostscript(Child& child, bool kill) {
    // Closed before the wait: a child still writing then gets a broken pipe instead of blocking on
    // a full one, which would keep waitpid from returning.
    if (child.out >= 0) close(child.out);
    child.out = -1;
    if (child.pid <= 0) return false;
    if (kill) ::kill(child.pid, SIGTERM);
    int status = 0;
    // A signal can interrupt the wait; trying again avoids leaving a zombie.
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    return !kill && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The hold lasts until the function returns, so it spans the whole job. Once the options exist,
// each return has to delete them first.
bool FilterPdf(pappl_job_t* job, pappl_device_t* device, void* /*data*/) {
    const PrinterHold hold(job);
    if (!hold.Held()) return false;
    // A job cancelled while it is being started has no document any more.
    const char* document = papplJobGetFilename(job);
    if (document == nullptr || papplJobIsCanceled(job)) return false;
    const std::string gs = FindGhostscript();
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, true);
    if (options == nullptr) return false;
    // Rasterised in grey for a job in black only, unless a page is to print in colour.
    std::string error;
    PageOverrides overrides;
    // The colour space is fixed for the whole stream, so one colour page in a monochrome job makes
    // every page sRGB. Overrides are read only for a monochrome job, and ones that do not parse
    // count as asking for no colour; their error is dropped below.
    const bool grey = (options->print_color_mode & (PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL |
                                                    PAPPL_COLOR_MODE_PROCESS_MONOCHROME)) != 0 &&
                      !(OverridesOf(job, overrides, error) && overrides.AsksForColour());
    error.clear();
    Child child;
    if (gs.empty() || !StartGhostscript(gs, document, *options, grey, child, error)) {
        if (gs.empty()) error = "no PDF rasteriser (gs) is installed";
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        papplJobSetMessage(job, "%s", error.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        papplJobDeletePrintOptions(options);
        return false;
    }

    cups_raster_t* ras = cupsRasterOpen(child.out, CUPS_RASTER_READ);
    bool ok = ras != nullptr, started = false, stopped = false;
    unsigned page = 0;
    std::vector<unsigned char> line;
    cups_page_header2_t header;
    while (ok && cupsRasterReadHeader2(ras, &header)) {
        if (papplJobIsCanceled(job)) {
            stopped = true;
            break;
        }
        // The header sets the line buffer's size and the number of reads, so both are bounded
        // before either is used.
        if (header.cupsBytesPerLine == 0 || header.cupsBytesPerLine > kMaxLineBytes || header.cupsHeight == 0 ||
            header.cupsHeight > 200000) {
            papplJobSetMessage(job, "the rasteriser made a page the printer cannot take");
            ok = false;
            break;
        }
        options->header = header;
        // The job starts at the first header, so StartJob sees the real page header in `options`,
        // and a document that yields no page never starts one.
        if (!started) {
            started = true;
            if (!StartJob(job, options, device)) {
                ok = false;
                break;
            }
        }
        ++page;
        papplJobSetImpressionsCompleted(job, 1);
        if (!StartPage(job, options, device, page)) {
            ok = false;
            break;
        }
        line.assign(header.cupsBytesPerLine, 0);
        unsigned y = 0;
        for (; y < header.cupsHeight; ++y) {
            if (papplJobIsCanceled(job)) {
                stopped = true;
                break;
            }
            // A short read leaves `y` below the height, which is how the early end is noticed
            // after the page is closed.
            if (cupsRasterReadPixels(ras, line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) break;
            WriteLine(job, options, device, y, line.data());
        }
        // Called after a cancel or a short read as well, so each page that started is also ended.
        if (!EndPage(job, options, device, page)) ok = false;
        // Tested before the line count, so a cancelled page is not reported as ending early.
        if (stopped) break;
        if (y < header.cupsHeight) {
            papplJobSetMessage(job, "the rasteriser's page %u ends early", page);
            ok = false;
        }
    }
    if (ras != nullptr) cupsRasterClose(ras);
    // `started` is set before StartJob is called, so EndJob also runs after a StartJob that
    // failed.
    if (started && !EndJob(job, options, device)) ok = false;
    const bool rasterised = FinishGhostscript(child, stopped || !ok);
    // Looked at only when nothing else went wrong, so an earlier, more exact message is kept. A
    // clean exit with no pages counts as unreadable too.
    if (ok && !stopped && (!rasterised || page == 0)) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "the PDF rasteriser could not read the document");
        papplJobSetMessage(job, "the PDF rasteriser could not read the document");
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        ok = false;
    }
    papplJobDeletePrintOptions(options);
    // A cancelled job counts as handled, not as a filter failure.
    return ok || stopped;
}

}  // namespace

std::string FindGhostscript() {
    for (const char* path : kGhostscriptPaths)
        if (access(path, X_OK) == 0) return path;
    return {};
}

bool AddPdfFilter(pappl_system_t* system) {
    if (FindGhostscript().empty()) return false;
    papplSystemAddMIMEFilter(system, kPdfFormat, "image/pwg-raster", FilterPdf, nullptr);
    return true;
}

}  // namespace vxprinter
