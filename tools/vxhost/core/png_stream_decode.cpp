#include "png_stream_decode.h"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <vector>

#include "adler32.h"
#include "png_chunks.h"
#include "png_limits.h"
#include "png_unfilter.h"
#include "reused_thread.h"
#include "zlib_framing.h"

namespace vxhost {

namespace {

// The file is read this much at a time at least; an IDAT chunk, which is
// checked whole before it is inflated, must fit in what is read at once, at
// most kWindowMax (encoders write chunks of 8 KiB to 1 MiB).
constexpr size_t kWindowMin = size_t{256} << 10;
constexpr size_t kWindowMax = size_t{4} << 20;
// The most chunks a picture may have here: its structure is walked when it
// is opened, a read for each. A file of more, which only a hostile or odd
// encoder makes, is left to the other decoders.
constexpr uint64_t kMaxChunks = uint64_t{1} << 18;
// The rows inflated at once, a batch of about this many bytes of them, and
// the batches inflated ahead of the rows handed out at most: the inflating
// thread and the reading one each wait for the other only per batch, and
// the inflating, the longer task on two processors, runs on through the
// page's start (the reader's first row comes a millisecond after it began)
// and the stretches where a page's bands hold the reader up.
constexpr size_t kBatchBytes = size_t{96} << 10;
constexpr int kBatchesAhead = 12;

}  // namespace

// A batch of inflated rows, still filtered (each with its filter type byte),
// between the inflating thread and the reading one.
struct StreamPngBatch {
    std::vector<uint8_t> rows;
    int first = 0;      // the picture's row in the batch's first slot
    int ready = 0;      // rows of the batch whole and checked
    size_t made = 0;    // bytes inflated into `rows`, a cut row's included
    std::string fault;  // after the ready rows
    // The stream's Adler-32, read after its end: the reading thread checks
    // it against the bytes it takes before the batch's rows are handed out.
    bool ended = false;
    uint32_t adler = 0;
};

// A picture being decoded: the file read forward through a window, and the
// inflater's state, both the inflating thread's; the ring of batches it
// inflates into; and the reading thread's place in the ring, with the
// unfiltered row above the batch it reads.
struct StreamPngDecode {
    int fd = -1;
    uint64_t fileSize = 0;
    PngHeader header;
    bool palette = false;
    uint8_t paletteRgb[256 * 3] = {};
    size_t rowBytes = 0, stride = 0, bpp = 1;

    std::unique_ptr<uint8_t[]> window;
    size_t capacity = 0, begin = 0, end = 0;
    uint64_t windowAt = 0;  // the file offset of window[0]

    std::unique_ptr<inflate_state> state;
    uint8_t zlibHeader[kZlibHeaderSize] = {};
    size_t zlibHeaderHave = 0;
    std::span<const uint8_t> pending;  // picture data read and not yet given to the inflater
    std::string fault;                 // what stopped the inflating
    // The deflate data last given to the inflater, and the last bytes of
    // what was given before it: at the stream's end the inflater gives back
    // the whole bytes it read ahead, which may reach into the piece before.
    const uint8_t* input = nullptr;
    size_t inputSize = 0;
    uint8_t given[8] = {};
    size_t givenSize = 0;
    bool ended = false;  // the stream's end and its Adler-32 read
    uint32_t adler = 0;

    StreamPngBatch batches[kBatchesAhead];
    int batchRows = 1;
    std::mutex mutex;
    std::condition_variable changed;
    int inflated = 0, taken = 0;  // batches handed over, and given back, under `mutex`
    bool stop = false;
    ReusedThread inflater;

    StreamPngBatch* reading = nullptr;  // the batch the rows come from, the reading thread's until given back
    std::vector<uint8_t> above;         // the unfiltered row above it
    int unfilteredEnd = 0;              // the rows before this one are unfiltered
    uint32_t takenAdler = 1;            // the Adler-32 of the bytes taken from the batches so far

