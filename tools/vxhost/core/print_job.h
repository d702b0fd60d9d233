// Job assembly: the pages of a print, scaled to the printable area, separated,
// tone-mapped through the table file's curves, halftoned and driven line by
// line through an outmod session, with the database's command lists around
// them. The job order written to the stream:
//
//   1. list 4123 (ESC @)                         reset
//   2. list 4120 (time setting, ESC [ K, option) job start
//   3. list 4121 (ESC ( b 01, print mode, page format, paper feed)
//   4. for every page: outmod's pieces of the page, in the order outmod lists
//      them (job header, ink selections, raster skips, bands); in normal mode
//      OutputFlush's pieces and then list 4125 (ESC ( e 00 01, form feed); in
//      continuous mode OutputFormFeed's pieces, with the printable height rounded up to
//      whole bands as the page length (page_length.h)
//   5. continuous mode only: OutputFlush's pieces, which end the job
//   6. list 4122 (ESC ( q), list 4124 (ESC ( b 00), list 4123 (ESC @)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "halftone.h"
#include "image.h"
#include "plane_raster.h"
#include "print_settings.h"

namespace vxhost {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(std::span<const uint8_t> bytes) = 0;
};

class MemorySink : public ByteSink {
public:
    bool Write(std::span<const uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

struct PageCapture {
    PageRaster fed;   // the planes as the host halftoned them
    PageRaster sent;  // the planes after outmod's in-place dot conversion
};

struct PrintStats {
    double halftoneSeconds = 0;  // scaling, separation, tone mapping, halftoning: processor time on all threads
    double librarySeconds = 0;   // outmod's calls
    double writeSeconds = 0;     // writing the pieces and lists
    uint64_t bytes = 0;
    long linesSent = 0;
};

struct PrintHooks {
    std::vector<PageCapture>* capture = nullptr;
    PrintStats* stats = nullptr;
    std::function<void(long done, long total)> progress;
};

// The tone curve of each plane (K, Y, M, C order).
using PlaneCurves = std::array<ToneCurve, kPlaneCount>;

// Registers outmod's mode table as the resource its module carries, when the
// platform does not hold it yet, and answers the module's instance handle.
uint32_t OutputModuleInstance();

bool PrintPages(const JobSettings& job, const PlaneCurves& curves, const std::vector<const Image*>& pages,
                ByteSink& sink, const PrintHooks& hooks, std::string& error);

}  // namespace vxhost
