#include "job_stream.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "output_session.h"
#include "page_bands.h"
#include "page_length.h"
#include "reused_thread.h"
#include "thread_pool.h"

namespace vxhost {

namespace {

// Source rows the bands in flight may hold at most, in bytes; at least two
// bands are in flight whatever their size.
constexpr size_t kSourceBudget = size_t{8} << 20;

// The picture rows pushed and not yet released, by index; released rows'
// buffers are reused.
class SourceRows {
public:
    // Release advances base_, so each turn drops one row and keeps its buffer for the next page.
    // Setting base_ to 0 afterwards makes the next row pushed index 0 again.
    void Reset() {
        while (!rows_.empty()) Release(base_ + 1);
        base_ = 0;
    }
    // Counts released rows too: with 10 released and 5 held it gives 15, which is also the index
    // the next pushed row will get.
    int Count() const { return base_ + static_cast<int>(rows_.size()); }
    void Push(std::span<const uint8_t> row) {
        std::vector<uint8_t> buffer;
        if (!spare_.empty()) {
            buffer = std::move(spare_.back());
            spare_.pop_back();
        }
        // The row is copied, so the caller may reuse its memory at once; a spare buffer that is
        // large enough needs no new allocation.
        buffer.assign(row.begin(), row.end());
        rows_.push_back(std::move(buffer));
    }
    // The index must lie in [base_, Count()); nothing checks it, and a released row can no longer
    // be reached.
    const uint8_t* Row(int index) const { return rows_[static_cast<size_t>(index - base_)].data(); }
    // Rows before `index` are no longer needed.
    void Release(int index) {
        while (base_ < index && !rows_.empty()) {
            spare_.push_back(std::move(rows_.front()));
            rows_.pop_front();
            ++base_;
        }
        // Limits the idle buffers kept; those beyond 256 are freed.
        if (spare_.size() > 256) spare_.resize(256);
    }

private:
    std::deque<std::vector<uint8_t>> rows_;  // references stay valid as rows come and go
    std::vector<std::vector<uint8_t>> spare_;
    int base_ = 0;
};

}  // namespace

struct JobStream::State {
    State(const JobSettings& j, const PlaneCurves& c, ByteSink& sink, StreamOptions o)
        : job(j), options(std::move(o)), writer(sink, options.stats), session(writer, options.stats), curves(c) {}
    ~State() {
        // The writer stops first, writing nothing more, so that a sender
        // waiting for it fails its band; the sender stops (after the band it
        // may be handing over), then no band is being made once the pool is gone.
        writer.Stop();
        if (sender.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stopSending = true;
            }
            bandMade.notify_all();
            sender.join();
        }
        pool.reset();
    }

    const JobSettings& job;
    StreamOptions options;
    JobWriter writer;
    OutputSession session;
    // The halftoners of the curves, made when a page begins: the job's start
    // then does not wait for them (a picture is being opened meanwhile).
    PlaneCurves curves;
    std::optional<std::array<PlaneHalftoner, kPlaneCount>> halftoners;
    OutputInitRecord init{};

    enum class Phase { kIdle, kJob, kPage, kEnded, kFailed };
    Phase phase = Phase::kIdle;
    bool cancelled = false;
    std::string failure;
    int pagesDone = 0;

    // The page under way.
    std::optional<PagePlan> plan;
    int rowsExpected = 0;
    size_t sourceRowBytes = 0;
    SourceRows sources;
    int nextLine = 0;  // first picture line of the next band to start
    PageCapture* capture = nullptr;

