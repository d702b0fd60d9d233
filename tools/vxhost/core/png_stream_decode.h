// The host's PNG decoder for few threads: the pictures the whole-picture
// decoder (png_direct.h) takes, with the same pixels and the same faults,
// decoded in step with the rows asked for. The file is read forward in
// pieces and its picture data inflated a batch of rows at a time, a few
// batches ahead, on one thread of the decoder's own from the time it is
// opened; each row is unfiltered on the caller's thread when it is handed
// out. The first rows come at once, the two threads share the work, and the
// memory held is about a MiB and a half whatever the picture's size.
//
// When opened, the file's chunk structure is walked (each chunk's header,
// and the chunks after the picture data read whole), so that a file cut
// short, or damaged after its picture data, fails at its first row as with
// the whole-picture decoder; the inflating starts before that walk, which
// takes the opening thread a read for each chunk. Each IDAT chunk's
// checksum is checked before its data is inflated: a file whose IDAT chunks
// are larger than the decoder reads at once is not taken.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vxhost {

// The most threads a picture's decoding may have for this decoder to be the
// one chosen: on more, inflating the whole picture on all of them is quicker.
inline constexpr int kStreamPngMostThreads = 3;

struct StreamPngDecode;

class StreamPng {
public:
    StreamPng();
    ~StreamPng();  // stops the inflating thread, closes the file, if it was taken, and frees everything
    StreamPng(const StreamPng&) = delete;
    StreamPng& operator=(const StreamPng&) = delete;

    // Takes the PNG file open on `fd` (read with pread only): true when it
    // is one this decoder takes, and the descriptor is then the decoder's,
    // closed with it. False, the descriptor left to the caller, when it is
    // not, or anything about its header is out of the ordinary. Damage found
    // in or after the picture data is reported by NextRow.
    bool Open(int fd, uint64_t fileSize);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Channels() const { return channels_; }
    int PixelsPerInch() const { return pixelsPerInch_; }
    // The next row, 8-bit grey or RGB, waiting for it to be inflated; false
    // with what is wrong with the file in `error`. The thread is ended, the
    // file closed and everything freed after the last row, or a failure.
    bool NextRow(uint8_t* row, std::string& error);

private:
    std::unique_ptr<StreamPngDecode> decode_;
    int width_ = 0, height_ = 0, channels_ = 0, pixelsPerInch_ = 0;
    int next_ = 0;
    std::string failure_;  // set once a row failed: every later call fails the same
};

}  // namespace vxhost
