#include "png_direct.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mapped_block.h"
#include "png_chunks.h"
#include "png_limits.h"
#include "png_unfilter.h"
#include "reused_thread.h"
#include "thread_pool.h"
#include "zlib_inflate.h"

namespace vxhost {

namespace {

constexpr size_t kHeadBytes = kPngHeadBytes;
constexpr uint32_t kChunkLengthMax = kPngChunkLengthMax;
constexpr uint32_t kIDAT = kPngIDAT, kIEND = kPngIEND;

// The wavefront's unit: a row is unfiltered this many bytes at a time, each
// part once the row above is done past it. A whole number of pixels of one
// and of three bytes.
constexpr size_t kSegment = 768;
// The most IDAT chunks a picture may have here (their list is held): a file
// of more, which only a hostile or odd encoder makes, is left to libpng.
constexpr size_t kMaxDataChunks = size_t{1} << 18;
// The picture data's checksums are computed in parts of at most this much.
constexpr size_t kCrcPart = size_t{256} << 10;
// A row's count: its bytes unfiltered so far, and two flags a waiting
// thread sets before it sleeps: wake me at the next progress (a worker
// needing the row above further on), or when the row is done (the reader).
// A failed row's count is all ones.
constexpr uint32_t kWakeOnProgress = 1u << 30, kWakeWhenDone = 1u << 29, kRowBytesMask = kWakeWhenDone - 1;
constexpr uint32_t kRowFailed = UINT32_MAX;
constexpr int kWorkerSpins = 2000, kWorkerYields = 1000, kReaderSpins = 2000, kInflateSpins = 500;
// The flag of DirectPngDecode::inflated saying the inflating stopped short.
constexpr size_t kInflateEnded = size_t{1} << (sizeof(size_t) * 8 - 1);
// The threads of the wavefront. One thread alone unfilters the rows faster
// than a page takes them (the photo's in 4.5 ms, against outmod's 7 ms for
// its page); with more, each waits for the row above by spinning, on the
// processors the page's bands need, and a worker preempted mid-row holds up
// all the others: with four, a sixth of the print's processor time went to
// that spinning and the print took a third longer.
constexpr int kWavefrontThreads = 1;
// While the picture inflates, the rows of its first part are unfiltered,
// made into bands and sent on other threads. With many threads the inflate
// leaves them this many processors: the inflate ends with its slowest part,
// and a part that shares a processor with them for its whole run ends late.
constexpr int kProcessorsLeftToThePage = 2;
// Sized to the picture, a decoding thread for every 256 KiB of its rows at most.
constexpr uint64_t kStoredBytesPerThread = uint64_t{256} << 10;

uint32_t Be32(const uint8_t* p) { return PngBe32(p); }
uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) { return PngCrc(crc, p, n); }

size_t ReadAt(int fd, uint8_t* out, size_t n, uint64_t at) { return PngReadAt(fd, out, n, at); }

// The file is read, and the rows' memory faulted in, this much at a time
// per thread: faulting fresh memory in costs more than the copying, and
// goes as fast on several threads as on one.
constexpr size_t kFaultStretch = size_t{2} << 20;

// Reads `n` bytes at 0 into `out` on up to `threads` threads, a stretch of
// at least kFaultStretch each; the count read, short only at the end of the file.
size_t ReadInParallel(int fd, uint8_t* out, size_t n, int threads) {
    const size_t stretches = std::clamp<size_t>(n / kFaultStretch, 1, static_cast<size_t>(std::max(threads, 1)));
    if (stretches == 1) return ReadAt(fd, out, n, 0);
    std::vector<size_t> got(stretches, 0);
    const auto readOne = [&](size_t i) {
        const size_t begin = n * i / stretches, end = n * (i + 1) / stretches;
        got[i] = ReadAt(fd, out + begin, end - begin, begin);
    };
    std::vector<ReusedThread> team;
    size_t started = 1;
    try {
        team.reserve(stretches - 1);
        for (; started < stretches; ++started) team.emplace_back([&readOne, started] { readOne(started); });
    } catch (const std::exception&) {
        // Threads the system will not start: their stretches are read here.
    }
    readOne(0);
    for (size_t i = started; i < stretches; ++i) readOne(i);
    for (ReusedThread& t : team) t.join();
    size_t total = 0;
    for (size_t i = 0; i < stretches; ++i) {
        total += got[i];
        if (got[i] < n * (i + 1) / stretches - n * i / stretches) break;  // the file ended there
    }
    return total;
}

void Pause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

}  // namespace

