// The halftone table file's format constants, shared by the calibration
// library, the table file writer and the host's reader of table curves.
//
//   header    4  u32  position P of the identification record
//             8  u32  position of the directory of "VXDB" chunks (slot 8)
//            20  u32  position of the directory of "VXHT" chunks (slot 20)
//   ident   P+4  s32  length L, then L bytes of text at P+8
//   dir     D+0  s32  entry count N, then N entries of 12 bytes:
//                     u32 slot, u16 chunk id, 2 bytes, u32 chunk position Q
//   chunk   Q+0  s32  data size S, then S bytes of data
#ifndef VX_TABLE_FORMAT_H
#define VX_TABLE_FORMAT_H

#include <array>
#include <cstdint>

namespace vxtable {

inline constexpr uint32_t kDbSlot = 8;   // header slot of the "VXDB" directory
inline constexpr uint32_t kHtSlot = 20;  // header slot of the "VXHT" directory
inline constexpr uint32_t kDirEntryBytes = 12;

// "VXDB" chunks: the base ids read, in order; a chunk's id is base + 1000.
inline constexpr std::array<uint16_t, 30> CAL_DB_BASE_IDS = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 24, 25, 26, 27, 100, 101, 102, 128,
};
inline constexpr uint16_t kDbChunkIdBase = 1000;
// A chunk's 12-byte header (record kind, record count, one word), then the
// records of the kind's layout (0, 1 or 2): their sizes and the offset of
// each kind's halftone table id (32-bit for kinds 0 and 1, signed 16-bit for 2).
inline constexpr uint32_t kDbChunkHeaderBytes = 12;
inline constexpr std::array<uint32_t, 3> kDbRecordBytes = {164, 296, 300};
inline constexpr std::array<uint32_t, 3> kDbRecordIdOffset = {64, 36, 22};

// "VXHT" chunks: curves of 256 little-endian 16-bit entries, back to back
// (the plain layout), or found through tagged entries after this signature.
inline constexpr uint32_t kCurveEntries = 256;
inline constexpr uint32_t kCurveBytes = 512;
inline constexpr uint32_t kTaggedSignature = 0x50178516u;
inline constexpr uint8_t kTagPlaneCount = 0xF8;  // value: the plane count
inline constexpr uint8_t kTagSkip = 0x9A;        // value not looked at
inline constexpr uint8_t kTagPlaneBlock = 0xDC;  // value: a plane block's offset in the chunk
inline constexpr uint32_t kCurveFormatWord = 0x44000100u;  // at a plane block's offset 56
inline constexpr uint32_t kPlaneBlockHead = 64;  // bytes of a plane block before its curve

}  // namespace vxtable

#endif
