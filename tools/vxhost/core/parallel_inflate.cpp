#include "parallel_inflate.h"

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

#include "adler32.h"
#include "deflate_bits.h"
#include "deflate_block.h"
#include "deflate_block_finder.h"
#include "inflate_sinks.h"
#include "reused_thread.h"
#include "zlib_framing.h"
#include "zlib_inflate.h"

namespace vxhost {

namespace {

using deflate::BitReader;
using deflate::BlockStatus;
using deflate::BlockTables;
using deflate::ByteSink;
using deflate::kFirstMark;
using deflate::kNoBlock;
using deflate::kWindowSize;
using deflate::MarkSink;
using deflate::PartByteSink;

constexpr uint64_t kUnknown = kNoBlock - 1;

// A part decoded ahead: where it starts (kNoBlock when its stretch holds no
// block start), where its decoding stopped and how, and what it gave: 16-bit
// symbols first, then bytes once the window no longer mattered.
struct Part {
    uint64_t from = 0, to = 0;  // the stretch of bits it searches for its start
    uint64_t start = kUnknown;
    uint64_t end = 0;
    BlockStatus status = BlockStatus::kDamaged;
    bool stopped = false;  // ended at a block boundary at or after the next part's start
    std::unique_ptr<MarkSink> marks;
    std::unique_ptr<PartByteSink> bytes;

    bool Usable() const { return marks != nullptr && (stopped || status == BlockStatus::kFinal); }
    size_t Length() const { return marks->Decoded() + (bytes != nullptr ? bytes->Decoded() : 0); }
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

// The workers' two stages: each reports the first done, and waits for the
// calling thread to say whether the second goes ahead.
class Stages {
public:
    explicit Stages(int workers) : pending_(workers) {}
    void FirstDone() {
        {
            std::lock_guard lock(mutex_);
            --pending_;
        }
        changed_.notify_all();
    }
    void WaitFirstDone() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return pending_ == 0; });
    }
    void Open(bool go) {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
            go_ = go;
        }
        changed_.notify_all();
    }
    bool WaitOpen() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
        return go_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int pending_;
    bool open_ = false, go_ = false;
};

// Whether none of `n` symbols is a mark.
bool NoMarks(const uint16_t* symbols, size_t n) {
    uint16_t any = 0;
    for (size_t i = 0; i < n; ++i) any |= symbols[i];
    return any < kFirstMark;
}

// Replaces the marks of `symbols` by the bytes they stand for. `windowEnd`
// is where the part's output starts and `windowSize` how much output comes
// before it (all 32 KiB but near the start). False when a mark reaches
// before the output.
bool Resolve(const uint16_t* symbols, size_t n, const uint8_t* windowEnd, size_t windowSize, uint8_t* dst) {
    const uint8_t* window = windowEnd - windowSize;
    // The mark of the window's first byte.
    const uint32_t lowest = static_cast<uint32_t>(kFirstMark + kWindowSize - windowSize);
    const auto one = [&](size_t k) {
        const uint16_t v = symbols[k];
        if (v < kFirstMark) {
            dst[k] = static_cast<uint8_t>(v);
            return true;
        }
        if (v < lowest) return false;  // a distance reaching before the output's start
        dst[k] = window[v - lowest];
        return true;
    };
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen symbols at a time while they are all plain bytes, as most are.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xff00));
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + i + 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
            continue;
        }
        for (size_t k = i; k < i + 16; ++k)
            if (!one(k)) return false;
    }
#endif
    for (; i < n; ++i)
        if (!one(i)) return false;
    return true;
}

// Puts symbols [first, first + n) of a part's output, as bytes, at `dst`;
// `partStart` is where the part's output starts.
bool Emit(const Part& part, size_t first, size_t n, uint8_t* out, size_t partStart, uint8_t* dst) {
    const size_t marked = part.marks->Decoded();
    if (first < marked) {
        const size_t k = std::min(n, marked - first);
        if (!Resolve(part.marks->Symbols() + first, k, out + partStart, std::min(partStart, kWindowSize), dst))
            return false;
        first += k;
        n -= k;
        dst += k;
    }
    if (n > 0) std::memcpy(dst, part.bytes->Symbols() + (first - marked), n);
    return true;
}

