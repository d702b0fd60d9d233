// One run of the filter: the raster pages in, one printer job out. The pages
// go the way the host tool prints pictures: the job's settings are resolved
// with the model database, the table file is calibrated, and the pages are
// halftoned and driven through an output session by the host's own code.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "filter_messages.h"
#include "job_options.h"

namespace vxhost {
struct PageCapture;
}

namespace rastertovx {

struct FilterPaths {
    std::string tableDir;  // holds the model's table file
    std::string workDir;   // holds the calibrated copies
};

// What the printing system asks of the run beyond the raster.
struct FilterRequest {
    JobOptions options;                         // the job's options argument
    const std::atomic<bool>* cancel = nullptr;  // set when the job is cancelled
};

// Reads the raster from `inputFd`, writes the stream to `out`; answers the
// exit code (0 done or cancelled, 1 failure, with an ERROR: message saying
// why). Each page is printed as it is read and its bytes flushed to `out`
// before the next page is read. Once printing has begun, a failure or a
// cancel ends the page under way and the job, so the stream always ends with
// the job's end; a cancel before then writes nothing. `capture`, when given,
// receives each page's planes as they went to the output session.
int RunFilter(int inputFd, std::FILE* out, const FilterPaths& paths, const FilterMessages& messages,
              std::vector<vxhost::PageCapture>* capture = nullptr, const FilterRequest& request = {});

}  // namespace rastertovx
