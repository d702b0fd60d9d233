// libFuzzer entry: decodes arbitrary bytes under a few option sets. The first
// byte picks the options so the fuzzer reaches the delayed and continuous paths.
#include <cstddef>
#include <cstdint>
#include <span>

#include "stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    vxdecode::DecodeOptions options;
    const uint8_t pick = data[0];
    options.bandSlots = (pick & 3) == 1 ? 11 : (pick & 3) == 2 ? 21 : 0;
    if (pick & 4) options.pageLines = {8 * (1 + (pick >> 4))};
    if (pick & 8) options.widthPixels = {64, 64, 64, 64};
    options.maxDecodedBytes = size_t{8} << 20;
    const auto result = vxdecode::DecodeStream(std::span(data + 1, size - 1), options);
    if (!result.ok() && result.error->offset > size - 1) __builtin_trap();
    for (size_t page = 0; page < result.pages.size(); ++page) {
        for (int plane = 0; plane < 4; ++plane) (void)result.Summary(page, plane);
    }
    return 0;
}
