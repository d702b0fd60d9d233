// rastertovx job-id user title copies options [file]: the printing system's
// driver filter for the model. Raster pages come on standard input (or from
// `file`), the printer's command stream goes to standard output, messages to
// standard error.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter_args.h"
#include "filter_job.h"
#include "filter_messages.h"
#include "table_location.h"

namespace {

// Set by SIGTERM, which the printing system sends to cancel the job. The
// handler only stores the flag; the run ends the job at its next step, so
// the printer is never left inside a command.
std::atomic<bool> gCancelled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the cancel flag is set from a signal handler");

extern "C" void OnTerminate(int) { gCancelled.store(true); }

void InstallSignals() {
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    // Reads and writes interrupted by the signal are restarted, not failed.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    // A closed downstream is seen as a failed write, as filters are expected to.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const rastertovx::FilterMessages messages;
    InstallSignals();
    std::vector<std::string> args(argv, argv + argc);
    rastertovx::FilterArgs parsed;
    std::string error;
    if (!rastertovx::ParseFilterArgs(args, parsed, error)) {
        messages.Error(error);
        return 1;
    }
    int fd = 0;
    if (!parsed.file.empty()) {
        fd = ::open(parsed.file.c_str(), O_RDONLY);
        if (fd < 0) {
            messages.Error(parsed.file + ": cannot open the raster: " + std::strerror(errno));
            return 1;
        }
    }
    rastertovx::FilterPaths paths;
    paths.tableDir = rastertovx::TableDirectory(std::getenv("PPD"), VX_FILTER_TO_TABLE_DIR);
    paths.workDir = rastertovx::WorkDirectory(std::getenv("PPD"));
    rastertovx::FilterRequest request;
    request.options = parsed.options;
    request.cancel = &gCancelled;
    const int rc = rastertovx::RunFilter(fd, stdout, paths, messages, nullptr, request);
    if (fd != 0) ::close(fd);
    return rc;
}
