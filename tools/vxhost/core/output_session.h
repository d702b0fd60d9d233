// The outmod session of a job and the writer of its pieces: every call that
// answers an item list is followed by writing its pieces in order and then
// OutputComplete, which frees them.
#pragma once

#include <cstdint>
#include <string>

#include "job_writer.h"
#include "outmod.h"
#include "print_job.h"

namespace vxhost {

// Adds the time of its scope to a total, when there is one.
class Stopwatch {
public:
    explicit Stopwatch(double* total);
    ~Stopwatch();
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;

private:
    double* total_;
    int64_t start_;
};

// "outmod's CALL answers 0xNNNN".
std::string OutputError(const char* call, uint32_t code);

// The outmod session, closed on every path.
class OutputSession {
public:
    OutputSession(JobWriter& writer, PrintStats* stats);
    ~OutputSession();
    OutputSession(const OutputSession&) = delete;
    OutputSession& operator=(const OutputSession&) = delete;

    bool Open(const OutputInitRecord& init, std::string& error);
    bool InitPart(const OutputInitRecord& init, std::string& error);
    // The three calls that answer pieces: each followed by their writing and
    // OutputComplete. Produce, called for every line, adds no time to the
    // stats: its caller times lines by the band.
    bool Produce(RasterLineDescriptor& line, std::string& error);
    bool Flush(std::string& error);
    bool FormFeed(int32_t pageLines, std::string& error);

private:
    // Runs `call`, writes the pieces it answers, completes them; outmod's
    // time into `libraryTime` when there is one.
    template <typename Call>
    bool Emit(const char* name, double* libraryTime, const Call& call, std::string& error);
    OutputContext* ctx_ = nullptr;
    bool open_ = false;
    JobWriter& writer_;
    double* libraryTime_;
};

}  // namespace vxhost