    // Bands: the ones in flight in page order, and the free ones. With a
    // pool, the deques and the flags below are guarded by `mutex`, and the
    // bands made go to outmod in page order on a thread of their own, the
    // sender, so that the caller's thread only takes rows in and starts
    // bands; outmod and the writer are then used by the sender during a page
    // and by the caller between pages, when no band is in flight. Each side
    // wakes the other only when it waits for what has just changed.
    struct Slot {
        Band band;
        BandMaker maker;  // when bands are made on the caller's thread
        bool done = false;
    };
    std::vector<std::unique_ptr<Slot>> slots;
    std::deque<Slot*> inFlight, idle;
    size_t maxInFlight = 1;
    std::mutex mutex;
    std::condition_variable bandMade;    // the sender waits: the oldest band made, or to stop
    std::condition_variable slotsFreed;  // the caller waits: bands sent, or the sender failed
    bool senderWaits = false;
    int callerWaitsFor = -1;  // the caller waits until no more bands than this are in flight; -1: it does not
    std::unique_ptr<ThreadPool> pool;  // none: bands are made and sent on the caller's thread
    ReusedThread sender;
    bool stopSending = false;
    int bandThreads = 1;  // more than one: the pool and the sender start with the first page
    // Written under `mutex`, read by the caller at every row without it.
    std::atomic<bool> sendFailed{false};  // the sender stopped at an outmod or sink failure: sendError
    std::string sendError;
    std::atomic<int> linesSent{0};  // picture lines of the page handed to outmod
    int linesReported = 0;          // of those, reported to the progress callback
    int linesReleased = -1;         // linesSent when the source rows were last released

    double* HalftoneTime() { return options.stats != nullptr ? &options.stats->halftoneSeconds : nullptr; }

    // Called with no band being sent. What outmod answered before the
    // failure reaches the sink, whole pieces, as it would have without the
    // writer's blocks (nothing, when it is the sink that failed).
    bool Fail(std::string& error, std::string text) {
        writer.Drain();
        failure = std::move(text);
        error = failure;
        phase = Phase::kFailed;
        return false;
    }
    bool Refuse(std::string& error, const char* text) const {
        error = phase == Phase::kFailed ? failure : text;
        return false;
    }
    bool CancelSeen() {
        if (!cancelled && options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed))
            cancelled = true;
        return cancelled;
    }

    void SetUpBands(size_t bandSourceBytes);
    bool Start(int lines, std::string& error);
    bool StartReady(std::string& error);
    bool SendFront(bool wait, std::string& error);
    bool SendAll(std::string& error);
    bool SendBand(Band& band, std::string& error);
    bool SendLine(Band& band, int i, std::string& error);
    void SendInOrder();
    bool Sent(std::string& error);
    bool SendFailure(std::string& error);
    void WaitForSender(std::unique_lock<std::mutex>& lock, int inFlightAtMost);
    void ReleaseSources();
};

void JobStream::State::SetUpBands(size_t bandSourceBytes) {
    const int threads = pool != nullptr ? pool->Size() : 1;
    const size_t byBudget = kSourceBudget / std::max<size_t>(1, bandSourceBytes);
    // The budget decides between 2 and threads + 2 bands. With 4 threads, bands of 2 MiB give 8 /
    // 2 = 4 in flight, bands of 100 KiB are held to 6, and bands of 10 MiB give 0, raised to 2.
    // Without a pool one band is enough, as it is made before Start returns.
    maxInFlight = pool != nullptr ? std::clamp<size_t>(byBudget, 2, static_cast<size_t>(threads) + 2) : 1;
    // Slots are only added, never removed, so a later page with a lower limit can have idle slots
    // to spare; that is why Start checks maxInFlight as well as `idle`.
    while (slots.size() < maxInFlight) {
        slots.push_back(std::make_unique<Slot>());
        idle.push_back(slots.back().get());
    }
}