// A picture being decoded: the file, whose picture data is joined (unless
// it is one chunk) as its checksums are taken, then inflated into the
// filtered rows, which the workers unfilter in place. `done` holds, for each
// row, how many of its bytes are unfiltered (with the flags of its waiters,
// or kRowFailed when the row cannot be done); a row's bytes are final once
// `done` says so, and are not written again.
struct DirectPngDecode {
    struct Chunk {
        size_t at = 0;  // of its type: the checksum covers type and data
        size_t length = 0;
    };
    struct Part {
        size_t chunk = 0, begin = 0, length = 0;  // begin counted from the chunk's type
        size_t to = 0;  // where its data goes in `packed`
    };

    MappedBlock file;
    std::vector<Chunk> data;
    std::vector<Part> parts;
    std::vector<uint32_t> partCrc;
    // The picture data, its chunks' data joined: in `packed`, or in place in
    // the file when it is one chunk.
    MappedBlock packed;
    std::span<const uint8_t> stream;
    MappedBlock rows;
    std::vector<uint8_t> zeros;  // above the first row
    std::unique_ptr<std::atomic<uint32_t>[]> done;
    size_t rowBytes = 0, stride = 0, bpp = 1, storedBytes = 0;
    int height = 0, threads = 1;

    enum Stage : int { kChecking, kRows, kFailed };
    std::atomic<int> stage{kChecking};
    // How many bytes of the filtered rows the inflating has made final; with
    // kInflateEnded set once it has stopped short of them all (it failed).
    std::atomic<size_t> inflated{0};
    std::atomic<int> arrived{0};
    std::atomic<int> nextRow{0};
    std::atomic<size_t> nextFault{0};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    int errorRow = INT_MAX;
    std::string error;
    std::vector<ReusedThread> workers;

    DirectPngDecode() = default;
    DirectPngDecode(const DirectPngDecode&) = delete;
    DirectPngDecode& operator=(const DirectPngDecode&) = delete;
    ~DirectPngDecode() {
        stop.store(true);
        EndInflating();
        for (ReusedThread& t : workers) t.join();
    }

    // Starts the workers; false when the threads cannot all be had (those
    // started are stopped: the decoding never reaches its rows).
    bool Start() {
        try {
            workers.reserve(static_cast<size_t>(threads));
            for (int i = 0; i < threads; ++i) workers.emplace_back([this, i] { Work(i); });
            return true;
        } catch (const std::exception&) {
            stop.store(true);
            stage.store(kFailed, std::memory_order_release);
            stage.notify_all();
            for (ReusedThread& t : workers) t.join();
            workers.clear();
            return false;
        }
    }

