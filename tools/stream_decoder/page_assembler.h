// Rebuilds pages from the command list: band positions, raster skips, the
// colour delay, and colour data carried from one continuous page to the next.
#ifndef VX_STREAM_DECODER_PAGE_ASSEMBLER_H
#define VX_STREAM_DECODER_PAGE_ASSEMBLER_H

#include <optional>
#include <span>
#include <vector>

#include "stream_decoder.h"

namespace vxdecode {

// Runs over `commands` (parsed from `bytes`), fills in the band fields of
// each band command and the pages of `result`. `layout` must be complete. The pages and rows
// may take options.maxDecodedBytes less the `spent` bytes.
std::optional<DecodeError> AssemblePages(std::span<const uint8_t> bytes, std::vector<Command>& commands,
                                         const StreamLayout& layout, const DecodeOptions& options, size_t spent,
                                         std::vector<Page>& pages);

}  // namespace vxdecode

#endif
