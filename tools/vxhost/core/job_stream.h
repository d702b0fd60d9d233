// A print job as a stream. Pages come one at a time and, within a page, the
// picture's rows come top to bottom: each row flows through scaling,
// separation, the tone curve and halftoning into an outmod session, and
// outmod's pieces go to the sink in blocks as they fill, and the rest at the
// page's end. What the stream holds is a few bands of each stage, outmod's
// own buffers and a few blocks, whatever the number or the size of the pages.
//
// The calls of one job, in order:
//
//   Begin                       reset, job start, page setup (lists 4123, 4120, 4121)
//   for every page:
//     [SetCurves(curves)]        between pages: the tone curves of the pages that follow
//     BeginPage(w, h, channels)  the picture is placed with FitInside
//     PushRow(row) ...           at most h rows; rows not pushed print blank
//     EndPage                    OutputFlush + page end, or OutputFormFeed
//   End                         continuous flush, lists 4122, 4124, 4123
//
// A cancel (the flag in StreamOptions, set from a signal handler or another
// thread) makes BeginPage and PushRow answer false with Cancelled() true;
// EndPage and End still work after it, so a cancelled job ends the page under
// way at the band in progress and then ends the job: the printer is left
// ready. Cancel() does both.
//
// A JobStream is used by one thread. The halftoning of a band may run on a
// small pool of threads, and then the bands go to outmod on a thread of the
// stream's own, never at once with the caller's calls that write (the
// progress callback stays on the caller's thread), and the blocks to the sink
// on another (job_writer.h); the stream's bytes are the same for any number
// of threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "print_job.h"

namespace vxhost {

struct StreamOptions {
    int threads = 0;  // halftoning threads; 0: sized to the machine (its processors but one), 1: none besides the caller
    const std::atomic<bool>* cancel = nullptr;  // when set, the job ends at the next band boundary
    std::vector<PageCapture>* capture = nullptr;  // every page's planes, for tests
    PrintStats* stats = nullptr;
    std::function<void(long done, long total)> progress;  // printable lines done of the current page
};

class JobStream {
public:
    // `job` and `sink` must outlive the stream; the curves are taken in.
    JobStream(const JobSettings& job, const PlaneCurves& curves, ByteSink& sink, StreamOptions options = {});
    // A stream destroyed before End closes its session and writes nothing
    // more: bytes of the page under way not yet handed to the sink are
    // dropped (every page's bytes have reached it when EndPage returns).
    ~JobStream();
    JobStream(const JobStream&) = delete;
    JobStream& operator=(const JobStream&) = delete;

    bool Begin(std::string& error);
    // A page whose picture is `width` x `height` pixels of `channels` bytes
    // (1 grey, 3 RGB), scaled to fit the printable area and placed at its top,
    // centred across.
    bool BeginPage(int width, int height, int channels, std::string& error);
    // Between pages (not while one is open): the pages that follow are
    // tone-mapped through `curves` (a calibration of their own); the print
    // mode and the plane formats stay the job's.
    bool SetCurves(const PlaneCurves& curves, std::string& error);
    // The page's next picture row: width * channels bytes.
    bool PushRow(std::span<const uint8_t> row, std::string& error);
    bool EndPage(std::string& error);
    bool End(std::string& error);
    // Ends the page under way, if any, and the job.
    bool Cancel(std::string& error);

    bool Cancelled() const;
    bool PageOpen() const;
    int PagesDone() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Streams an image held in memory as one page.
bool StreamImage(JobStream& stream, const Image& image, std::string& error);

}  // namespace vxhost
