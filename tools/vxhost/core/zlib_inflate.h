// Inflating a whole zlib stream (RFC 1950) whose inflated size is known in
// advance, as a PNG's image data is: its size follows from the header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vxhost {

// Inflates `stream` into `out`, which must be exactly the inflated size:
// fewer or more bytes, a damaged stream or a wrong checksum fail with
// `error` saying which. `threads` is how many threads may work on it
// (at least 1); the bytes are the same for any count.
//
// `finalBytes`, when given, is kept at how many bytes at the start of `out`
// are final and no longer read by the inflating (a match reaches back 32 KiB,
// so these trail what is written by at least that), so that the caller may
// take them, and change them in place, before the rest is done: raised with
// release order, waking whoever waits on it (std::atomic::wait). It reaches
// out.size() only once the whole stream, checksum included, is found sound;
// when the inflating fails it stays short of that, and what it had counted
// is the stream's true start.
bool InflateZlib(std::span<const uint8_t> stream, std::span<uint8_t> out, int threads, std::string& error,
                 std::atomic<size_t>* finalBytes = nullptr);

// Raises `finalBytes` (when given) to `n` and wakes its waiters; never lowers it.
void PublishFinalBytes(std::atomic<size_t>* finalBytes, size_t n);

}  // namespace vxhost
