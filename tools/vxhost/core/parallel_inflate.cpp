#include "parallel_inflate.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "deflate_bits.h"
#include "deflate_block.h"
#include "deflate_block_finder.h"
#include "inflate_sinks.h"
#include "zlib_framing.h"

namespace vxhost {

namespace {

using deflate::BitReader;
using deflate::BlockStatus;
using deflate::BlockTables;
using deflate::ByteSink;
using deflate::kNoBlock;
using deflate::kWindowSize;
using deflate::MarkSink;

constexpr uint64_t kUnknown = kNoBlock - 1;

// A part decoded ahead: where it starts (kNoBlock when its stretch holds no
// block start), where its decoding stopped and how.
struct Part {
    uint64_t from = 0, to = 0;  // the stretch of bits it searches for its start
    uint64_t start = kUnknown;
    uint64_t end = 0;
    BlockStatus status = BlockStatus::kDamaged;
    bool stopped = false;  // ended at a block boundary at or after the next part's start
    std::unique_ptr<MarkSink> sink;
    bool Usable() const { return sink != nullptr && (stopped || status == BlockStatus::kFinal); }
};

// The parts' starts, published as each is found: a part's decoding needs the
// next part's start to know where to stop.
class Starts {
public:
    explicit Starts(size_t n) : starts_(n, kUnknown) {}
    void Publish(size_t i, uint64_t start) {
        {
            std::lock_guard lock(mutex_);
            starts_[i] = start;
        }
        changed_.notify_all();
    }
    // The start of the first part after `i` that has one; kNoBlock when none has.
    uint64_t NextAfter(size_t i) {
        std::unique_lock lock(mutex_);
        for (size_t j = i + 1; j < starts_.size(); ++j) {
            changed_.wait(lock, [&] { return starts_[j] != kUnknown; });
            if (starts_[j] != kNoBlock) return starts_[j];
        }
        return kNoBlock;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint64_t> starts_;
};

// Decodes blocks from the reader's position until one ends (or the data
// starts) at or past `stopAt`, the final block ends or the data fails.
// `stopAt` is asked for only once the position reaches `needStopFrom`.
template <class Sink, class StopAt>
BlockStatus DecodeUntil(BitReader& bits, Sink& sink, BlockTables& tables, uint64_t needStopFrom, StopAt stopAt,
                        bool& stopped) {
    std::optional<uint64_t> stop;
    stopped = false;
    for (;;) {
        const uint64_t at = bits.Offset();
        if (at >= needStopFrom) {
            if (!stop) stop = stopAt();
            if (at >= *stop) {
                stopped = true;
                return BlockStatus::kNext;
            }
        }
        const BlockStatus status = deflate::DecodeBlock(bits, sink, tables);
        if (status != BlockStatus::kNext) return status;
    }
}

// Replaces the marks of `symbols` by the bytes they stand for. `windowEnd`
// is where the part's output starts and `windowSize` how much output comes
// before it (all 32 KiB but near the start). False when a mark reaches
// before the output.
bool Resolve(const uint16_t* symbols, size_t n, const uint8_t* windowEnd, size_t windowSize, uint8_t* dst) {
    const uint8_t* window = windowEnd - windowSize;
    // The mark of the window's first byte.
    const uint32_t lowest = static_cast<uint32_t>(deflate::kFirstMark + kWindowSize - windowSize);
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen symbols at a time while they are all plain bytes, as most are.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xff00));
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + i + 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) != 0xffff) {
            for (size_t k = i; k < i + 16; ++k) {
                const uint16_t v = symbols[k];
                if (v < deflate::kFirstMark) {
                    dst[k] = static_cast<uint8_t>(v);
                } else {
                    if (v < lowest) return false;
                    dst[k] = window[v - lowest];
                }
            }
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < n; ++i) {
        const uint16_t v = symbols[i];
        if (v < deflate::kFirstMark) {
            dst[i] = static_cast<uint8_t>(v);
        } else {
            if (v < lowest) return false;  // a distance reaching before the output's start
            dst[i] = window[v - lowest];
        }
    }
    return true;
}

// Runs fn(0) .. fn(n - 1) at once, fn(0) on the calling thread. A worker the
// system refuses to start runs `refused(i)` instead, before fn(0).
template <class Fn, class Refused>
void RunTogether(int n, Fn fn, Refused refused) {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(n));
    for (int i = 1; i < n; ++i) {
        try {
            workers.emplace_back(fn, i);
        } catch (const std::system_error&) {
            refused(i);
        }
    }
    fn(0);
    for (auto& w : workers) w.join();
}