    void Fail(int y, const std::string& what) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (y < errorRow) {
            errorRow = y;
            error = what;
        }
    }
    void MarkFailed(int y) {
        done[static_cast<size_t>(y)].exchange(kRowFailed, std::memory_order_acq_rel);
        done[static_cast<size_t>(y)].notify_all();
    }
    std::string ErrorOf(int y) {
        std::lock_guard<std::mutex> lock(errorMutex);
        return errorRow <= y ? error : "the picture data cannot be decoded";
    }

    // Row y is unfiltered past byte `end`: true; false when it failed or the
    // decoding stops. A worker spins a while, as the row above is being
    // worked on and moves on within a microsecond; the reader's thread,
    // which may wait for the whole inflating, soon sleeps. A sleeper leaves
    // `flag` in the row's count, so that the row's worker wakes it.
    bool WaitFor(int y, uint32_t end, int spins, int yields, uint32_t flag) {
        std::atomic<uint32_t>& d = done[static_cast<size_t>(y)];
        for (int spin = 0;; ++spin) {
            uint32_t v = d.load(std::memory_order_acquire);
            if (v == kRowFailed) return false;
            if ((v & kRowBytesMask) >= end) return true;
            if (stop.load(std::memory_order_relaxed)) return false;
            if (spin < spins) {
                Pause();
            } else if (spin < spins + yields) {
                std::this_thread::yield();
            } else if ((v & flag) != 0 || d.compare_exchange_weak(v, v | flag, std::memory_order_acq_rel)) {
                d.wait(v | flag, std::memory_order_acquire);
            }
        }
    }
    // The inflating has stopped where it is: whoever waits for more is woken.
    void EndInflating() {
        inflated.fetch_or(kInflateEnded, std::memory_order_acq_rel);
        inflated.notify_all();
    }
    // The filtered bytes before `end` are inflated: true; false when they
    // will not be (the inflating failed or the decoding stops). The bytes
    // come a block at a time, milliseconds apart at worst: a short spin,
    // then sleep until the inflater publishes more.
    bool WaitForInflated(size_t end) {
        for (int spin = 0;; ++spin) {
            const size_t v = inflated.load(std::memory_order_acquire);
            if ((v & ~kInflateEnded) >= end) return true;
            if ((v & kInflateEnded) != 0 || stop.load(std::memory_order_relaxed)) return false;
            if (spin < kInflateSpins)
                Pause();
            else
                inflated.wait(v, std::memory_order_acquire);
        }
    }
    // The rows are being inflated and unfiltered (or the decoding failed):
    // sleeps through the checking.
    void WaitForRows() {
        for (int s; (s = stage.load(std::memory_order_acquire)) == kChecking;) stage.wait(s);
    }
    // Row y is done up to `end` (from `begin`): wakes who waits for that.
    void Advance(int y, size_t begin, size_t end) {
        std::atomic<uint32_t>& d = done[static_cast<size_t>(y)];
        const uint32_t old = d.fetch_add(static_cast<uint32_t>(end - begin), std::memory_order_acq_rel);
        const bool progressWaited = (old & kWakeOnProgress) != 0, rowWaited = (old & kWakeWhenDone) != 0 && end == rowBytes;
        if (progressWaited) d.fetch_and(~kWakeOnProgress, std::memory_order_acq_rel);
        if (progressWaited || rowWaited) d.notify_all();
    }

    void Work(int index) {
        for (size_t i = static_cast<size_t>(index); i < parts.size() && !stop.load(std::memory_order_relaxed);
             i += static_cast<size_t>(threads)) {
            const Part& p = parts[i];
            const uint8_t* from = file.get() + data[p.chunk].at;
            partCrc[i] = Crc(0, from + p.begin, p.length);
            // Its data copied while in cache: the part may start with the chunk's type.
            const size_t skip = p.begin < 4 ? 4 - p.begin : 0;
            if (packed.get() != nullptr && p.length > skip)
                std::memcpy(packed.get() + p.to, from + p.begin + skip, p.length - skip);
        }
        if (arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == threads) {
            // The last to finish its checksums checks them all and inflates;
            // the unfiltering threads start on the rows as they come.
            std::string why;
            const bool checked = !stop.load() && CheckChunks(why);
            if (packed.get() != nullptr) file.Free();  // its data is in `packed`
            bool ok = checked;
            stage.store(ok ? kRows : kFailed, std::memory_order_release);
            stage.notify_all();
            const int inflating = threads > 2 * kProcessorsLeftToThePage ? threads - kProcessorsLeftToThePage : threads;
            if (ok) ok = InflateZlib(stream, {rows.get(), storedBytes}, inflating, why, &inflated);
            // The compressed data is no longer needed.
            file.Free();
            packed.Free();
            if (!ok) {
                // Reported for the first row it did not make final: the rows
                // before it were handed out from the stream's true start.
                const size_t made = inflated.load(std::memory_order_acquire) & ~kInflateEnded;
                Fail(static_cast<int>(std::min<size_t>(made / stride, static_cast<size_t>(height - 1))), why);
                EndInflating();
                if (!checked) MarkFailed(0);  // no row is unfiltered: the reader waits on the first
            }
        } else {
            WaitForRows();
        }
        if (stage.load(std::memory_order_acquire) != kRows) return;
        if (index >= kWavefrontThreads) return FaultRowsIn();
        UnfilterRows();
    }

    // Every chunk's checksum.
    bool CheckChunks(std::string& why) {
        size_t part = 0;
        for (size_t c = 0; c < data.size(); ++c) {
            uint32_t crc = partCrc[part++];
            while (part < parts.size() && parts[part].chunk == c) {
                crc = static_cast<uint32_t>(crc32_combine(crc, partCrc[part], static_cast<z_off_t>(parts[part].length)));
                ++part;
            }
            const Chunk& chunk = data[c];
            if (crc != Be32(file.get() + chunk.at + 4 + chunk.length)) {
                why = kPngDataCrcFault;
                return false;
            }
        }
        return true;
    }

    // The rows' memory faulted in ahead of the inflating, by the threads that
    // do not unfilter, which would otherwise fault it in a page at a time on
    // the inflating's own threads. It leaves the bytes as they are, so it
    // may run while they are written; only a hint. It starts once the
    // inflating has made its first bytes, its threads started: faulting in
    // holds off the mapping of their stacks.
    void FaultRowsIn() {
        if (!WaitForInflated(1)) return;
        for (;;) {
            const size_t at = nextFault.fetch_add(kFaultStretch, std::memory_order_relaxed);
            if (at >= storedBytes || stop.load(std::memory_order_relaxed)) return;
#if defined(MADV_POPULATE_WRITE)
            madvise(rows.get() + at, std::min(kFaultStretch, storedBytes - at), MADV_POPULATE_WRITE);
#endif
        }
    }

    // A worker takes kPngRowsTogether consecutive rows at a time and
    // unfilters them together, a segment of each after the other, once the
    // row above the first is done past it.
    void UnfilterRows() {
        for (;;) {
            const int first = nextRow.fetch_add(kPngRowsTogether, std::memory_order_relaxed);
            if (first >= height) return;
            const int taken = std::min(kPngRowsTogether, height - first);
            uint8_t* line = rows.get() + static_cast<size_t>(first) * stride;
            const uint8_t* above = first > 0 ? line - stride + 1 : zeros.data();
            // The rows inflated whole with a known filter type, up to the
            // first that is not: it and those after it fail.
            uint8_t filters[kPngRowsTogether];
            int count = 0;
            for (; count < taken; ++count) {
                const int y = first + count;
                if (!WaitForInflated((static_cast<size_t>(y) + 1) * stride)) break;
                filters[count] = line[static_cast<size_t>(count) * stride];
                if (filters[count] >= kPngFilterCount) {
                    Fail(y, kPngBadFilter);
                    break;
                }
            }
            for (int k = count; k < taken; ++k) MarkFailed(first + k);
            if (count == 0) continue;
            const bool readsAbove = first > 0 && PngFilterReadsAbove(filters[0]);
            bool ok = true;
            for (size_t begin = 0; begin < rowBytes; begin += kSegment) {
                const size_t end = std::min(rowBytes, begin + kSegment);
                if ((readsAbove && !WaitFor(first - 1, static_cast<uint32_t>(end), kWorkerSpins, kWorkerYields, kWakeOnProgress)) ||
                    stop.load(std::memory_order_relaxed)) {
                    ok = false;
                    break;
                }
                UnfilterPngRows(filters, count, line + 1, stride, above, begin, end, bpp);
                for (int k = 0; k < count; ++k) Advance(first + k, begin, end);
            }
            if (!ok)
                for (int k = 0; k < count; ++k) MarkFailed(first + k);
        }
    }
};

