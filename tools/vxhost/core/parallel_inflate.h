// Inflating one zlib stream on many threads. The deflate data is cut into
// one part per thread; the first part is decoded from its start, each other
// from the first place in it where a dynamic block seems to begin, into
// 16-bit symbols that stand for the unknown 32 KiB before it. A part is used
// only once the decoding before it ends a block exactly where it starts;
// where that fails the stream is decoded on through that stretch in order,
// so a false start costs time, never bytes. The marks are then replaced by
// the bytes they stand for, and the Adler-32 checked, in parallel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vxhost {

// What a parallel inflate did, for tests: the parts it cut the data into,
// how many of those after the first found a start, and how many of those
// were decoded ahead and used.
struct ParallelInflateReport {
    int parts = 0;
    int startsFound = 0;
    int partsUsed = 0;
};

// As InflateZlib with `threads` (at least 2) threads, however small the
// stream: the caller decides whether it is worth the threads. The first
// part's bytes are counted final in `finalBytes` as it decodes them, the
// rest as they are put in place in order.
bool InflateZlibParallel(std::span<const uint8_t> stream, std::span<uint8_t> out, int threads, std::string& error,
                         ParallelInflateReport* report = nullptr, std::atomic<size_t>* finalBytes = nullptr);

}  // namespace vxhost
