// The band scheduler behind OutputProduce, OutputFlush, OutputFormFeed and
// OutputComplete.
#include "band_scheduler.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "printer_commands.h"
#include "session_init.h"

namespace vxo {
namespace {

// The most items one band position adds: a raster skip, an ink selection and
// four plane pieces.
constexpr int64_t kItemsPerPosition = 6;

int Slots(const OutputContext& s) { return s.bandSlots; }
int Lines(const OutputContext& s) { return s.linesPerBand; }

// Link number band mod bandSlots of the plane's ring (RingSlot's answer,
// read from the ring's index).
BufferLink& SlotOf(OutputContext& s, int plane, int64_t band) {
    PlaneState& state = s.planes[plane];
    const int slots = Slots(s);
    if (slots <= 0 || slots > kMaxBandSlots) return *RingSlot(state.bandRing, band, slots);
    const int64_t r = band % slots;
    if (r <= 0) return state.bandRing;
    BufferLink* link = state.ringLinks[r];
    return link != nullptr ? *link : *RingSlot(state.bandRing, band, slots);
}

// The slot a plane sends at band position n: black its own band, colour the
// band that has waited bandSlots - 1 positions.
BufferLink& EmittedSlot(OutputContext& s, int plane, int64_t n) { return SlotOf(s, plane, plane == 0 ? n : n + 1); }

std::size_t BandData(const BufferLink& slot) { return Used(slot) - kBandHeaderSize; }

std::size_t BlanksToComplete(const OutputContext& s, int plane) {
    const int missing = Lines(s) - 1 - s.planes[plane].current.lineInBand;
    return missing > 0 ? static_cast<std::size_t>(missing) : 0;
}

bool RoomToComplete(OutputContext& s) {
    for (int p = 0; p < 4; ++p)
        if (!EnsureRoom(SlotOf(s, p, s.planes[p].current.band), BlanksToComplete(s, p))) return false;
    return true;
}

// Pads the current band of every plane with blank lines.
void CompleteBand(OutputContext& s) {
    for (int p = 0; p < 4; ++p) {
        WriteBlankLines(SlotOf(s, p, s.planes[p].current.band), BlanksToComplete(s, p));
        s.planes[p].current.lineInBand = static_cast<int16_t>(Lines(s) - 1);
    }
}

// Sends the band at position n. `reserveAfter` counts the items the call may
// still add after this position.
bool EmitBand(OutputContext& s, int64_t n, int64_t reserveAfter) {
    BufferLink* slots[4]{};
    int selection = 0;
    for (int p = 0; p < 4; ++p) {
        slots[p] = &EmittedSlot(s, p, n);
        const uint16_t length = BandLength(*slots[p]);
        if (length == Lines(s) || length == 0)
            ResetBand(*slots[p]);
        else
            selection = p == 0 ? 1 : 2;
    }
    if (selection == 0) {
        ++s.pendingSkip;
        return true;
    }
    if (s.pendingSkip > 0) {
        if (!WriteRasterSkip(s, s.pendingSkip, 1 + 4 + reserveAfter)) return false;
        s.pendingSkip = 0;
    }
    if (selection != s.inkSelection) {
        if (!WriteInkSelection(s, selection)) return false;
        s.inkSelection = static_cast<int16_t>(selection);
    }
    if (selection == 1) return AddItem(*s.items, *slots[0]);
    for (BufferLink* slot : slots)
        if (!AddItem(*s.items, *slot)) return false;
    return true;
}

bool EmitPositions(OutputContext& s, int64_t from, int64_t end, int64_t tailReserve) {
    for (int64_t n = from; n < end; ++n)
        if (!EmitBand(s, n, kItemsPerPosition * (end - n - 1) + tailReserve)) return false;
    return true;
}

void ResetEmitted(OutputContext& s, int64_t from, int64_t end) {
    for (int64_t n = from; n < end; ++n)
        for (int p = 0; p < 4; ++p) ResetBand(EmittedSlot(s, p, n));
}

// True when a colour slot still holds data carried over from the previous
// page of a continuous job.
bool HoldsCarriedColour(OutputContext& s) {
    if (s.continuous != 1 || Slots(s) == 1) return false;
    for (int p = 1; p < 4; ++p) {
        BufferLink* slot = s.planes[p].bandRing.next;
        for (; slot != nullptr; slot = slot->next)
            if (BandLength(*slot) != 0) return true;
    }
    return false;
}

// Codes the incoming line into the slot of the current band, padding the
// lines the host left out. On failure every slot is as it was.
uint32_t StoreLine(OutputContext& s, RasterLineDescriptor& line) {
    struct Saved {
        std::size_t used;
        uint16_t length;
    };
    Saved saved[4]{};
    const uint32_t seed = s.patternSeed;
    for (int p = 0; p < 4; ++p) {
        BufferLink& slot = SlotOf(s, p, s.planes[p].current.band);
        saved[p] = {Used(slot), BandLength(slot)};
    }
    auto rollBack = [&](int through) {
        for (int q = 0; q <= through; ++q) {
            BufferLink& slot = SlotOf(s, q, s.planes[q].current.band);
            slot.cursor = slot.start + saved[q].used;
            SetBandLength(slot, saved[q].length);
        }
        s.patternSeed = seed;
    };
    for (int p = 0; p < 4; ++p) {
        PlaneState& plane = s.planes[p];
        BufferLink& slot = SlotOf(s, p, plane.current.band);
        const int gap = plane.incoming.lineInBand - plane.current.lineInBand - 1;
        const std::size_t pad = gap > 0 ? static_cast<std::size_t>(gap) : 0;
        if (!EnsureRoom(slot, pad + CodedLineBound(plane.incoming))) {
            rollBack(p);
            return OUTPUT_NO_MEMORY;
        }
        WriteBlankLines(slot, pad);
        CodeLine(plane.incoming, slot, line.planes[p].data, s.conversionType[p], s.patternSeed);
        // The band must still take its remaining blank lines.
        const auto remaining = static_cast<std::size_t>(Lines(s) - 1 - plane.incoming.lineInBand);
        if (BandData(slot) + remaining > kMaxBandData) {
            rollBack(p);
            return OUTPUT_BAND_TOO_LONG;
        }
    }
    return OUTPUT_OK;
}

// A line that opens a new band: the finished band is completed and sent, and
// the line waits in the staging buffers until OutputComplete.
uint32_t NewBand(OutputContext& s, RasterLineDescriptor& line) {
    // Everything that may fail for want of memory comes before the first
    // change, so a refusal leaves the session as it was.
    if (!RoomToComplete(s)) return OUTPUT_NO_MEMORY;
    for (int p = 0; p < 4; ++p) {
        const PlaneState& plane = s.planes[p];
        const auto blanks = static_cast<std::size_t>(plane.incoming.lineInBand);
        if (!EnsureRoom(s.stagingBuffer[p], blanks + CodedLineBound(plane.incoming))) return OUTPUT_NO_MEMORY;
    }
    CompleteBand(s);
    for (int p = 0; p < 4; ++p) {
        const PlaneState& plane = s.planes[p];
        WriteBlankLines(s.stagingBuffer[p], static_cast<std::size_t>(plane.incoming.lineInBand));
        CodeLine(plane.incoming, s.stagingBuffer[p], line.planes[p].data, s.conversionType[p], s.patternSeed);
    }
    const int64_t current = s.planes[0].current.band;
    const int64_t incoming = s.planes[0].incoming.band;
    const int64_t end = std::min(current + Slots(s), incoming);
    const int64_t gap = incoming - end;
    const int64_t gapPieces = gap > 0 ? SkipPieceCountPacked(gap) : 0;
    if (!EmitPositions(s, current, end, gapPieces) || (gap > 0 && !WriteRasterSkip(s, gap, 0))) {
        s.ready = 0;
        return OUTPUT_NO_MEMORY;
    }
    return OUTPUT_OK;
}

// Moves a staged band into its slot; a slot too small for it takes the
// staging block instead, so OutputComplete never allocates.
void MoveStaging(BufferLink& staging, BufferLink& slot) {
    const std::size_t used = Used(staging);
    if (slot.capacity >= used) {
        std::memcpy(slot.start, staging.start, used);
        slot.cursor = slot.start + used;
    } else {
        SwapBlocks(staging, slot);
    }
    ResetBand(staging);
}

// Carries the colour data still waiting at the end of a continuous page into
// the first slots of the next page: slot i takes the content of slot
// (P + i) mod S. The blocks themselves change places, so nothing is copied or
// allocated; black slots and slot 0 end up empty.
void RotatePage(OutputContext& s, int64_t pageBands) {
    const int slots = Slots(s);
    for (int p = 0; p < 4; ++p) {
        BufferLink* links[kMaxBandSlots]{};
        BufferLink blocks[kMaxBandSlots]{};
        BufferLink* link = &s.planes[p].bandRing;
        for (int i = 0; i < slots && link != nullptr; ++i, link = link->next) {
            links[i] = link;
            blocks[i] = *link;
        }
        for (int i = 0; i < slots; ++i) {
            const auto from = static_cast<int>(((pageBands + i) % slots + slots) % slots);
            links[i]->start = blocks[from].start;
            links[i]->cursor = blocks[from].cursor;
            links[i]->capacity = blocks[from].capacity;
            links[i]->data = blocks[from].data;
        }
        for (int i = 0; i < slots; ++i)
            if (i == 0 || p == 0) ResetBand(*links[i]);
    }
}

// Hosts hand their lines out of page or band buffers with a fixed step
// between one line of a plane and the next. The plane's line two steps on
// (one step on was asked for with the line before) is asked for now, so that
// its bytes are on their way while this one is tested and coded: the blank
// test alone otherwise waits on memory for every line. A guess that misses
// costs a few wasted reads; a prefetch never faults.
constexpr uintptr_t kMostLineStep = uintptr_t{1} << 20;
constexpr uintptr_t kLinesAhead = 2;
void PrefetchNextLine(const PlaneLine& line, PlaneState& plane) {
    const auto at = reinterpret_cast<uintptr_t>(line.data);
    const uintptr_t step = at - plane.lastData;
    plane.lastData = at;
    if (at == 0 || step == 0 || step > kMostLineStep || line.width <= 0) return;
    const uintptr_t bytes = (static_cast<uintptr_t>(line.width) + (1u << plane.pixelShift) - 1) >> plane.pixelShift;
    for (uintptr_t off = 0; off < bytes; off += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(at + kLinesAhead * step + off));
}

}  // namespace

uint32_t ProduceLine(OutputContext& s, RasterLineDescriptor& line) {
    const int lines = Lines(s);
    if (line.line < 0) return OUTPUT_BAD_LINE;
    const int64_t band = line.line / lines;
    const auto lineInBand = static_cast<int16_t>(line.line % lines);
    const BandState& current = s.planes[0].current;
    if (current.lineInBand != -1 &&
        (band < current.band || (band == current.band && lineInBand <= current.lineInBand)))
        return OUTPUT_BAD_LINE;

    const int16_t headerState = s.headerState;
    if (s.headerState != kHeaderWritten) {
        if (!WriteJobHeader(s)) return OUTPUT_NO_MEMORY;
        s.headerState = kHeaderWritten;
    }
    for (int p = 0; p < 4; ++p) {
        PlaneState& plane = s.planes[p];
        PrefetchNextLine(line.planes[p], plane);
        MeasureLine(line.planes[p], plane.pixelShift, plane.incoming);
        plane.incoming.lineInBand = lineInBand;
        plane.incoming.line = line.line;
        plane.incoming.band = band;
    }
    OutputMode mode = OutputMode::SameBand;
    if (band != current.band) mode = current.lineInBand != -1 ? OutputMode::NewBand : OutputMode::FirstBand;
    // A continuous page that starts below band 0 must first send the colour
    // carried from the previous page, or its first band would be appended to
    // that data: such a line is treated as a new band after an empty band 0.
    if (mode == OutputMode::FirstBand && HoldsCarriedColour(s)) mode = OutputMode::NewBand;

    uint32_t code = OUTPUT_OK;
    switch (mode) {
        case OutputMode::SameBand:
            code = StoreLine(s, line);
            break;
        case OutputMode::FirstBand: {
            BandState saved[4]{};
            const int64_t pending = s.pendingSkip;
            s.pendingSkip = band;
            for (int p = 0; p < 4; ++p) {
                saved[p] = s.planes[p].current;
                s.planes[p].current = s.planes[p].incoming;
                s.planes[p].current.lineInBand = -1;
            }
            code = StoreLine(s, line);
            if (code != OUTPUT_OK) {
                for (int p = 0; p < 4; ++p) s.planes[p].current = saved[p];
                s.pendingSkip = pending;
            }
            break;
        }
        default:
            code = NewBand(s, line);
            break;
    }
    if (code != OUTPUT_OK) {
        if (s.ready == 1) s.headerState = headerState;
        return code;
    }
    s.lastOutput = mode;
    return OUTPUT_OK;
}

uint32_t FlushBands(OutputContext& s) {
    // A continuous page whose lines were not closed by a form feed still
    // holds its current band: the closing flush sends it like a normal
    // flush instead of counting positions from 0 over it.
    const bool pageOpen = s.lastOutput == OutputMode::SameBand || s.lastOutput == OutputMode::FirstBand ||
                          s.lastOutput == OutputMode::NewBand;
    s.lastOutput = OutputMode::Flushed;
    const bool continuousJob = s.continuous == 1 && Slots(s) != 1;
    if (s.continuous == 1 && Slots(s) == 1 && !pageOpen) return OUTPUT_OK;
    bool ok = true;
    if (continuousJob) ok = WriteJobHeader(s);
    if (continuousJob && !pageOpen) {
        // The closing flush counts positions from 0 of the page after the
        // last one. Blank positions the last form feed left pending lie on
        // the page that has ended; counting them again would send the
        // carried colour too low.
        for (auto& plane : s.planes) {
            ResetBandState(plane.current);
            plane.incoming = plane.current;
        }
        s.pendingSkip = 0;
    }
    ok = ok && RoomToComplete(s);
    if (ok) {
        CompleteBand(s);
        const int64_t from = s.planes[0].current.band;
        const int64_t end = from + Slots(s);
        ok = EmitPositions(s, from, end, continuousJob ? 1 : 0);
        for (auto& plane : s.planes) plane.current.band = end;
    }
    if (ok && continuousJob) ok = WriteFormFeed(s);
    return ok ? OUTPUT_OK : OUTPUT_NO_MEMORY;
}

uint32_t FeedForm(OutputContext& s, int32_t pageLines) {
    // A page that ends at or before its last stored line would keep that
    // line's band from the printer and carry its colour onto the next page.
    // The page is sent in whole bands, so the same holds for a page that
    // ends inside that line's band: the band would be dropped.
    const BandState& current = s.planes[0].current;
    const int64_t wholeBandLines = int64_t{pageLines} / Lines(s) * Lines(s);
    if (current.lineInBand != -1 && current.line >= wholeBandLines) return OUTPUT_BAD_LINE;
    bool ok = WriteJobHeader(s);
    s.pageLines = pageLines;
    s.lastOutput = OutputMode::FormFed;
    ok = ok && RoomToComplete(s);
    if (ok) {
        CompleteBand(s);
        const int64_t from = s.planes[0].current.band;
        const int64_t end = std::min<int64_t>(from + Slots(s), pageLines / Lines(s));
        ok = EmitPositions(s, from, end, 0);
    }
    if (!ok) s.ready = 0;
    return ok ? OUTPUT_OK : OUTPUT_NO_MEMORY;
}

void PostProcess(OutputContext& s) {
    switch (s.lastOutput) {
        case OutputMode::None:
            break;
        case OutputMode::SameBand:
        case OutputMode::FirstBand:
            for (auto& plane : s.planes) plane.current = plane.incoming;
            break;
        case OutputMode::NewBand: {
            const int64_t current = s.planes[0].current.band;
            const int64_t incoming = s.planes[0].incoming.band;
            ResetEmitted(s, current, std::min(current + Slots(s), incoming));
            for (int p = 0; p < 4; ++p) MoveStaging(s.stagingBuffer[p], SlotOf(s, p, incoming));
            for (auto& plane : s.planes) plane.current = plane.incoming;
            break;
        }
        case OutputMode::Flushed:
            ReleaseBandBuffers(s);
            s.ready = 0;
            break;
        case OutputMode::FormFed: {
            const int64_t pageBands = s.pageLines / Lines(s);
            const int64_t current = s.planes[0].current.band;
            const int64_t end = std::min(current + Slots(s), pageBands - 1);
            ResetEmitted(s, current, end);
            if (end > current)
                for (auto& plane : s.planes) plane.current.band = end;
            if (s.continuous == 1) RotatePage(s, pageBands);
            break;
        }
    }
}

}  // namespace vxo