DirectPng::DirectPng() = default;
DirectPng::~DirectPng() = default;

bool DirectPng::Open(int fd, uint64_t fileSize, int threads) {
    decode_.reset();
    failure_.clear();
    next_ = 0;
    uint8_t head[kHeadBytes];
    if (fileSize < kHeadBytes || ReadAt(fd, head, kHeadBytes, 0) != kHeadBytes) return false;
    PngHeader header;
    if (!ParsePngHeader(head, header)) return false;
    const uint32_t w = header.width, h = header.height;
    const int depth = header.depth, type = header.type;
    const uint64_t rowBytes = header.rowBytes;
    const uint64_t stored = header.storedBytes;
    // Too little file for the picture (libpng says so), too large a picture to hold whole.
    if (stored / kDeflateMaxRatio > fileSize || stored > kDirectPngMaxStoredBytes ||
        fileSize > stored + kDirectPngMaxExtraBytes)
        return false;

    auto d = std::make_unique<DirectPngDecode>();
    const int wanted = threads > 0 ? ThreadsFor(threads)
                                   : static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(ThreadsFor(0)),
                                                                         std::max<uint64_t>(1, stored / kStoredBytesPerThread)));
    d->threads = std::clamp(wanted, 1, std::max<int>(1, static_cast<int>(h)));
    if (!d->file.Allocate(static_cast<size_t>(fileSize))) return false;
    const size_t n = ReadInParallel(fd, d->file.get(), static_cast<size_t>(fileSize), d->threads);
    if (n < kHeadBytes || std::memcmp(d->file.get(), head, kHeadBytes) != 0) return false;  // changed meanwhile
    const uint8_t* f = d->file.get();

    // The chunks before the picture data: only those whose effect on the
    // pixels is known; anything else is left to libpng.
    PngLeadChunks lead;
    size_t at = kHeadBytes;
    for (;;) {
        if (n - at < 12) return false;
        const uint32_t length = Be32(f + at), tag = Be32(f + at + 4);
        if (length > kChunkLengthMax || length > n - at - 12) return false;
        if (tag == kIDAT) break;
        if (Crc(0, f + at + 4, length + 4) != Be32(f + at + 8 + length)) return false;
        if (!TakePngLeadChunk(lead, header, tag, f + at + 8, length)) return false;
        at += 12 + size_t{length};
    }
    if (!PngLeadComplete(lead, header)) return false;

    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    channels_ = type == 0 ? 1 : 3;
    pixelsPerInch_ = lead.pixelsPerInch;
    bitDepth_ = depth;
    palette_ = type == 3;
    std::memcpy(paletteRgb_, lead.palette, sizeof lead.palette);

    // The picture data, then the chunks after it up to IEND: damage from
    // here on is the picture's, reported when its first row is asked for.
    auto damaged = [&](const char* what) {
        failure_ = what;
        return true;
    };
    for (;;) {
        if (n - at < 12) return damaged(n == at ? kPngNoIend : kPngEndsEarly);
        const uint32_t length = Be32(f + at), tag = Be32(f + at + 4);
        if (length > kChunkLengthMax || length > n - at - 12) return damaged(kPngEndsEarly);
        if (tag != kIDAT) break;
        if (d->data.size() == kMaxDataChunks) return false;
        d->data.push_back({at + 4, length});
        at += 12 + size_t{length};
    }
    for (;;) {
        if (n - at < 12) return damaged(n == at ? kPngNoIend : kPngEndsEarly);
        const uint32_t length = Be32(f + at), tag = Be32(f + at + 4);
        if (length > kChunkLengthMax || length > n - at - 12) return damaged(kPngEndsEarly);
        const bool crcOk = Crc(0, f + at + 4, length + 4) == Be32(f + at + 8 + length);
        if (const char* fault = PngTailChunkFault(tag, crcOk)) return damaged(fault);
        if (tag == kIEND) break;
        at += 12 + size_t{length};
    }

    d->rowBytes = static_cast<size_t>(rowBytes);
    d->stride = d->rowBytes + 1;
    d->bpp = type == 2 ? 3 : 1;
    d->storedBytes = static_cast<size_t>(stored);
    d->height = height_;
    d->done.reset(new (std::nothrow) std::atomic<uint32_t>[static_cast<size_t>(h)]());
    if (!d->rows.Allocate(d->storedBytes) || !d->done) return false;
    d->zeros.assign(d->rowBytes, 0);
    size_t joined = 0;
    for (size_t c = 0; c < d->data.size(); ++c) {
        for (size_t begin = 0; begin < d->data[c].length + 4; begin += kCrcPart)
            d->parts.push_back({c, begin, std::min(kCrcPart, d->data[c].length + 4 - begin),
                                joined + (begin < 4 ? 0 : begin - 4)});
        joined += d->data[c].length;
    }
    if (d->data.size() == 1) {
        d->stream = {f + d->data[0].at + 4, d->data[0].length};
    } else {
        if (joined > 0 && !d->packed.Allocate(joined)) return false;
        d->stream = {d->packed.get(), joined};
    }
    d->partCrc.assign(d->parts.size(), 0);
    if (!d->Start()) return false;
    decode_ = std::move(d);
    return true;
}

bool DirectPng::NextRow(uint8_t* row, std::string& error) {
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    if (decode_ == nullptr || next_ >= height_) {
        error = "no more rows";
        return false;
    }
    DirectPngDecode& d = *decode_;
    if (next_ == 0) d.WaitForRows();
    if (!d.WaitFor(next_, static_cast<uint32_t>(d.rowBytes), kReaderSpins, 0, kWakeWhenDone)) {
        failure_ = d.ErrorOf(next_);
        decode_.reset();
        error = failure_;
        return false;
    }
    const uint8_t* line = d.rows.get() + static_cast<size_t>(next_) * d.stride + 1;
    if (!palette_) {
        std::memcpy(row, line, d.rowBytes);
    } else {
        ExpandPngPaletteRow(line, width_, bitDepth_, paletteRgb_, row);
    }
    if (++next_ == height_) decode_.reset();  // the last row: the threads end, the memory goes
    return true;
}

}  // namespace vxhost
