// rastertovx job-id user title copies options [file]: the printing system's
// driver filter for the model. Raster pages come on standard input (or from
// `file`), the printer's command stream goes to standard output, messages to
// standard error.
#include <fcntl.h>
#include <unistd.h>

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

int main(int argc, char** argv) {
    const rastertovx::FilterMessages messages;
    // A cancelled job ends the filter at once; the printing system discards the rest.
    std::signal(SIGPIPE, SIG_DFL);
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
    const int rc = rastertovx::RunFilter(fd, stdout, paths, messages);
    if (fd != 0) ::close(fd);
    return rc;
}