// Starts the band of `lines` lines at nextLine, its source rows all pushed.
bool JobStream::State::Start(int lines, std::string& error) {
    Slot* slot = nullptr;
    if (pool != nullptr) {  // a slot the sender has freed
        std::unique_lock<std::mutex> lock(mutex);
        if (!sendFailed && inFlight.size() >= maxInFlight) {
            // Waits for a few bands to be sent, not one: the sender would
            // otherwise wake this thread for every band, while it still has
            // the other bands in flight to send.
            const size_t batch = std::max<size_t>(1, maxInFlight / 4);
            WaitForSender(lock, static_cast<int>(maxInFlight - batch));
        }
        if (sendFailed) {
            lock.unlock();
            return SendFailure(error);
        }
        slot = idle.front();
        idle.pop_front();
    } else {
        while (idle.empty() || inFlight.size() >= maxInFlight)
            if (!SendFront(true, error)) return false;
        slot = idle.front();
        idle.pop_front();
    }
    Band& band = slot->band;
    band.first = nextLine;
    band.lines = lines;
    band.firstSource = plan->FirstSource(nextLine);
    const int last = plan->LastSource(nextLine, lines);
    band.sources.clear();
    for (int r = band.firstSource; r <= last; ++r) band.sources.push_back(sources.Row(r));
    nextLine += lines;
    {
        std::lock_guard<std::mutex> lock(mutex);
        slot->done = false;
        inFlight.push_back(slot);
    }
    if (pool == nullptr) {
        slot->maker.Make(*plan, band);
        slot->done = true;
        return true;
    }
    pool->Submit([this, slot] {
        // A worker's own maker: its scratch stays in that processor's caches
        // whichever slot it fills; kept while the thread is parked between jobs.
        thread_local BandMaker maker;
        maker.Make(*plan, slot->band);
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            slot->done = true;
            wake = senderWaits && inFlight.front() == slot;  // the sender waits for the oldest band only
        }
        if (wake) bandMade.notify_one();
    });
    return true;
}

// Starts every band whose source rows are all pushed; a cancel seen here ends the page.
bool JobStream::State::StartReady(std::string& error) {
    while (nextLine < plan->place.height && !cancelled) {
        // The last band takes what remains: a height of 1000 with 64 lines a band gives 15 full
        // bands and one of 40 lines.
        const int lines = std::min(plan->bandLines, plan->place.height - nextLine);
        // LastSource is an index and Count a number of rows, so a band whose last row is 99 starts
        // once Count reaches 100.
        if (plan->LastSource(nextLine, lines) >= sources.Count()) break;
        if (CancelSeen()) break;
        if (!Start(lines, error)) return false;
    }
    return true;
}

bool JobStream::State::SendLine(Band& band, int i, std::string& error) {
    const int width = job.areaWidth;
    const int y = plan->place.y + band.first + i;
    RasterLineDescriptor line{};
    line.line = y;
    bool any = false;
    for (size_t p = 0; p < kPlaneCount; ++p) {
        const PlaneInk& ink = band.ink[static_cast<size_t>(i)][p];
        PlaneLine& pl = line.planes[p];
        pl.width = static_cast<int16_t>(width);
        pl.left = ink.left;
        pl.right = ink.right;
        pl.data = ink.any ? band.Packed(i, static_cast<int>(p), *plan) : nullptr;
        any = any || ink.any;
        if (capture != nullptr && ink.any)
            std::memcpy(capture->fed.planes[p].Line(y), pl.data, static_cast<size_t>(plan->bytesPerLine[p]));
    }
    if (!any) return true;  // lines without ink are not sent
    if (!session.Produce(line, error)) return false;
    if (options.stats != nullptr) ++options.stats->linesSent;
    if (capture != nullptr)
        for (size_t p = 0; p < kPlaneCount; ++p)
            if (line.planes[p].data != nullptr)
                std::memcpy(capture->sent.planes[p].Line(y), line.planes[p].data,
                            static_cast<size_t>(plan->bytesPerLine[p]));
    return true;
}

