// Buffer chains and band blocks.
#include "command_buffer.h"

#include <cstring>
#include <new>
#include <utility>

namespace vxo {

// These functions manage chains of heap-backed byte buffers and the length field of the band
// blocks stored in them. Each link owns its data block and the record of the link behind it, so
// freeing or growing goes through those owner records. Data is written at the cursor, and the
// distance from start to cursor is what counts as used. The band functions write through start
// without a null test, so the link needs a block first.
bool GiveBlock(BufferLink& link, uint32_t capacity) {
    auto* block = static_cast<uint8_t*>(AllocateBlock(link.data, capacity));
    link.start = block;
    link.cursor = block;
    link.capacity = block != nullptr ? capacity : 0;
    return block != nullptr;
}

BufferLink* AppendLink(BufferLink& after, uint32_t capacity) {
    BlockOwner owner{};
    void* record = AllocateBlock(owner, sizeof(BufferLink));
    if (record == nullptr) return nullptr;
    auto* link = new (record) BufferLink{};
    if (!GiveBlock(*link, capacity)) {
        ReleaseBlock(owner);
        return nullptr;
    }
    // Keep whatever already followed `after` behind the new link.
    link->next = after.next;
    // The new link takes over ownership of the old tail before `after` is pointed at it; in the
    // other order the tail's owner record would be overwritten and lost.
    link->nextLink = after.nextLink;
    after.next = link;
    after.nextLink = owner;
    return link;
}

namespace {

// Frees every link appended after `head`, with its data block, and leaves the
// head alone with no next link.
void ReleaseAppendedLinks(BufferLink& head) {
    BufferLink* link = head.next;
    BlockOwner owner = head.nextLink;
    head.next = nullptr;
    head.nextLink.block = nullptr;
    while (link != nullptr) {
        // The link lives inside the block that `owner` frees, so its successor and that
        // successor's owner are copied out first.
        BufferLink* following = link->next;
        BlockOwner followingOwner = link->nextLink;
        ReleaseBlock(link->data);
        ReleaseBlock(owner);
        link = following;
        owner = followingOwner;
    }
}

}  // namespace

void ReleaseChain(BufferLink& head) {
    ReleaseBlock(head.data);
    head.start = head.cursor = nullptr;
    head.capacity = 0;
    ReleaseAppendedLinks(head);
}

// The head keeps its block and capacity for reuse; only the cursor moves back, so old bytes remain
// in it.
void RecycleChain(BufferLink& head) {
    ReleaseAppendedLinks(head);
    head.cursor = head.start;
}

BufferLink* TakeEmptyLink(BufferLink& head, std::size_t bytes) {
    BufferLink* link = &head;
    for (;;) {
        // A returned link still counts as empty until its cursor moves, so a second call before
        // any write can return the same link.
        if (link->start != nullptr && IsEmpty(*link) && link->capacity >= bytes) return link;
        if (link->next == nullptr) break;
        link = link->next;
    }
    const std::size_t capacity = bytes > kCommandLinkCapacity ? bytes : kCommandLinkCapacity;
    if (capacity > UINT32_MAX) return nullptr;
    return AppendLink(*link, static_cast<uint32_t>(capacity));
}

BufferLink* RingSlot(BufferLink& head, int64_t n, int m) {
    if (m <= 0) return &head;
    // With n = 7 and m = 3, r is 1 and the second link is returned; a chain too short for r gives
    // its last link.
    int64_t r = n % m;
    BufferLink* link = &head;
    while (r > 0 && link->next != nullptr) {
        link = link->next;
        --r;
    }
    return link;
}

bool EnsureRoom(BufferLink& link, std::size_t bytes) {
    if (link.start != nullptr && Room(link) >= bytes) return true;
    const std::size_t used = link.start != nullptr ? Used(link) : 0;
    std::size_t wanted = static_cast<std::size_t>(link.capacity) * 2;
    // With 70 of 80 bytes used, a request for 20 doubles the block to 160, while a request for 200
    // gives 270.
    if (wanted < used + bytes) wanted = used + bytes;
    if (wanted > UINT32_MAX) return false;
    BlockOwner owner{};
    auto* block = static_cast<uint8_t*>(AllocateBlock(owner, wanted));
    if (block == nullptr) return false;
    if (used != 0) std::memcpy(block, link.start, used);
    ReleaseBlock(link.data);
    link.data = owner;
    link.start = block;
    link.cursor = block + used;
    link.capacity = static_cast<uint32_t>(wanted);
    return true;
}

// next and nextLink stay put, so both links keep their places in their chains.
void SwapBlocks(BufferLink& a, BufferLink& b) {
    std::swap(a.start, b.start);
    std::swap(a.cursor, b.cursor);
    std::swap(a.capacity, b.capacity);
    std::swap(a.data, b.data);
}

uint16_t BandLength(const BufferLink& link) {
    return static_cast<uint16_t>(static_cast<unsigned>(link.start[3]) | (static_cast<unsigned>(link.start[4]) << 8));
}

void SetBandLength(BufferLink& link, uint16_t length) {
    link.start[3] = static_cast<uint8_t>(length & 0xFF);
    link.start[4] = static_cast<uint8_t>(length >> 8);
}

void AddToBandLength(uint8_t* block, unsigned n) {
    // The sum carries into the high byte: FF 00 plus 1 becomes 00 01. Beyond 65535 it wraps.
    const unsigned length = static_cast<unsigned>(block[3] | (block[4] << 8)) + n;
    block[3] = static_cast<uint8_t>(length & 0xFF);
    block[4] = static_cast<uint8_t>((length >> 8) & 0xFF);
}

void ResetBand(BufferLink& link) {
    link.cursor = link.start;
    link.start[0] = 0x1B;
    link.start[1] = 0x28;
    link.start[2] = 0x46;
    link.start[3] = 0;
    link.start[4] = 0;
    link.cursor += kBandHeaderSize;
}

}  // namespace vxo
