// The inflater over fuzzed zlib streams, against zlib's own inflate: the
// parallel inflate (however small the stream, at several thread counts) must
// give zlib's bytes where zlib succeeds and fail where it fails; InflateZlib
// on one thread must give zlib's bytes wherever zlib succeeds.
//
// Input: one byte of options (the low two bits move the expected size off
// the stream's own by -1, 0 or +1), then the stream.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "parallel_inflate.h"
#include "zlib_inflate.h"

namespace {

using vxfuzz::RequireAt;
using Bytes = std::vector<uint8_t>;
constexpr size_t kMaxOutput = size_t{1} << 18;

// zlib's inflate into at most `capacity` bytes: true with `out` when the stream ends there.
bool Reference(std::span<const uint8_t> stream, size_t capacity, Bytes& out) {
    out.assign(capacity + 1, 0);
    uLongf length = static_cast<uLongf>(out.size());
    const int status = uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size()));
    out.resize(length);
    return status == Z_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vxfuzz::Input in(data, size);
    const uint8_t options = in.U8();
    const std::span<const uint8_t> stream = in.Rest();

    // The size zlib finds, moved a little, is the size asked for.
    Bytes whole;
    const bool ended = Reference(stream, kMaxOutput, whole);
    size_t expected = ended ? whole.size() : options * size_t{97};
    if (!ended) whole.clear();
    const int shift = options % 4 == 1 ? -1 : options % 4 == 2 ? 1 : 0;
    if (shift < 0 && expected > 0) --expected;
    if (shift > 0) ++expected;

    Bytes reference;
    bool zlibOk;
    if (ended && shift == 0) {
        zlibOk = true;
        reference = std::move(whole);
    } else {
        zlibOk = Reference(stream, expected, reference) && reference.size() == expected;
    }
    for (int threads : {2, 5}) {
        Bytes out(expected, 0x5a);
        std::string error;
        const bool ok = vxhost::InflateZlibParallel(stream, out, threads, error);
        Require(ok == zlibOk);
        Require(ok ? out == reference : !error.empty());
    }
    Bytes out(expected, 0x5a);
    std::string error;
    const bool ok = vxhost::InflateZlib(stream, out, 1, error);
    if (zlibOk) Require(ok && out == reference);
    Require(ok || !error.empty());
    return 0;
}