// Hands a band's lines to outmod; false with `error` when outmod or the sink
// fails. outmod's time is taken for the band as a whole, less the time the
// writer waited for the sink: a clock read a band rather than a few a line.
bool JobStream::State::SendBand(Band& band, std::string& error) {
    PrintStats* stats = options.stats;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = stats != nullptr ? Clock::now() : Clock::time_point{};
    const double blocked = writer.BlockedSeconds();
    bool sent = true;
    for (int i = 0; i < band.lines && sent; ++i) sent = SendLine(band, i, error);
    if (stats != nullptr) {
        stats->halftoneSeconds += band.seconds;
        stats->librarySeconds +=
            std::chrono::duration<double>(Clock::now() - start).count() - (writer.BlockedSeconds() - blocked);
    }
    return sent;
}

// Without a pool: sends the oldest band in flight to outmod (it is made).
bool JobStream::State::SendFront(bool wait, std::string& error) {
    if (inFlight.empty() || (!wait && !inFlight.front()->done)) return true;
    Slot* slot = inFlight.front();
    inFlight.pop_front();
    idle.push_back(slot);
    if (!SendBand(slot->band, error)) return Fail(error, error);
    if (options.progress) options.progress(plan->place.y + slot->band.first + slot->band.lines, job.areaHeight);
    return true;
}

// The sender's thread: each band, once made, to outmod in page order.
void JobStream::State::SendInOrder() {
    std::unique_lock<std::mutex> lock(mutex);
    const auto ready = [&] { return stopSending || (!sendFailed && !inFlight.empty() && inFlight.front()->done); };
    for (;;) {
        if (!ready()) {
            senderWaits = true;
            bandMade.wait(lock, ready);
            senderWaits = false;
        }
        if (stopSending) return;
        Slot* slot = inFlight.front();
        lock.unlock();
        std::string error;
        const bool sent = SendBand(slot->band, error);
        lock.lock();
        inFlight.pop_front();
        idle.push_back(slot);
        linesSent.store(slot->band.first + slot->band.lines, std::memory_order_relaxed);
        if (!sent) {
            sendError = std::move(error);
            sendFailed = true;
        }
        if (callerWaitsFor >= 0 && (!sent || static_cast<int>(inFlight.size()) <= callerWaitsFor))
            slotsFreed.notify_one();
    }
}

// The caller waits until at most `inFlightAtMost` bands are in flight, or the sender failed.
void JobStream::State::WaitForSender(std::unique_lock<std::mutex>& lock, int inFlightAtMost) {
    callerWaitsFor = inFlightAtMost;
    slotsFreed.wait(lock, [&] { return sendFailed || static_cast<int>(inFlight.size()) <= inFlightAtMost; });
    callerWaitsFor = -1;
}

// The sender's failure, as the job's.
bool JobStream::State::SendFailure(std::string& error) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex);
        text = sendError;
    }
    return Fail(error, std::move(text));
}

// What the sender has done of the page: its failure, and the lines sent to
// the progress callback, on the caller's thread. Without a pool: sends the
// oldest band when it is made.
bool JobStream::State::Sent(std::string& error) {
    if (pool == nullptr) return SendFront(false, error);
    if (sendFailed.load()) return SendFailure(error);
    const int lines = linesSent.load(std::memory_order_relaxed);
    if (options.progress && lines > linesReported) options.progress(plan->place.y + lines, job.areaHeight);
    linesReported = lines;
    return true;
}

// Every band in flight sent to outmod.
bool JobStream::State::SendAll(std::string& error) {
    if (pool == nullptr) {
        while (!inFlight.empty())
            if (!SendFront(true, error)) return false;
        return true;
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        WaitForSender(lock, 0);
    }
    return Sent(error);
}

// Source rows are freed as the bands that read them are sent: with the
// sender, only once it has sent a band since the last time.
void JobStream::State::ReleaseSources() {
    if (pool != nullptr && nextLine < plan->place.height) {
        const int lines = linesSent.load(std::memory_order_relaxed);
        if (lines == linesReleased) return;
        linesReleased = lines;
    }
    int keep = nextLine < plan->place.height ? plan->FirstSource(nextLine) : sources.Count();
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Slot* s : inFlight) keep = std::min(keep, s->band.firstSource);
    }
    sources.Release(keep);
}

