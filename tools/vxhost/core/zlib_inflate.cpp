#include "zlib_inflate.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "parallel_inflate.h"
#include "zlib_framing.h"

namespace vxhost {

namespace {

// Below this much compressed data one thread is quicker than starting more.
constexpr size_t kParallelMinimum = size_t{1} << 20;
// More threads than this gain nothing on a picture's data.
constexpr int kMostThreads = 64;

// On one thread: ISA-L's inflater, the quickest here. It checks the
// Adler-32; the header is checked first as zlib checks it.
bool InflateSerial(std::span<const uint8_t> stream, std::span<uint8_t> out, std::string& error) {
    if (!CheckZlibHeader(stream, error)) return false;
    std::unique_ptr<inflate_state> state(new (std::nothrow) inflate_state);
    if (state == nullptr) {
        error = "out of memory";
        return false;
    }
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_ZLIB;
    constexpr size_t kStep = std::numeric_limits<uint32_t>::max();
    size_t inUsed = 0, outUsed = 0;  // handed to the inflater so far
    for (;;) {
        if (state->avail_in == 0 && inUsed < stream.size()) {
            state->next_in = const_cast<uint8_t*>(stream.data() + inUsed);
            state->avail_in = static_cast<uint32_t>(std::min(stream.size() - inUsed, kStep));
            inUsed += state->avail_in;
        }
        if (state->avail_out == 0 && outUsed < out.size()) {
            state->next_out = out.data() + outUsed;
            state->avail_out = static_cast<uint32_t>(std::min(out.size() - outUsed, kStep));
            outUsed += state->avail_out;
        }
        const uint32_t before = state->avail_in + state->avail_out;
        const int status = isal_inflate(state.get());
        if (status == ISAL_INCORRECT_CHECKSUM) {
            error = "the compressed data fails its checksum";
            return false;
        }
        if (status < 0 || status == ISAL_NEED_DICT) {
            error = "the compressed data is damaged";
            return false;
        }
        if (state->block_state == ISAL_BLOCK_FINISH) break;
        const bool moreIn = state->avail_in > 0 || inUsed < stream.size();
        const bool moreOut = state->avail_out > 0 || outUsed < out.size();
        if (!moreOut) {
            error = "the compressed data holds more than the image";
            return false;
        }
        if (!moreIn || state->avail_in + state->avail_out == before) {
            error = "the compressed data ends early";
            return false;
        }
    }
    // Bytes after the stream's end are ignored, as PNG readers do.
    if (outUsed - state->avail_out != out.size()) {
        error = "the compressed data ends early";
        return false;
    }
    return true;
}

}  // namespace

bool InflateZlib(std::span<const uint8_t> stream, std::span<uint8_t> out, int threads, std::string& error) {
    try {
        if (threads <= 1 || stream.size() < kParallelMinimum) return InflateSerial(stream, out, error);
        return InflateZlibParallel(stream, out, std::min(threads, kMostThreads), error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

}  // namespace vxhost