    StreamPngDecode() = default;
    StreamPngDecode(const StreamPngDecode&) = delete;
    StreamPngDecode& operator=(const StreamPngDecode&) = delete;
    ~StreamPngDecode() {
        StopInflating();
        if (fd >= 0) close(fd);
    }
    // Ends the inflating thread, at the end of its batch at the latest.
    void StopInflating() {
        if (!inflater.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        inflater.join();
    }

    // The inflating thread: each batch in turn into a free slot of the ring,
    // until the last row, a fault, or a stop.
    void InflateAll() {
        const int height = static_cast<int>(header.height);
        for (int first = 0, n = 0; first < height; ++n) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || inflated - taken < kBatchesAhead; });
                if (stop) return;
            }
            StreamPngBatch& batch = batches[n % kBatchesAhead];  // this thread's until handed over
            const int rows = std::min(batchRows, height - first);
            batch.first = first;
            batch.ready = InflateBatch(batch.rows.data(), first, rows, batch.made);
            batch.fault = fault;
            batch.ended = ended;
            batch.adler = adler;
            const bool more = fault.empty();
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++inflated;
            }
            changed.notify_all();
            if (!more) return;
            first += rows;
        }
    }

    // The reading thread: the next batch once inflated, the one read before
    // given back (its last row copied first as the next one's row above).
    StreamPngBatch& NextBatch() {
        std::unique_lock<std::mutex> lock(mutex);
        if (reading != nullptr) {
            ++taken;
            changed.notify_all();
        }
        changed.wait(lock, [&] { return inflated > taken; });
        reading = &batches[taken % kBatchesAhead];
        return *reading;
    }

    // At least `n` bytes in the window from its start, reading as much as fits.
    bool Want(size_t n) {
        if (end - begin >= n) return true;
        if (n > capacity) return false;
        std::memmove(window.get(), window.get() + begin, end - begin);
        windowAt += begin;
        end -= begin;
        begin = 0;
        end += PngReadAt(fd, window.get() + end, capacity - end, windowAt + end);
        return end >= n;
    }
    const uint8_t* Data() const { return window.get() + begin; }
    // Whether the checksum of the chunk at the window's start, of `length`
    // data bytes and whole in the window, holds.
    bool ChunkSound(uint32_t length) const {
        return PngCrc(0, Data() + 4, size_t{length} + 4) == PngBe32(Data() + 8 + length);
    }
    void Skip(size_t n) { begin += n; }

    enum class Got { kData, kEnd, kFault };
    // The next IDAT chunk's data, once its checksum is checked, joined with
    // that of the sound IDAT chunks whole in the window after it (moved up
    // to follow it): the inflater is quicker on long pieces than on many
    // short ones. A damaged chunk ends the piece, and fails when it is
    // reached. kEnd at the first chunk after the picture data.
    Got NextData(std::span<const uint8_t>& out) {
        for (;;) {
            if (!Want(8)) return Fail(kPngEndsEarly);  // the file changed since it was walked
            const uint32_t length = PngBe32(Data()), tag = PngBe32(Data() + 4);
            if (tag != kPngIDAT) return Got::kEnd;
            if (!Want(kPngChunkFraming + size_t{length})) return Fail(kPngEndsEarly);
            if (!ChunkSound(length)) return Fail(kPngDataCrcFault);
            uint8_t* const data = window.get() + begin + 8;
            size_t size = length;
            Skip(kPngChunkFraming + size_t{length});
            while (end - begin >= 8) {
                const uint32_t next = PngBe32(Data());
                if (PngBe32(Data() + 4) != kPngIDAT || end - begin < kPngChunkFraming + size_t{next} ||
                    !ChunkSound(next))
                    break;
                std::memmove(data + size, Data() + 8, next);
                size += next;
                Skip(kPngChunkFraming + size_t{next});
            }
            if (size > 0) {
                out = {data, size};
                return Got::kData;
            }
        }
    }
    Got Fail(const char* what) {
        fault = what;
        return Got::kFault;
    }

    // Gives the inflater its next input: the zlib header first, checked as
    // the whole-stream inflater checks it. False with `fault` set.
    bool Feed() {
        // The last bytes of the piece given before, while the window still holds them.
        for (size_t i = inputSize > sizeof given ? inputSize - sizeof given : 0; i < inputSize; ++i) {
            if (givenSize == sizeof given) std::memmove(given, given + 1, --givenSize);
            given[givenSize++] = input[i];
        }
        inputSize = 0;
        while (pending.empty() || zlibHeaderHave < kZlibHeaderSize) {
            if (pending.empty()) {
                const Got got = NextData(pending);
                if (got == Got::kFault) return false;
                if (got == Got::kEnd) {
                    std::string why;
                    if (zlibHeaderHave < kZlibHeaderSize && !CheckZlibHeader({zlibHeader, zlibHeaderHave}, why)) {
                        fault = why;
                    } else {
                        fault = "the compressed data ends early";
                    }
                    return false;
                }
            }
            if (zlibHeaderHave < kZlibHeaderSize) {
                const size_t take = std::min(kZlibHeaderSize - zlibHeaderHave, pending.size());
                std::memcpy(zlibHeader + zlibHeaderHave, pending.data(), take);
                zlibHeaderHave += take;
                pending = pending.subspan(take);
                if (zlibHeaderHave == kZlibHeaderSize) {
                    std::string why;
                    if (!CheckZlibHeader({zlibHeader, kZlibHeaderSize}, why)) {
                        fault = why;
                        return false;
                    }
                }
            }
        }
        input = pending.data();
        inputSize = pending.size();
        state->next_in = const_cast<uint8_t*>(pending.data());
        state->avail_in = static_cast<uint32_t>(pending.size());  // a chunk: below 2^31
        pending = {};
        return true;
    }

    // Once the deflate stream has ended: the Adler-32 stored right after
    // it, from the bytes the inflater gave back on, then the rest of the
    // chunk and the chunks after it. False with `fault` set.
    bool ReadAdler() {
        uint8_t stored[kZlibTrailerSize];
        size_t have = 0;
        auto take = [&](const uint8_t* from, size_t n) {
            n = std::min(n, kZlibTrailerSize - have);
            if (n > 0) std::memcpy(stored + have, from, n);
            have += n;
            return n;
        };
        // The whole bytes still in the inflater's bit buffer come first, past
        // the bits of the last one the stream used.
        if (state->read_in_length > 0) {
            uint64_t bits = state->read_in >> (state->read_in_length % 8);
            for (int n = state->read_in_length / 8; n > 0 && have < kZlibTrailerSize; --n, bits >>= 8)
                stored[have++] = static_cast<uint8_t>(bits);
        }
        // Compared as addresses: the inflater may have stepped back before the piece.
        const auto at = reinterpret_cast<uintptr_t>(state->next_in), start = reinterpret_cast<uintptr_t>(input);
        const size_t back = at < start ? std::min<size_t>(start - at, givenSize) : 0;
        take(given + givenSize - back, back);
        const size_t offset = at < start ? 0 : std::min<size_t>(at - start, inputSize);
        take(input + offset, inputSize - offset);
        state->avail_in = 0;
        for (;;) {
            pending = pending.subspan(take(pending.data(), pending.size()));
            if (have == kZlibTrailerSize) break;
            const Got got = NextData(pending);
            if (got == Got::kFault) return false;
            if (got == Got::kEnd) {
                fault = "the compressed data ends early";
                return false;
            }
        }
        adler = PngBe32(stored);
        ended = true;
        return true;
    }

    // One step of the inflater; false with `fault` set.
    bool Inflate() {
        const int status = isal_inflate(state.get());
        if (status == ISAL_INCORRECT_CHECKSUM) {
            fault = "the compressed data fails its checksum";
            return false;
        }
        if (status < 0 || status == ISAL_NEED_DICT) {
            fault = "the compressed data is damaged";
            return false;
        }
        return true;
    }
    bool Step() {
        if (state->avail_in == 0) {
            // The inflater may hold bytes it made and has not given out yet,
            // which it gives without more input.
            const uint32_t room = state->avail_out;
            if (!Inflate()) return false;
            if (state->avail_out != room || state->block_state == ISAL_BLOCK_FINISH) return true;
            if (!Feed()) return false;
        }
        const uint32_t before = state->avail_in + state->avail_out;
        if (!Inflate()) return false;
        if (state->block_state != ISAL_BLOCK_FINISH && state->avail_in > 0 && state->avail_in + state->avail_out == before) {
            fault = "the compressed data ends early";
            return false;
        }
        return true;
    }

    // Inflates rows [first, first + rows) into `out`: the rows whole and
    // checked, fewer than `rows` with `fault` set.
    int InflateBatch(uint8_t* out, int first, int rows, size_t& made) {
        state->next_out = out;
        state->avail_out = static_cast<uint32_t>(static_cast<size_t>(rows) * stride);
        bool ok = true;
        while (ok && state->avail_out > 0) {
            if (state->block_state == ISAL_BLOCK_FINISH) {
                // Short of the picture: that, once the stream's checksum is read.
                if (ReadAdler()) fault = "the compressed data ends early";
                ok = false;
            } else {
                ok = Step();
            }
        }
        made = static_cast<size_t>(state->next_out - out);
        const int whole = static_cast<int>(made / stride);
        // The last row waits for the end of the stream: its checksum, and
        // nothing past the picture.
        if (ok && first + rows == static_cast<int>(header.height)) ok = Finish();
        return ok ? rows : std::min(whole, first + whole == static_cast<int>(header.height) ? whole - 1 : whole);
    }

    // After the picture: the stream must end with its checksum, and the rest
    // of the picture data is checked as it is read.
    bool Finish() {
        uint8_t extra[64];
        while (state->block_state != ISAL_BLOCK_FINISH) {
            state->next_out = extra;
            state->avail_out = sizeof extra;
            // Bytes past the picture fail it first, whatever the inflater
            // finds after them, as when the output has no room for them.
            const bool ok = Step();
            if (state->avail_out < sizeof extra) {
                fault = "the compressed data holds more than the image";
                return false;
            }
            if (!ok) return false;
        }
        if (!ReadAdler()) return false;
        // Bytes after the stream's end are ignored, as PNG readers do; their chunks' checksums are not.
        pending = {};
        for (std::span<const uint8_t> rest;;) {
            const Got got = NextData(rest);
            if (got == Got::kFault) return false;
            if (got == Got::kEnd) return true;
        }
    }
};

