/*
 * Drives one outmod session from opening to closing, passing the piece lists it answers to the job
 * writer. Open must succeed before the other calls, which all work on the same context. Produce,
 * Flush and FormFeed share Emit, so their error and completion handling is identical. A call
 * succeeds when the low 16 bits of its answer match the OK code.
 */
#include "output_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vxhost {

namespace {
int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// A null total skips the clock on both ends, so untimed calls cost no clock reads.
Stopwatch::Stopwatch(double* total) : total_(total), start_(total != nullptr ? Now() : 0) {}

Stopwatch::~Stopwatch() {
    // Nanoseconds to seconds: 1,500,000,000 adds 1.5.
    if (total_ != nullptr) *total_ += static_cast<double>(Now() - start_) * 1e-9;
}

std::string OutputError(const char* call, uint32_t code) {
    char hex[16];
    // Only the low 16 bits are shown, the same ones the checks compare: 0x00012003 gives "0x2003".
    std::snprintf(hex, sizeof hex, "0x%04X", code & 0xFFFFu);
    return std::string("outmod's ") + call + " answers " + hex;
}

OutputSession::OutputSession(JobWriter& writer, PrintStats* stats)
    : writer_(writer), libraryTime_(stats != nullptr ? &stats->librarySeconds : nullptr) {}

OutputSession::~OutputSession() {
    if (open_) OutputClose(&ctx_);
}

bool OutputSession::Open(const OutputInitRecord& init, std::string& error) {
    Stopwatch t(libraryTime_);
    // Set before the call, so the destructor runs OutputClose even when opening or initialising
    // fails.
    open_ = true;
    if ((OutputOpen(&ctx_) & 0xFFFFu) != OPEN_OK) {
        error = "outmod cannot open an output session";
        return false;
    }
    // outmod takes a non-const pointer, so it gets a copy and the caller's record stays unchanged.
    OutputInitRecord record = init;
    const uint32_t rc = OutputInit(&ctx_, &record);
    if ((rc & 0xFFFFu) != OUTPUT_OK) {
        error = OutputError("OutputInit", rc);
        return false;
    }
    return true;
}

bool OutputSession::InitPart(const OutputInitRecord& init, std::string& error) {
    Stopwatch t(libraryTime_);
    OutputInitRecord record = init;
    const uint32_t rc = OutputInitPart(&ctx_, &record);
    if ((rc & 0xFFFFu) != OUTPUT_OK) {
        error = OutputError("OutputInitPart", rc);
        return false;
    }
    return true;
}

template <typename Call>
bool OutputSession::Emit(const char* name, double* libraryTime, const Call& call, std::string& error) {
    OutputItemList* list = nullptr;
    uint32_t rc = 0;
    {
        Stopwatch t(libraryTime);
        rc = call(&list);
    }
    if ((rc & 0xFFFFu) != OUTPUT_OK) {
        error = OutputError(name, rc);
        return false;
    }
    // Kept rather than returned at once: OutputComplete must run after a failed write too. Writing
    // sits between the two timed scopes, so its time isn't counted as outmod's.
    const bool written = writer_.Pieces(list);
    {
        Stopwatch t(libraryTime);
        OutputComplete(&ctx_, 0);
    }
    if (!written) error = "cannot write the stream";
    return written;
}

bool OutputSession::Produce(RasterLineDescriptor& line, std::string& error) {
    return Emit("OutputProduce", nullptr, [&](OutputItemList** list) { return OutputProduce(&ctx_, &line, list); }, error);
}

bool OutputSession::Flush(std::string& error) {
    return Emit("OutputFlush", libraryTime_, [&](OutputItemList** list) { return OutputFlush(&ctx_, list); }, error);
}

bool OutputSession::FormFeed(int32_t pageLines, std::string& error) {
    return Emit("OutputFormFeed", libraryTime_, [&](OutputItemList** list) { return OutputFormFeed(&ctx_, list, pageLines); },
                error);
}

}  // namespace vxhost
