// The limits every PNG reader of the host keeps, whichever decoder reads the
// file: the picture's size, the chunks it may make a reader hold, and how
// much picture a file of a given size can plausibly carry.
#pragma once

#include <cstdint>

#include "image.h"

namespace vxhost {

inline bool PictureSizeAllowed(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= kPictureSideLimit && h <= kPictureSideLimit && w * h <= kPicturePixelLimit;
}

// No ancillary chunk larger than 1 MiB is kept or decompressed, and at most
// 128 of them are cached.
inline constexpr uint32_t kPngChunkMallocMax = 1 << 20;
inline constexpr uint32_t kPngChunkCacheMax = 128;
// Ancillary chunks the host has no use for, five bytes each (name and NUL),
// skipped unread. pHYs, nine bytes of fixed size, is kept: it gives the
// picture's resolution.
inline constexpr unsigned char kSkippedPngChunks[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0pCAL\0sCAL\0hIST\0tIME\0oFFs\0bKGD";
inline constexpr int kSkippedPngChunkCount = static_cast<int>(sizeof kSkippedPngChunks / 5);
// Deflate turns one byte into at most 1032 (a 258-byte match in two bits),
// so a file cannot hold more decoded bytes than that many times its size.
inline constexpr uint64_t kDeflateMaxRatio = 1032;

}  // namespace vxhost