namespace {

// A decoding of the picture whose data starts at `at`, through a window of
// `capacity` bytes, its inflating thread started; null when it cannot be had.
std::unique_ptr<StreamPngDecode> StartDecode(int fd, uint64_t fileSize, const PngHeader& header,
                                             const PngLeadChunks& lead, uint64_t at, size_t capacity) {
    auto d = std::make_unique<StreamPngDecode>();
    d->header = header;
    d->fileSize = fileSize;
    d->windowAt = at;
    d->palette = header.type == 3;
    std::memcpy(d->paletteRgb, lead.palette, sizeof lead.palette);
    d->rowBytes = static_cast<size_t>(header.rowBytes);
    d->stride = d->rowBytes + 1;
    d->bpp = header.type == 2 ? 3 : 1;
    d->capacity = capacity;
    d->window.reset(new (std::nothrow) uint8_t[capacity]);
    d->state.reset(new (std::nothrow) inflate_state);
    if (d->window == nullptr || d->state == nullptr) return nullptr;
    d->batchRows = static_cast<int>(std::clamp<size_t>(kBatchBytes / d->stride, 1, header.height));
    try {
        for (StreamPngBatch& batch : d->batches) batch.rows.resize(static_cast<size_t>(d->batchRows) * d->stride);
        d->above.assign(d->rowBytes, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    isal_inflate_init(d->state.get());
    d->state->crc_flag = ISAL_DEFLATE;  // the Adler-32 is the reading thread's
    d->fd = fd;
    try {
        d->inflater = ReusedThread([raw = d.get()] { raw->InflateAll(); });
    } catch (const std::system_error&) {
        d->fd = -1;  // the descriptor stays the caller's
        return nullptr;
    }
    return d;
}

}  // namespace

StreamPng::StreamPng() = default;
StreamPng::~StreamPng() = default;

bool StreamPng::Open(int fd, uint64_t fileSize) {
    decode_.reset();
    failure_.clear();
    next_ = 0;
    uint8_t head[kPngHeadBytes];
    PngHeader header;
    if (fileSize < kPngHeadBytes || PngReadAt(fd, head, kPngHeadBytes, 0) != kPngHeadBytes || !ParsePngHeader(head, header))
        return false;
    // Too little file for the picture: libpng says so.
    if (header.storedBytes / kDeflateMaxRatio > fileSize) return false;

    // The chunks before the picture data: only those whose effect on the
    // pixels is known, each whole; anything else is left to libpng.
    PngLeadChunks lead;
    uint8_t body[kPngLeadBodyMax + 4];
    uint64_t at = kPngHeadBytes;
    uint64_t chunks = 0;
    for (;; ++chunks) {
        uint8_t frame[8];
        if (fileSize - at < kPngChunkFraming || chunks == kMaxChunks || PngReadAt(fd, frame, 8, at) != 8) return false;
        const uint32_t length = PngBe32(frame), tag = PngBe32(frame + 4);
        if (length > kPngChunkLengthMax || length > fileSize - at - kPngChunkFraming) return false;
        if (tag == kPngIDAT) break;
        uint32_t crc = PngCrc(0, frame + 4, 4);
        const bool skipped = PngLeadChunkSkipped(tag);
        if (!skipped && length > kPngLeadBodyMax) return false;  // refused unread: no such chunk is kept
        // A skipped chunk's body is checked a piece at a time and not kept;
        // another's is read whole, in one piece.
        for (uint64_t done = 0; done < length;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(length - done, kPngLeadBodyMax));
            if (PngReadAt(fd, body, n, at + 8 + done) != n) return false;
            crc = PngCrc(crc, body, n);
            done += n;
        }
        uint8_t stored[4];
        if (PngReadAt(fd, stored, 4, at + 8 + length) != 4 || PngBe32(stored) != crc) return false;
        if (!TakePngLeadChunk(lead, header, tag, skipped ? nullptr : body, length)) return false;
        at += kPngChunkFraming + length;
    }
    if (!PngLeadComplete(lead, header)) return false;

    // The picture data is inflated from here on, through a window for
    // chunks of the usual size, while the rest of the file's structure is
    // walked on this thread: the picture data's chunks, then those after it
    // up to IEND. Damage found from here on is the picture's, reported when
    // its first row is asked for; a file declined, or whose chunks need a
    // larger window, stops the inflating first.
    const uint64_t dataAt = at;
    std::unique_ptr<StreamPngDecode> d = StartDecode(fd, fileSize, header, lead, dataAt, kWindowMin);
    if (d == nullptr) return false;
    auto decline = [&] {
        d->StopInflating();
        d->fd = -1;  // the descriptor stays the caller's
        return false;
    };
    width_ = static_cast<int>(header.width);
    height_ = static_cast<int>(header.height);
    channels_ = header.type == 0 ? 1 : 3;
    pixelsPerInch_ = lead.pixelsPerInch;
    auto damaged = [&](const char* what) {
        failure_ = what;
        return true;  // the file is taken, and closed with `d`
    };
    // The frame (length and tag) of the chunk at `at`: damaged (with the
    // fault) when the file cannot hold it, declined past the chunk limit.
    enum class FrameRead { kRead, kDamaged, kDeclined };
    uint8_t frame[8];
    uint32_t length = 0, tag = 0;
    const char* fault = nullptr;
    auto readFrame = [&] {
        fault = kPngEndsEarly;
        if (fileSize - at < kPngChunkFraming) {
            if (fileSize == at) fault = kPngNoIend;
            return FrameRead::kDamaged;
        }
        if (chunks == kMaxChunks) return FrameRead::kDeclined;
        if (PngReadAt(fd, frame, 8, at) != 8) return FrameRead::kDamaged;
        length = PngBe32(frame);
        tag = PngBe32(frame + 4);
        if (length > kPngChunkLengthMax || length > fileSize - at - kPngChunkFraming) return FrameRead::kDamaged;
        return FrameRead::kRead;
    };
    uint64_t largest = 0;
    for (;; ++chunks) {
        const FrameRead frameRead = readFrame();
        if (frameRead == FrameRead::kDeclined) return decline();
        if (frameRead == FrameRead::kDamaged) return damaged(fault);
        if (tag != kPngIDAT) break;
        largest = std::max<uint64_t>(largest, length);
        at += kPngChunkFraming + length;
    }
    if (largest + kPngChunkFraming > kWindowMax) return decline();
    // The chunks after the picture data, read through a buffer of this thread's.
    uint8_t piece[16 << 10];
    for (;; ++chunks) {
        const FrameRead frameRead = readFrame();
        if (frameRead == FrameRead::kDeclined) return decline();
        if (frameRead == FrameRead::kDamaged) return damaged(fault);
        uint32_t crc = PngCrc(0, frame + 4, 4);
        for (uint64_t done = 0; done < length;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(length - done, sizeof piece));
            if (PngReadAt(fd, piece, n, at + 8 + done) != n) return damaged(kPngEndsEarly);
            crc = PngCrc(crc, piece, n);
            done += n;
        }
        uint8_t stored[4];
        if (PngReadAt(fd, stored, 4, at + 8 + length) != 4) return damaged(kPngEndsEarly);
        if (const char* tailFault = PngTailChunkFault(tag, PngBe32(stored) == crc)) return damaged(tailFault);
        if (tag == kPngIEND) break;
        at += kPngChunkFraming + length;
    }
    if (largest + kPngChunkFraming > d->capacity) {
        // Chunks larger than the usual: inflated again from the start, through a window that holds them.
        decline();
        d = StartDecode(fd, fileSize, header, lead, dataAt, static_cast<size_t>(largest) + kPngChunkFraming);
        if (d == nullptr) return false;
    }
    decode_ = std::move(d);
    return true;
}