// Decodes blocks from the reader's position until one ends (or the data
// starts) at or past `stopAt`, the final block ends or the data fails.
// `stopAt` is asked for only once the position reaches `needStopFrom`.
// `between` runs before each block and may say to stop there (false).
template <class Decode, class StopAt>
BlockStatus DecodeUntil(BitReader& bits, uint64_t needStopFrom, StopAt stopAt, bool& stopped, Decode decode) {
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
        const BlockStatus status = decode();
        if (status != BlockStatus::kNext) return status;
    }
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

// A stretch of the output for the last stage: bytes already in place, or
// the symbols [first, first + length) of a part to put in place first.
struct Piece {
    size_t at = 0, length = 0;
    const Part* part = nullptr;
    size_t first = 0;
    size_t partStart = 0;  // where the part's output starts
    bool summed = false;   // bytes handed out as they were decoded, their Adler-32 taken then
};

}  // namespace

bool InflateZlibParallel(std::span<const uint8_t> stream, std::span<uint8_t> out, int threads, std::string& error,
                         ParallelInflateReport* report, std::atomic<size_t>* finalBytes) {
    if (!CheckZlibHeader(stream, error)) return false;
    const std::span<const uint8_t> data = stream.subspan(kZlibHeaderSize);
    const uint64_t totalBits = static_cast<uint64_t>(data.size()) * 8;
    // What is final before the whole stream is checked, never all of it,
    // given where the bytes still being read as a window begin.
    const auto publish = [&](size_t windowStart) {
        if (!out.empty()) PublishFinalBytes(finalBytes, std::min(windowStart, out.size() - 1));
    };
    const auto behind = [](size_t pos) { return pos > kWindowSize ? pos - kWindowSize : 0; };
    // The output decoded in order from the start, [0, prefixEnd), and its
    // Adler-32, taken before it is handed out: its taker may change it.
    uint32_t prefixSum = 1;
    size_t prefixEnd = 0;
    const auto handOut = [&](size_t pos) {
        if (finalBytes == nullptr || pos <= prefixEnd) return;
        prefixSum = Adler32(prefixSum, out.data() + prefixEnd, pos - prefixEnd);
        prefixEnd = pos;
        publish(behind(pos));
    };
    const int n = std::max(threads, 2);
    // The parts' buffers together may claim room for twice the output's
    // symbols (room is claimed ahead of decoding, in growing steps). Declared
    // before the parts, whose buffers give their room back as they go.
    std::atomic<int64_t> budget(2 * static_cast<int64_t>(out.size()) + n * int64_t{65536});
    std::vector<Part> parts(static_cast<size_t>(n));
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i].from = totalBits * i / parts.size();
        parts[i].to = totalBits * (i + 1) / parts.size();
    }
    Starts starts(parts.size());
    starts.Publish(0, 0);
    parts[0].start = 0;
    // The first part, decoded straight into `out`.
    BlockStatus firstStatus = BlockStatus::kDamaged;
    bool firstStopped = false, firstOutOfMemory = false;
    uint64_t firstEnd = 0;
    size_t firstLength = 0;
    const auto decodeFirst = [&] {
        std::unique_ptr<BlockTables> tables(new (std::nothrow) BlockTables);
        if (tables == nullptr) {
            firstOutOfMemory = true;
            return;
        }
        ByteSink sink{out.data(), 0, out.size()};
        BitReader bits(data, 0);
        firstStatus = DecodeUntil(
            bits, parts[1].from, [&] { return starts.NextAfter(0); }, firstStopped,
            [&] {
                const BlockStatus status = deflate::DecodeBlock(bits, sink, *tables);
                handOut(sink.pos);  // decoded in order from the start: final
                return status;
            });
        firstEnd = bits.Offset();
        firstLength = sink.pos;
    };
    // A later part: found, then decoded on its own. A part left unusable is
    // decoded in order later instead.
    const auto decodePart = [&](size_t index) {
        Part& part = parts[index];
        part.start = deflate::FindDynamicBlock(data, part.from, part.to);
        starts.Publish(index, part.start);
        if (part.start == kNoBlock) return;
        std::unique_ptr<BlockTables> tables(new (std::nothrow) BlockTables);
        // Room for twice the part's compressed bytes, grown as needed: what
        // all parts claim stays within twice the output however it compresses.
        const size_t guess = static_cast<size_t>((part.to - part.from) / 8 * 2);
        auto marks = std::make_unique<MarkSink>(guess, out.size(), budget);
        if (tables == nullptr || !marks->Ok()) return;
        std::unique_ptr<PartByteSink> bytes;
        BitReader bits(data, part.start);
        const uint64_t nextFrom = index + 1 < parts.size() ? parts[index + 1].from : kNoBlock;
        part.status = DecodeUntil(
            bits, nextFrom, [&] { return starts.NextAfter(index); }, part.stopped, [&] {
                if (bytes != nullptr) return deflate::DecodeBlock(bits, *bytes, *tables);
                // Bytes from here on once the last 32 KiB hold no marks: nothing
                // after can refer to the unknown window any more.
                if (marks->Decoded() >= kWindowSize && NoMarks(marks->base + marks->pos - kWindowSize, kWindowSize)) {
                    marks->Shrink();
                    bytes = std::make_unique<PartByteSink>(guess > marks->Decoded() ? guess - marks->Decoded() : 65536,
                                                           out.size() - marks->Decoded(), budget);
                    if (!bytes->Ok()) return BlockStatus::kOutputFull;
                    for (size_t k = 0; k < kWindowSize; ++k)
                        bytes->base[k] = static_cast<uint8_t>(marks->base[marks->pos - kWindowSize + k]);
                    return deflate::DecodeBlock(bits, *bytes, *tables);
                }
                return deflate::DecodeBlock(bits, *marks, *tables);
            });
        part.end = bits.Offset();
        part.marks = std::move(marks);
        part.bytes = std::move(bytes);
    };

    // In stream order: use each part whose start the decoding before it ends
    // on, and decode on in order where it does not. Then the pieces of the
    // output to finish in the last stage.
    std::vector<Piece> work;
    uint32_t expected = 0;
    int used = 0;
    const auto stitch = [&]() -> bool {
        if (!firstStopped && firstStatus != BlockStatus::kFinal) {
            error = firstOutOfMemory ? "out of memory" : Message(firstStatus);
            return false;
        }
        std::vector<Piece> pieces;
        pieces.push_back({0, firstLength, nullptr, 0, 0});
        size_t pos = firstLength;
        uint64_t bit = firstEnd;
        bool final = firstStatus == BlockStatus::kFinal;
        size_t next = 1;
        std::unique_ptr<BlockTables> tables;
        while (!final) {
            while (next < parts.size() && (parts[next].start == kNoBlock || parts[next].start < bit)) ++next;
            if (next < parts.size() && parts[next].start == bit && parts[next].Usable()) {
                const Part& part = parts[next];
                const size_t length = part.Length();
                if (length > out.size() - pos) {
                    error = Message(BlockStatus::kOutputFull);
                    return false;
                }
                // The part's last 32 KiB now, as the window of what follows it.
                const size_t tail = std::min(length, kWindowSize);
                const size_t body = length - tail;
                if (!Emit(part, body, tail, out.data(), pos, out.data() + pos + body)) {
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
            if (tables == nullptr) tables.reset(new BlockTables);
            ByteSink sink{out.data(), pos, out.size()};
            BitReader bits(data, bit);
            bool stopped = false;
            const BlockStatus status = DecodeUntil(bits, 0, [&] { return stop; }, stopped, [&] {
                const BlockStatus s = deflate::DecodeBlock(bits, sink, *tables);
                if (used == 0) handOut(sink.pos);  // no part's body left to put in place before it
                return s;
            });
            if (!stopped && status != BlockStatus::kFinal) {
                error = Message(status);
                return false;
            }
            pieces.push_back({pos, sink.pos - pos, nullptr, 0, 0});
            pos = sink.pos;
            bit = bits.Offset();
            final = !stopped;
            next = target;
        }
        if (!ReadZlibTrailer(data, static_cast<size_t>((bit + 7) / 8), expected) || pos != out.size()) {
            error = "the compressed data ends early";
            return false;
        }
        // Pieces of about an eighth of an n-th of the output each, to share
        // out in order: the output is final up to the first piece not done.
        const size_t most = std::clamp<size_t>(out.size() / (8 * static_cast<size_t>(n)) + 1, size_t{1} << 20, size_t{1} << 30);
        if (prefixEnd > 0) work.push_back({0, prefixEnd, nullptr, 0, 0, true});
        for (const Piece& p : pieces) {
            if (p.at + p.length <= prefixEnd) continue;  // the pieces handed out: in order from the start
            for (size_t done = 0; done < p.length; done += most) {
                Piece q = p;
                q.at = p.at + done;
                q.length = std::min(most, p.length - done);
                q.first = done;
                work.push_back(q);
            }
        }
        return true;
    };

    // The last stage: the parts' bodies put in place and the Adler-32 of
    // each piece, in steps small enough to sum the bytes while in cache.
    std::vector<uint32_t> sums;
    std::atomic<size_t> nextPiece(0);
    std::atomic<bool> damaged(false);
    // Which pieces are done, and the first that is not. The bytes before it
    // are final, and no longer read once no piece left puts a part in place
    // with them as its window.
    std::unique_ptr<bool[]> pieceDone;
    std::mutex frontierMutex;
    size_t frontier = 0;
    const auto pieceFinished = [&](size_t i) {
        size_t finalEnd = 0;
        {
            std::lock_guard lock(frontierMutex);
            pieceDone[i] = true;
            if (i != frontier) return;
            while (frontier < work.size() && pieceDone[frontier]) ++frontier;
            finalEnd = out.size();
            for (size_t k = frontier; k < work.size(); ++k) {
                if (pieceDone[k]) continue;
                const Piece& p = work[k];
                finalEnd = std::min(finalEnd, p.part != nullptr ? behind(p.partStart) : p.at);
            }
        }
        publish(finalEnd);
    };
    const auto finish = [&] {
        for (size_t i; (i = nextPiece.fetch_add(1, std::memory_order_relaxed)) < work.size();) {
            const Piece& p = work[i];
            if (p.summed) {
                sums[i] = prefixSum;
                pieceFinished(i);
                continue;
            }
            constexpr size_t kStep = 65536;
            uint32_t sum = 1;
            bool whole = true;
            for (size_t done = 0; done < p.length; done += kStep) {
                const size_t step = std::min(kStep, p.length - done);
                if (p.part != nullptr &&
                    !Emit(*p.part, p.first + done, step, out.data(), p.partStart, out.data() + p.at + done)) {
                    damaged.store(true, std::memory_order_relaxed);
                    whole = false;
                }
                sum = Adler32(sum, out.data() + p.at + done, step);
            }
            sums[i] = sum;
            if (whole && finalBytes != nullptr) pieceFinished(i);
        }
    };

    Stages stages(n - 1);
    const auto worker = [&](size_t index) {
        try {
            decodePart(index);
        } catch (const std::bad_alloc&) {
            starts.Publish(index, parts[index].start == kUnknown ? kNoBlock : parts[index].start);
        }
        stages.FirstDone();
        if (stages.WaitOpen()) finish();
    };
    std::vector<ReusedThread> team;
    bool go = false;
    try {
        team.reserve(static_cast<size_t>(n - 1));
        for (size_t i = 1; i < parts.size(); ++i) {
            try {
                team.emplace_back([&worker, i] { worker(i); });
            } catch (const std::system_error&) {
                // A worker the system will not start: its part is left to the in-order decoding.
                starts.Publish(i, kNoBlock);
                stages.FirstDone();
            }
        }
        decodeFirst();
        stages.WaitFirstDone();
        go = stitch();
        if (go) {
            sums.resize(work.size());
            pieceDone.reset(new bool[work.size()]());
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        go = false;
    }
    stages.Open(go);
    if (go) finish();
    for (auto& t : team) t.join();
    if (!go) return false;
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
    PublishFinalBytes(finalBytes, out.size());
    if (report != nullptr) {
        report->parts = n;
        report->partsUsed = used;
        report->startsFound = static_cast<int>(
            std::count_if(parts.begin() + 1, parts.end(), [](const Part& p) { return p.start != kNoBlock; }));
    }
    return true;
}

}  // namespace vxhost
