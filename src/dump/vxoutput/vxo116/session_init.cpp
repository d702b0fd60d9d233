// Session initialisation for a job and for a page.
#include "session_init.h"

#include <cstring>

#include "band_layout.h"

namespace vxo {
namespace {

// Copies the bytes rather than casting the pointer, so the host's record need not be aligned for
// T.
template <typename T>
T ReadField(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}

// The shift is the base-2 logarithm of the pixels in a byte: 2 bits per pixel make 4 pixels, hence
// 2. A depth code outside 1, 2 and 4 gives 0, which FullInitialisation answers with
// OUTPUT_UNSUPPORTED.
int16_t PixelShiftOf(int depthCode) {
    switch (depthCode) {
        case 1: return 3;
        case 2: return 2;
        case 4: return 1;
        default: return 0;
    }
}

// Copies the host's record into the session's copy, keeping the copy's own
// interface version (the host's record may be the copy itself).
void CopyInitRecord(OutputContext& session, const void* record) {
    const int16_t version = session.initCopy.interfaceVersion;
    // memmove, because source and destination may be the same bytes, which memcpy does not allow.
    std::memmove(&session.initCopy, record, sizeof session.initCopy);
    session.initCopy.interfaceVersion = version;
}

}  // namespace

InitFields ReadInitRecord(const void* record) {
    InitFields fields{};
    fields.interfaceVersion = ReadField<int16_t>(record, offsetof(OutputInitRecord, interfaceVersion));
    fields.selection.mediaCode = ReadField<uint16_t>(record, offsetof(OutputInitRecord, mediaCode));
    fields.selection.modeFlagA = ReadField<uint16_t>(record, offsetof(OutputInitRecord, modeFlagA));
    fields.selection.modeFlagB = ReadField<int16_t>(record, offsetof(OutputInitRecord, modeFlagB));
    fields.selection.qualityCode = ReadField<uint16_t>(record, offsetof(OutputInitRecord, qualityCode));
    fields.resolution = ReadField<uint16_t>(record, offsetof(OutputInitRecord, resolution));
    fields.continuousMode = ReadField<int16_t>(record, offsetof(OutputInitRecord, continuousMode));
    fields.moduleInstance = ReadField<uint32_t>(record, offsetof(OutputInitRecord, moduleInstance));
    return fields;
}

void ResetBandState(BandState& state) {
    state.firstByte = 0;
    state.lastByte = 0;
    state.lineInBand = -1;
    state.line = 0;
    state.band = 0;
    state.lineStatus = kLineBlank;
}

namespace {

// Lists the ring's links for SlotOf; entries past a short chain repeat its
// last link, as a walk of the chain would end there.
void IndexRing(PlaneState& plane) {
    // The first entry points into the plane itself, so a copied PlaneState would need its index
    // built again. With 11 links, entries 11 to 20 repeat link 10; with one link all 21 entries
    // are bandRing.
    plane.ringLinks[0] = &plane.bandRing;
    for (int i = 1; i < kMaxBandSlots; ++i) {
        BufferLink* previous = plane.ringLinks[i - 1];
        plane.ringLinks[i] = previous->next != nullptr ? previous->next : previous;
    }
}

}  // namespace

void ReleaseBandBuffers(OutputContext& session) {
    for (int p = 0; p < 4; ++p) {
        ReleaseChain(session.planes[p].bandRing);
        // Rebuilt at once, since the old entries still point to the links just released.
        IndexRing(session.planes[p]);
        ReleaseChain(session.stagingBuffer[p]);
    }
}

uint32_t FullInitialisation(OutputContext& session, const InitFields& fields) {
    // A page whose buffers were never released (a repeated page
    // initialisation) must not lose them.
    ReleaseBandBuffers(session);
    // Cleared before the first step that can fail and set again only at the end, so each early
    // return leaves the session not ready. Blocks obtained by then stay in the session until the
    // next ReleaseBandBuffers.
    session.ready = 0;
    const ModeTableBytes table(session.modeTable, kModeTableSize);
    const ModeSelection& selection = fields.selection;
    const bool continuous = fields.continuousMode == 1;
    const int slots = BandSlots(table, selection, continuous);
    const uint32_t capacity = SlotCapacity(slots);
    session.bandSlots = static_cast<uint16_t>(slots);

    for (int p = 0; p < 4; ++p) {
        PlaneState& plane = session.planes[p];
        if (!GiveBlock(plane.bandRing, capacity)) return OUTPUT_NO_MEMORY;
        ResetBand(plane.bandRing);
        BufferLink* last = &plane.bandRing;
        // Starts at 1 because bandRing itself is the first slot: 21 slots take 20 appended links.
        for (int i = 1; i < slots; ++i) {
            last = AppendLink(*last, capacity);
            if (last == nullptr) {
                // The ring is shorter than bandSlots here; indexing it keeps each entry on an
                // existing link.
                IndexRing(plane);
                return OUTPUT_NO_MEMORY;
            }
            ResetBand(*last);
        }
        IndexRing(plane);
        ResetBandState(plane.current);
        plane.incoming = plane.current;
        plane.pixelShift = PixelShiftOf(DepthCode(table, selection, p));
        if (plane.pixelShift == 0) return OUTPUT_UNSUPPORTED;
    }
    for (int p = 0; p < 4; ++p)
        session.conversionType[p] = static_cast<int16_t>(ConversionType(table, selection, p));
    for (int p = 0; p < 4; ++p) {
        if (!GiveBlock(session.stagingBuffer[p], StagingCapacity(slots))) return OUTPUT_NO_MEMORY;
        ResetBand(session.stagingBuffer[p]);
    }
    session.linesPerBand = static_cast<int16_t>(LinesPerBand(continuous, fields.resolution));
    session.lastOutput = OutputMode::None;
    session.headerState = 0;
    session.inkSelection = 0;
    session.outputPending = 0;
    session.pendingSkip = 0;
    // The pattern choices start over with each full initialisation, while a further page of a
    // continuous job carries the seed on.
    session.patternSeed = 1;
    session.continuous = continuous ? 1 : 0;
    session.ready = 1;
    return OUTPUT_OK;
}

uint32_t InitialiseJob(OutputContext& session, const void* record) {
    const InitFields fields = ReadInitRecord(record);
    // This test and the busy test come before any change, so a refused call leaves the session as
    // it was.
    if (fields.interfaceVersion != 116 && fields.interfaceVersion != 117) return OUTPUT_UNSUPPORTED;
    // The host may still be sending pieces that lie in the band buffers.
    if (session.outputPending == 1) return OUTPUT_BUSY;
    ReleaseBandBuffers(session);
    session.ready = 0;
    // Must be 0, or InitialisePage would take its continuous path and build no buffers after the
    // release above.
    session.continuous = 0;
    // Stays null when the lookup below fails, so that a later page initialisation answers
    // OUTPUT_NOT_READY.
    session.modeTable = nullptr;
    const platform::HModule module = fields.moduleInstance;
    platform::HResource found =
        platform::FindResourceW(module, platform::MakeIntResource(kModeTableId), kModeTableType);
    // The size test backs the fixed span of 180 bytes that FullInitialisation lays over the table.
    if (found == nullptr || platform::SizeofResource(module, found) < kModeTableSize) return OUTPUT_NO_MEMORY;
    platform::HGlobal loaded = platform::LoadResource(module, found);
    void* bytes = platform::LockResource(loaded);
    if (bytes == nullptr) return OUTPUT_NO_MEMORY;
    // Only the pointer is kept, so the resource must stay loaded while pages are initialised from
    // it.
    session.modeTable = static_cast<const uint8_t*>(bytes);
    // A 1 left from an earlier job would make the call below return OUTPUT_OK without building
    // anything.
    session.initDone = 0;
    const uint32_t code = InitialisePage(session, record);
    // The high bit marks a failure; initDone then stays 0 and the next page initialisation tries
    // the full work again.
    if ((code & 0x8000u) != 0) return code;
    session.initDone = 1;
    return OUTPUT_OK;
}

uint32_t InitialisePage(OutputContext& session, const void* record) {
    if (session.interfaceLevel >= kInterfaceLevelTwo) CopyInitRecord(session, record);
    // InitialiseJob has already prepared the first page, so the first call after it only uses up
    // the flag.
    if (session.initDone == 1) {
        session.initDone = 0;
        return OUTPUT_OK;
    }
    if (session.outputPending == 1) return OUTPUT_BUSY;
    // Later pages of a continuous job keep their buffers, header state and ink selection; only the
    // line and band counting and the pending skip start again.
    if (session.continuous == 1) {
        for (auto& plane : session.planes) {
            ResetBandState(plane.current);
            plane.incoming = plane.current;
        }
        session.pendingSkip = 0;
        return OUTPUT_OK;
    }
    if (session.modeTable == nullptr) return OUTPUT_NOT_READY;
    return FullInitialisation(session, ReadInitRecord(record));
}

}  // namespace vxo