bool StreamPng::NextRow(uint8_t* row, std::string& error) {
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    if (decode_ == nullptr || next_ >= height_) {
        error = "no more rows";
        return false;
    }
    StreamPngDecode& d = *decode_;
    auto fail = [&](const std::string& what) {
        failure_ = what;
        decode_.reset();
        error = failure_;
        return false;
    };
    if (d.reading == nullptr || next_ >= d.reading->first + d.reading->ready) {
        if (d.reading != nullptr) {
            if (!d.reading->fault.empty()) return fail(d.reading->fault);
            // The batch goes back to the inflater: its last row stays as the next one's row above.
            const uint8_t* last = d.reading->rows.data() + static_cast<size_t>(d.reading->ready - 1) * d.stride;
            std::memcpy(d.above.data(), last + 1, d.rowBytes);
        }
        StreamPngBatch& next = d.NextBatch();
        // Checked before the rows are unfiltered, which is done in place.
        d.takenAdler = Adler32(d.takenAdler, next.rows.data(), next.made);
        if (next.ended && d.takenAdler != next.adler) {
            next.fault = "the compressed data fails its checksum";
            next.ready = std::min(next.ready, height_ - 1 - next.first);
        }
        if (next.ready == 0) return fail(next.fault);
    }
    StreamPngBatch& batch = *d.reading;
    uint8_t* line = batch.rows.data() + static_cast<size_t>(next_ - batch.first) * d.stride;
    if (next_ >= d.unfilteredEnd) {
        // This row and the next few of the batch together, up to a row of
        // an unknown filter type, which fails when it is asked for.
        const int rows = std::min(kPngRowsTogether, batch.first + batch.ready - next_);
        uint8_t filters[kPngRowsTogether];
        int count = 0;
        while (count < rows && line[static_cast<size_t>(count) * d.stride] < kPngFilterCount) {
            filters[count] = line[static_cast<size_t>(count) * d.stride];
            ++count;
        }
        if (count == 0) return fail(kPngBadFilter);
        const uint8_t* above = next_ == batch.first ? d.above.data() : line - d.stride + 1;
        UnfilterPngRows(filters, count, line + 1, d.stride, above, 0, d.rowBytes, d.bpp);
        d.unfilteredEnd = next_ + count;
    }
    if (!d.palette) {
        std::memcpy(row, line + 1, d.rowBytes);
    } else {
        ExpandPngPaletteRow(line + 1, width_, d.header.depth, d.paletteRgb, row);
    }
    if (++next_ == height_) decode_.reset();  // the last row: the file is closed, the memory goes
    return true;
}

}  // namespace vxhost
