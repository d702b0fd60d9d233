#include "zlib_inflate.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "deflate_format.h"
#include "parallel_inflate.h"
#include "zlib_framing.h"

namespace vxhost {

namespace {

// Below this much compressed data one thread is quicker than starting more.
constexpr size_t kParallelMinimum = size_t{1} << 20;
// More threads than this gain nothing on a picture's data.
constexpr int kMostThreads = 64;
// With a reader waiting on the output, the output is handed to the inflater
// this much at a time, and what is final published after each.
constexpr size_t kPublishStep = size_t{256} << 10;

// On one thread: ISA-L's inflater, the quickest here. It checks the
// Adler-32; the header is checked first as zlib checks it.
bool InflateSerial(std::span<const uint8_t> stream, std::span<uint8_t> out, std::string& error,
                   std::atomic<size_t>* finalBytes) {
    if (!CheckZlibHeader(stream, error)) return false;
    std::unique_ptr<inflate_state> state(new (std::nothrow) inflate_state);
    if (state == nullptr) {
        error = "out of memory";
        return false;
    }
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_ZLIB;
    constexpr size_t kStep = std::numeric_limits<uint32_t>::max();
    const size_t outStep = finalBytes != nullptr ? kPublishStep : kStep;
    size_t inUsed = 0, outUsed = 0;  // handed to the inflater so far
    // Once the output is full, the inflater is given this to see whether
    // the data holds more, or only its end and checksum (which it may hold
    // read ahead already).
    uint8_t past[64];
    bool full = false;
    for (;;) {
        if (state->avail_in == 0 && inUsed < stream.size()) {
            state->next_in = const_cast<uint8_t*>(stream.data() + inUsed);
            state->avail_in = static_cast<uint32_t>(std::min(stream.size() - inUsed, kStep));
            inUsed += state->avail_in;
        }
        if (state->avail_out == 0 && outUsed < out.size()) {
            state->next_out = out.data() + outUsed;
            state->avail_out = static_cast<uint32_t>(std::min(out.size() - outUsed, outStep));
            outUsed += state->avail_out;
        } else if (state->avail_out == 0 && !full) {
            full = true;
            state->next_out = past;
            state->avail_out = sizeof past;
        }
        const uint32_t before = state->avail_in + state->avail_out;
        const int status = isal_inflate(state.get());
        // Bytes past the image fail it first, whatever the inflater finds after them.
        if (full && state->avail_out < sizeof past) {
            error = "the compressed data holds more than the image";
            return false;
        }
        if (status == ISAL_INCORRECT_CHECKSUM) {
            error = "the compressed data fails its checksum";
            return false;
        }
        if (status < 0 || status == ISAL_NEED_DICT) {
            error = "the compressed data is damaged";
            return false;
        }
        if (state->block_state == ISAL_BLOCK_FINISH) break;
        // The inflater writes in order: what lies before its next byte is
        // final, and no longer read once a window's length behind it.
        const size_t written = full ? out.size() : outUsed - state->avail_out;
        if (written > deflate::kWindowSize)
            PublishFinalBytes(finalBytes, std::min(written - deflate::kWindowSize, out.size() - 1));
        if (!full && state->avail_out == 0 && outUsed == out.size()) continue;  // on into `past`
        const bool moreIn = state->avail_in > 0 || inUsed < stream.size();
        if (!moreIn || state->avail_in + state->avail_out == before) {
            error = "the compressed data ends early";
            return false;
        }
    }
    // Bytes after the stream's end are ignored, as PNG readers do.
    if (!full && outUsed - state->avail_out != out.size()) {
        error = "the compressed data ends early";
        return false;
    }
    PublishFinalBytes(finalBytes, out.size());
    return true;
}

}  // namespace

void PublishFinalBytes(std::atomic<size_t>* finalBytes, size_t n) {
    if (finalBytes == nullptr) return;
    // Several threads may publish at once: only ever raised.
    size_t seen = finalBytes->load(std::memory_order_relaxed);
    do {
        if (n <= seen) return;
    } while (!finalBytes->compare_exchange_weak(seen, n, std::memory_order_release, std::memory_order_relaxed));
    finalBytes->notify_all();
}

bool InflateZlib(std::span<const uint8_t> stream, std::span<uint8_t> out, int threads, std::string& error,
                 std::atomic<size_t>* finalBytes) {
    try {
        if (threads <= 1 || stream.size() < kParallelMinimum) return InflateSerial(stream, out, error, finalBytes);
        return InflateZlibParallel(stream, out, std::min(threads, kMostThreads), error, nullptr, finalBytes);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

}  // namespace vxhost