const char* Message(BlockStatus status) {
    switch (status) {
    case BlockStatus::kTruncated:
        return "the compressed data ends early";
    case BlockStatus::kOutputFull:
        return "the compressed data holds more than the image";
    default:
        return "the compressed data is damaged";
    }
}

// A stretch of the output for the last pass: bytes already in place, or the
// symbols [first, first + length) of a part to resolve into place first.
struct Piece {
    size_t at = 0, length = 0;
    const Part* part = nullptr;
    size_t first = 0;
    size_t partStart = 0;  // where the part's output starts
};

}  // namespace

bool InflateZlibParallel(std::span<const uint8_t> stream, std::span<uint8_t> out, int threads, std::string& error,
                         ParallelInflateReport* report) {
    if (!CheckZlibHeader(stream, error)) return false;
    const std::span<const uint8_t> data = stream.subspan(kZlibHeaderSize);
    const uint64_t totalBits = static_cast<uint64_t>(data.size()) * 8;
    const int n = std::max(threads, 2);
    std::vector<Part> parts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        parts[static_cast<size_t>(i)].from = totalBits * static_cast<uint64_t>(i) / static_cast<uint64_t>(n);
        parts[static_cast<size_t>(i)].to = totalBits * static_cast<uint64_t>(i + 1) / static_cast<uint64_t>(n);
    }
    Starts starts(static_cast<size_t>(n));
    starts.Publish(0, 0);
    parts[0].start = 0;
    // The parts' symbol buffers together may claim room for twice the output
    // (room for symbols is claimed ahead of their decoding, in growing steps).
    std::atomic<int64_t> budget(2 * static_cast<int64_t>(out.size()) + n * int64_t{65536});

    BlockStatus firstStatus = BlockStatus::kDamaged;
    bool firstStopped = false;
    uint64_t firstEnd = 0;
    size_t firstLength = 0;
    bool firstOutOfMemory = false;
    const auto decodePart = [&](int index) {
        Part& part = parts[static_cast<size_t>(index)];
        std::unique_ptr<BlockTables> tables(new (std::nothrow) BlockTables);
        const auto stopAt = [&] { return starts.NextAfter(static_cast<size_t>(index)); };
        if (index == 0) {
            if (tables == nullptr) {
                firstOutOfMemory = true;
                return;
            }
            ByteSink sink{out.data(), 0, out.size()};
            BitReader bits(data, 0);
            firstStatus = DecodeUntil(bits, sink, *tables, parts[1].from, stopAt, firstStopped);
            firstEnd = bits.Offset();
            firstLength = sink.pos;
            return;
        }
        part.start = deflate::FindDynamicBlock(data, part.from, part.to);
        starts.Publish(static_cast<size_t>(index), part.start);
        if (part.start == kNoBlock || tables == nullptr) return;
        // Room for about three times the part's compressed bytes, grown as needed.
        const size_t guess = static_cast<size_t>((part.to - part.from) / 8 * 3);
        auto sink = std::make_unique<MarkSink>(guess, out.size(), budget);
        if (!sink->Ok()) return;
        BitReader bits(data, part.start);
        const uint64_t nextFrom = index + 1 < n ? parts[static_cast<size_t>(index) + 1].from : kNoBlock;
        part.status = DecodeUntil(bits, *sink, *tables, nextFrom, stopAt, part.stopped);
        part.end = bits.Offset();
        part.sink = std::move(sink);
    };
    try {
        RunTogether(n, decodePart, [&](int i) { starts.Publish(static_cast<size_t>(i), kNoBlock); });
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    if (!firstStopped && firstStatus != BlockStatus::kFinal) {
        error = firstOutOfMemory ? "out of memory" : Message(firstStatus);
        return false;
    }

    // In stream order: use each part whose start the decoding before it ends
    // on, and decode on in order where it does not.
    std::vector<Piece> pieces;
    pieces.push_back({0, firstLength, nullptr, 0, 0});
    size_t pos = firstLength;
    uint64_t bit = firstEnd;
    bool final = firstStatus == BlockStatus::kFinal;
    int used = 0;
    size_t next = 1;
    std::unique_ptr<BlockTables> tables;
    while (!final) {
        while (next < parts.size() && (parts[next].start == kNoBlock || parts[next].start < bit)) ++next;
        if (next < parts.size() && parts[next].start == bit && parts[next].Usable()) {
            const Part& part = parts[next];
            const size_t length = part.sink->Decoded();
            if (length > out.size() - pos) {
                error = Message(BlockStatus::kOutputFull);
                return false;
            }
            // The part's last 32 KiB now, as the window of what follows it.
            const size_t tail = std::min(length, kWindowSize);
            const size_t body = length - tail;
            if (!Resolve(part.sink->Symbols() + body, tail, out.data() + pos, std::min(pos, kWindowSize),
                         out.data() + pos + body)) {
                error = Message(BlockStatus::kDamaged);
                return false;
            }
            pieces.push_back({pos, body, &part, 0, pos});
            pieces.push_back({pos + body, tail, nullptr, 0, 0});
            pos += length;
            bit = part.end;
            final = part.status == BlockStatus::kFinal;
            ++used;
            ++next;
            continue;
        }
        // No usable part starts here: decode on to the next one that may.
        size_t target = next;
        while (target < parts.size() && !(parts[target].start > bit && parts[target].Usable())) ++target;
        const uint64_t stop = target < parts.size() ? parts[target].start : kNoBlock;
        if (tables == nullptr) tables.reset(new (std::nothrow) BlockTables);
        if (tables == nullptr) {
            error = "out of memory";
            return false;
        }
        ByteSink sink{out.data(), pos, out.size()};
        BitReader bits(data, bit);
        bool stopped = false;
        const BlockStatus status = DecodeUntil(bits, sink, *tables, 0, [&] { return stop; }, stopped);
        if (!stopped && status != BlockStatus::kFinal) {
            error = Message(status);
            return false;
        }
        pieces.push_back({pos, sink.pos - pos, nullptr, 0, 0});
        pos = sink.pos;
        bit = bits.Offset();
        final = status == BlockStatus::kFinal && !stopped;
        next = target;
    }
    uint32_t expected = 0;
    if (!ReadZlibTrailer(data, static_cast<size_t>((bit + 7) / 8), expected) || pos != out.size()) {
        error = "the compressed data ends early";
        return false;
    }
    if (report != nullptr) {
        report->parts = n;
        report->partsUsed = used;
    }

    // Resolve the parts' bodies and sum the output, in pieces of about an
    // n-th of it each.
    const size_t most = std::clamp<size_t>(out.size() / static_cast<size_t>(n) + 1, 65536, size_t{1} << 30);
    std::vector<Piece> work;
    for (const Piece& p : pieces) {
        for (size_t done = 0; done < p.length; done += most) {
            Piece q = p;
            q.at = p.at + done;
            q.length = std::min(most, p.length - done);
            q.first = done;
            work.push_back(q);
        }
    }
    std::vector<uint32_t> sums(work.size());
    std::atomic<size_t> nextPiece(0);
    std::atomic<bool> damaged(false);
    const auto finish = [&](int) {
        for (size_t i; (i = nextPiece.fetch_add(1, std::memory_order_relaxed)) < work.size();) {
            const Piece& p = work[i];
            // In steps small enough that the bytes are still in cache for the sum.
            constexpr size_t kStep = 65536;
            uint32_t sum = 1;
            for (size_t done = 0; done < p.length; done += kStep) {
                const size_t step = std::min(kStep, p.length - done);
                if (p.part != nullptr &&
                    !Resolve(p.part->sink->Symbols() + p.first + done, step, out.data() + p.partStart,
                             std::min(p.partStart, kWindowSize), out.data() + p.at + done))
                    damaged.store(true, std::memory_order_relaxed);
                sum = isal_adler32(sum, out.data() + p.at + done, step);
            }
            sums[i] = sum;
        }
    };
    try {
        RunTogether(std::min<int>(n, static_cast<int>(work.size())), finish, [](int) {});
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    if (damaged.load()) {
        error = Message(BlockStatus::kDamaged);
        return false;
    }
    uLong adler = 1;
    for (size_t i = 0; i < work.size(); ++i)
        adler = adler32_combine(adler, sums[i], static_cast<z_off_t>(work[i].length));
    if (adler != expected) {
        error = "the compressed data fails its checksum";
        return false;
    }
    return true;
}

}  // namespace vxhost
