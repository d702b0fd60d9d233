// The session record and its per-plane state.
#ifndef VXO_OUTPUT_CONTEXT_H
#define VXO_OUTPUT_CONTEXT_H

#include <cstdint>

#include "command_buffer.h"
#include "heap_block.h"
#include "line_coder.h"
#include "outmod.h"
#include "platform.h"

namespace vxo {

inline constexpr int kMaxBandSlots = 21;

struct PlaneState {
    BufferLink bandRing;     // bandSlots links, one band block each
    // The ring's links in order, bandRing first, so that a band's slot is
    // found without walking the chain; past a short chain, its last link.
    BufferLink* ringLinks[kMaxBandSlots];
    BandState current;       // band being filled
    BandState incoming;      // line just received
    int16_t pixelShift;      // 3, 2, 1 for 1, 2, 4 bits per pixel
    uintptr_t lastData;      // where the plane's previous line lay, 0 when none
};

enum class OutputMode : int16_t { None = 0, SameBand = 1, FirstBand = 2, NewBand = 3, Flushed = 4, FormFed = 5 };

inline constexpr int16_t kHeaderWritten = 2;
inline constexpr int16_t kInterfaceLevelTwo = 0x0103;

}  // namespace vxo

// The session record (declared in the public header as an opaque type).
struct OutputContext {
    vxo::BlockOwner self;
    vxo::BlockOwner itemsOwner;
    OutputItemList* items;
    int16_t initDone;
    uint16_t bandSlots;
    vxo::PlaneState planes[4];
    vxo::BufferLink stagingBuffer[4];
    vxo::BufferLink commandChain;
    int16_t linesPerBand;
    vxo::OutputMode lastOutput;
    int16_t headerState;
    int16_t inkSelection;  // 0 none, 1 black only, 2 four inks
    int16_t continuous;
    int32_t pageLines;
    int64_t pendingSkip;   // blank bands not yet sent; wide so no count can wrap
    int16_t outputPending;
    const uint8_t* modeTable;
    int16_t interfaceLevel;
    OutputInitRecord initCopy;
    int16_t conversionType[4];
    uint32_t patternSeed;
    // 1 while the band buffers stand ready for output calls: set by a
    // successful page initialisation, cleared when the buffers are released
    // or an output call failed half-way.
    int16_t ready;
};

#endif
