#include "zlib_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace vxhost {

bool InflateZlib(std::span<const uint8_t> stream, std::span<uint8_t> out, int threads, std::string& error) {
    (void)threads;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        error = "out of memory";
        return false;
    }
    z.next_in = const_cast<Bytef*>(stream.data());
    z.next_out = out.data();
    int status = Z_OK;
    size_t inLeft = stream.size(), outLeft = out.size();
    constexpr size_t kStep = std::numeric_limits<uInt>::max();
    while (status == Z_OK) {
        if (z.avail_in == 0 && inLeft > 0) {
            z.avail_in = static_cast<uInt>(std::min(inLeft, kStep));
            inLeft -= z.avail_in;
        }
        if (z.avail_out == 0 && outLeft > 0) {
            z.avail_out = static_cast<uInt>(std::min(outLeft, kStep));
            outLeft -= z.avail_out;
        }
        const uInt before = z.avail_in + z.avail_out;
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && z.avail_in + z.avail_out == before) break;
    }
    const bool ended = status == Z_STREAM_END;
    const size_t written = out.size() - outLeft - z.avail_out;
    inflateEnd(&z);
    if (!ended) {
        if (status == Z_DATA_ERROR)
            error = "the compressed data is damaged";
        else if (written == out.size())
            error = "the compressed data holds more than the image";
        else
            error = "the compressed data ends early";
        return false;
    }
    // Bytes after the stream's end are ignored, as PNG readers do.
    if (written != out.size()) {
        error = "the compressed data ends early";
        return false;
    }
    return true;
}

}  // namespace vxhost