JobStream::JobStream(const JobSettings& job, const PlaneCurves& curves, ByteSink& sink, StreamOptions options)
    : state_(std::make_unique<State>(job, curves, sink, std::move(options))) {}

// Defined here because the unique_ptr needs the complete State to delete it.
JobStream::~JobStream() = default;

bool JobStream::Begin(std::string& error) {
    State& s = *state_;
    if (s.phase != State::Phase::kIdle) return s.Refuse(error, "the job has begun already");
    s.init = s.job.init;
    s.init.moduleInstance = OutputModuleInstance();
    if (!s.session.Open(s.init, error)) return s.Fail(error, error);
    if (!s.writer.Write(s.job.reset) || !s.writer.Write(s.job.jobStart) || !s.writer.Write(s.job.pageSetup))
        return s.Fail(error, "cannot write the stream");
    s.bandThreads = ThreadsFor(s.options.threads);
    s.phase = State::Phase::kJob;
    return true;
}

bool JobStream::BeginPage(int width, int height, int channels, std::string& error) {
    State& s = *state_;
    if (s.phase != State::Phase::kJob)
        return s.Refuse(error, s.phase == State::Phase::kPage ? "a page is open already" : "the job is not under way");
    if (s.CancelSeen()) {
        error = "the job is cancelled";
        return false;
    }
    if (width <= 0 || height <= 0 || width > kPictureSideLimit || height > kPictureSideLimit ||
        (channels != 1 && channels != 3)) {
        error = "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
                std::to_string(channels) + " channels cannot be printed";
        return false;
    }
    if (s.bandThreads > 1 && s.pool == nullptr) {
        // Started with the first page rather than the job, so that the
        // job's start does not wait for the threads.
        s.writer.StartThread();
        s.pool = std::make_unique<ThreadPool>(s.bandThreads);
        s.sender = ReusedThread([&s] { s.SendInOrder(); });
    }
    if (!s.halftoners) {
        const auto& f = s.job.planes;
        const PlaneCurves& c = s.curves;
        s.halftoners.emplace(std::array<PlaneHalftoner, kPlaneCount>{PlaneHalftoner(f[0], c[0]), PlaneHalftoner(f[1], c[1]),
                                                                     PlaneHalftoner(f[2], c[2]), PlaneHalftoner(f[3], c[3])});
    }
    s.plan.emplace(s.job, *s.halftoners, width, height, channels);
    s.rowsExpected = height;
    s.sourceRowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    s.sources.Reset();
    s.nextLine = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.linesSent = 0;
    }
    s.linesReported = 0;
    s.linesReleased = -1;
    const int bandSourceRows = s.plan->LastSource(0, std::min(s.plan->bandLines, s.plan->place.height)) + 2;
    s.SetUpBands(static_cast<size_t>(bandSourceRows) * s.sourceRowBytes);
    s.capture = nullptr;
    if (s.options.capture != nullptr) {
        s.options.capture->emplace_back();
        s.capture = &s.options.capture->back();
        for (PageRaster* r : {&s.capture->fed, &s.capture->sent}) {
            r->widthPixels = s.job.areaWidth;
            for (size_t p = 0; p < kPlaneCount; ++p) {
                r->planes[p].format = s.job.planes[p];
                r->planes[p].Resize(s.plan->bytesPerLine[p], s.job.areaHeight);
            }
        }
    }
    if (!s.session.InitPart(s.init, error)) return s.Fail(error, error);
    s.phase = State::Phase::kPage;
    return true;
}

bool JobStream::SetCurves(const PlaneCurves& curves, std::string& error) {
    State& s = *state_;
    if (s.phase != State::Phase::kIdle && s.phase != State::Phase::kJob)
        return s.Refuse(error, s.phase == State::Phase::kPage ? "a page is open" : "the job is not under way");
    s.curves = curves;
    s.plan.reset();  // the last page's plan refers to the halftoners
    s.halftoners.reset();  // made again when the next page begins
    return true;
}

