// Chained byte buffers: a head link that is a field of its owner plus links
// appended after it, each with its own data block. Band slots, staging
// buffers and the per-call command pieces all live in such chains.
#ifndef VXO_COMMAND_BUFFER_H
#define VXO_COMMAND_BUFFER_H

#include <cstddef>
#include <cstdint>

#include "band_layout.h"
#include "heap_block.h"

namespace vxo {

// One link of a chain. A chain is named by its head link: the chain
// operations below take the head.
struct BufferLink {
    uint8_t* start;      // the data block
    BufferLink* next;    // following link, or null
    uint8_t* cursor;     // write position; equal to start when empty
    uint32_t capacity;   // size of the data block
    BlockOwner data;     // owns the data block
    BlockOwner nextLink; // owns the following link
};

inline constexpr uint32_t kCommandLinkCapacity = 80;
// A piece's length on the item list is 16 bits, so a band block (header and
// coded lines) holds at most this many bytes of coded lines.
inline constexpr std::size_t kMaxBandData = 0xFFFF - kBandHeaderSize;

inline std::size_t Used(const BufferLink& link) { return static_cast<std::size_t>(link.cursor - link.start); }
inline std::size_t Room(const BufferLink& link) { return link.capacity - Used(link); }
inline bool IsEmpty(const BufferLink& link) { return link.cursor == link.start; }

// Gives a link (head or appended) a fresh zero-filled data block.
bool GiveBlock(BufferLink& link, uint32_t capacity);
// Appends a link with a zero-filled block after `after`; null on failure.
BufferLink* AppendLink(BufferLink& after, uint32_t capacity);
// Releases the head's block and every appended link with its block.
void ReleaseChain(BufferLink& head);
// Releases the links after the head and empties the head.
void RecycleChain(BufferLink& head);
// The first empty link with room for `bytes`, else a new link appended at
// the end (80 bytes, or `bytes` when larger); null on failure.
BufferLink* TakeEmptyLink(BufferLink& head, std::size_t bytes = kCommandLinkCapacity);
// Link number n mod m of a ring counted from the head; a remainder of 0 or
// less gives the head.
BufferLink* RingSlot(BufferLink& head, int64_t n, int m);
// Makes room for `bytes` more bytes at the cursor, moving the content to a
// larger block when needed. The link must not be listed in the current call.
bool EnsureRoom(BufferLink& link, std::size_t bytes);
// Exchanges the data blocks (and their content) of two links.
void SwapBlocks(BufferLink& a, BufferLink& b);

// Band blocks: 1B 28 46 lo hi, then the coded lines.
uint16_t BandLength(const BufferLink& link);
void SetBandLength(BufferLink& link, uint16_t length);
void AddToBandLength(uint8_t* block, unsigned n);
void ResetBand(BufferLink& link);

}  // namespace vxo

#endif