bool JobStream::PushRow(std::span<const uint8_t> row, std::string& error) {
    State& s = *state_;
    if (s.phase != State::Phase::kPage) return s.Refuse(error, "no page is open");
    if (s.cancelled) {
        error = "the job is cancelled";
        return false;
    }
    if (row.size() != s.sourceRowBytes) {
        error = "a picture row of " + std::to_string(row.size()) + " bytes where the page has " +
                std::to_string(s.sourceRowBytes);
        return false;
    }
    if (s.sources.Count() >= s.rowsExpected) {
        error = "more rows than the page's " + std::to_string(s.rowsExpected);
        return false;
    }
    s.sources.Push(row);
    if (!s.StartReady(error) || !s.Sent(error)) return false;
    s.ReleaseSources();
    if (s.cancelled) {
        error = "the job is cancelled";
        return false;
    }
    return true;
}

bool JobStream::EndPage(std::string& error) {
    State& s = *state_;
    if (s.phase != State::Phase::kPage) return s.Refuse(error, "no page is open");
    if (!s.StartReady(error)) return false;
    if (!s.CancelSeen() && s.nextLine < s.plan->place.height) {
        // The lines the rows pushed can make; those that need rows never pushed stay blank.
        const int lines = s.plan->LinesMadeFrom(s.nextLine, std::min(s.plan->bandLines, s.plan->place.height - s.nextLine),
                                                s.sources.Count());
        if (lines > 0 && !s.Start(lines, error)) return false;
    }
    if (!s.SendAll(error)) return false;
    if (s.options.progress && !s.cancelled) s.options.progress(s.job.areaHeight, s.job.areaHeight);
    s.sources.Reset();
    if (s.job.continuous ? !s.session.FormFeed(ContinuousPageLines(s.job.areaHeight), error)
                         : !s.session.Flush(error))
        return s.Fail(error, error);
    // Every byte of the page reaches the sink before the page ends.
    if ((!s.job.continuous && !s.writer.Write(s.job.pageEnd)) || !s.writer.Drain())
        return s.Fail(error, "cannot write the stream");
    ++s.pagesDone;
    s.phase = State::Phase::kJob;
    return true;
}

bool JobStream::End(std::string& error) {
    State& s = *state_;
    if (s.phase == State::Phase::kPage && !EndPage(error)) return false;
    if (s.phase != State::Phase::kJob) return s.Refuse(error, "the job is not under way");
    if (s.job.continuous && !s.session.Flush(error)) return s.Fail(error, error);
    if (!s.writer.Write(s.job.endQ) || !s.writer.Write(s.job.endB) || !s.writer.Write(s.job.reset) ||
        !s.writer.Drain())
        return s.Fail(error, "cannot write the stream");
    s.phase = State::Phase::kEnded;
    return true;
}

// Closes the stream properly instead of dropping it: bands in flight are sent, then the page and
// the job are ended. Before Begin nothing has been opened, so the phase just moves to kEnded. It
// changes state without a lock, so other threads should set the cancel flag in the options
// instead.
bool JobStream::Cancel(std::string& error) {
    state_->cancelled = true;
    if (state_->phase == State::Phase::kIdle) {
        state_->phase = State::Phase::kEnded;
        return true;
    }
    return End(error);
}

bool JobStream::Cancelled() const { return state_->cancelled; }

bool JobStream::PageOpen() const { return state_->phase == State::Phase::kPage; }

int JobStream::PagesDone() const { return state_->pagesDone; }

// On failure the page may still be open; the caller settles that with End or Cancel.
bool StreamImage(JobStream& stream, const Image& image, std::string& error) {
    if (!stream.BeginPage(image.width, image.height, image.channels, error)) return false;
    for (int y = 0; y < image.height; ++y)
        if (!stream.PushRow({image.Row(y), image.RowBytes()}, error)) return false;
    return stream.EndPage(error);
}

}  // namespace vxhost
