// The nine exported entry points: the calling protocol, the result codes and
// the list handling around the session's work.
#include <cstring>
#include <new>

#include "band_scheduler.h"
#include "outmod.h"
#include "printer_commands.h"
#include "session_init.h"

namespace {

// The exported calls check the session's state, delegate the work and hand the host a list of
// output items. A successful output call sets outputPending, and further output calls return
// OUTPUT_BUSY until OutputComplete clears it. The item list and the command chain belong to the
// session and are reused from call to call. OutputOpen comes first, output needs ready to be 1,
// and OutputClose frees everything.
OutputContext* SessionOf(OutputContext** session) { return session != nullptr ? *session : nullptr; }

// Checks shared by the three output calls.
uint32_t CheckOutputCall(OutputContext* s, OutputItemList** listOut) {
    // The pending test comes before the listOut test, so a busy session reports OUTPUT_BUSY even
    // when listOut is null.
    if (s == nullptr) return OUTPUT_NOT_READY;
    if (s->outputPending == 1) return OUTPUT_BUSY;
    return listOut == nullptr ? OUTPUT_NOT_READY : OUTPUT_OK;
}

void BeginList(OutputContext& s) { s.items->count = 0; }

// On failure *listOut is left untouched and outputPending stays clear, so the host has nothing to
// complete.
uint32_t FinishCall(OutputContext& s, uint32_t code, OutputItemList** listOut) {
    if (code != OUTPUT_OK) {
        // Nothing of a failed call reaches the host.
        vxo::RecycleChain(s.commandChain);
        s.items->count = 0;
        return code;
    }
    s.items->first = &s.items->items[0];
    // This is set even when the list has no items, so an empty result also has to be completed.
    s.outputPending = 1;
    *listOut = s.items;
    return OUTPUT_OK;
}

void ReleaseSession(OutputContext& s) {
    vxo::ReleaseBandBuffers(s);
    vxo::ReleaseChain(s.commandChain);
    vxo::ReleaseBlock(s.itemsOwner);
    s.items = nullptr;
    // ReleaseBlock clears the record after freeing the block. Since s.self lies inside that block,
    // using it directly would write to freed memory.
    vxo::BlockOwner self = s.self;  // the session block is released last, from a copy
    vxo::ReleaseBlock(self);
}

}  // namespace

extern "C" {

uint32_t OutputOpen(OutputContext** session) {
    if (session == nullptr) return OPEN_FAILED;
    *session = nullptr;
    vxo::BlockOwner owner{};
    void* block = vxo::AllocateBlock(owner, sizeof(OutputContext));
    if (block == nullptr) return OPEN_FAILED;
    auto* s = new (block) OutputContext{};
    // The session carries its own owner record from here on, which is what lets ReleaseSession
    // free it later.
    s->self = owner;
    *session = s;
    // The handle has already been stored, so if this or the next allocation fails, the caller
    // still holds a session that OutputClose can release.
    s->items = static_cast<OutputItemList*>(vxo::AllocateBlock(s->itemsOwner, sizeof(OutputItemList)));
    if (s->items == nullptr) return OPEN_FAILED;
    if (!vxo::GiveBlock(s->commandChain, vxo::kCommandLinkCapacity)) return OPEN_FAILED;
    s->commandChain.next = nullptr;
    s->interfaceLevel = 0;
    return OPEN_OK;
}

uint32_t OutputInit(OutputContext** session, const void* initRecord) {
    OutputContext* s = SessionOf(session);
    if (s == nullptr) return OUTPUT_NOT_READY;
    if (initRecord == nullptr) return OUTPUT_UNSUPPORTED;
    return vxo::InitialiseJob(*s, initRecord);
}

uint32_t OutputInitTwo(OutputContext** session, const void* initRecord, int16_t interfaceVersion) {
    OutputContext* s = SessionOf(session);
    if (s == nullptr) return OUTPUT_NOT_READY;
    if (initRecord == nullptr) return OUTPUT_UNSUPPORTED;
    // The test precedes the copy, so a call refused as busy leaves initCopy and interfaceLevel as
    // they were.
    if (s->outputPending == 1) return OUTPUT_BUSY;
    // memmove allows initRecord to overlap initCopy. The version is then set in the session's
    // copy, leaving a separate caller's record unmodified.
    std::memmove(&s->initCopy, initRecord, sizeof s->initCopy);
    s->initCopy.interfaceVersion = interfaceVersion;
    s->interfaceLevel = vxo::kInterfaceLevelTwo;
    return vxo::InitialiseJob(*s, &s->initCopy);
}

uint32_t OutputInitPart(OutputContext** session, const void* initRecord) {
    OutputContext* s = SessionOf(session);
    if (s == nullptr) return OUTPUT_NOT_READY;
    if (initRecord == nullptr) return OUTPUT_UNSUPPORTED;
    return vxo::InitialisePage(*s, initRecord);
}

uint32_t OutputProduce(OutputContext** session, RasterLineDescriptor* line, OutputItemList** listOut) {
    OutputContext* s = SessionOf(session);
    if (const uint32_t code = CheckOutputCall(s, listOut); code != OUTPUT_OK) return code;
    if (s->ready != 1) return OUTPUT_NOT_READY;
    if (line == nullptr) return OUTPUT_BAD_LINE;
    BeginList(*s);
    return FinishCall(*s, vxo::ProduceLine(*s, *line), listOut);
}

uint32_t OutputFlush(OutputContext** session, OutputItemList** listOut) {
    OutputContext* s = SessionOf(session);
    if (const uint32_t code = CheckOutputCall(s, listOut); code != OUTPUT_OK) return code;
    if (s->ready != 1) return OUTPUT_NOT_READY;
    BeginList(*s);
    const uint32_t code = vxo::FlushBands(*s);
    // A failed flush takes the session out of the ready state, so later output calls are refused
    // until ready is 1 again.
    if (code != OUTPUT_OK) s->ready = 0;
    return FinishCall(*s, code, listOut);
}

uint32_t OutputFormFeed(OutputContext** session, OutputItemList** listOut, int32_t pageLines) {
    OutputContext* s = SessionOf(session);
    if (const uint32_t code = CheckOutputCall(s, listOut); code != OUTPUT_OK) return code;
    // This is tested before ready, so a session that is not continuous gets OUTPUT_UNSUPPORTED
    // whether or not it is ready.
    if (s->continuous != 1) return OUTPUT_UNSUPPORTED;
    if (s->ready != 1) return OUTPUT_NOT_READY;
    BeginList(*s);
    return FinishCall(*s, vxo::FeedForm(*s, pageLines), listOut);
}

uint32_t OutputComplete(OutputContext** session, uint32_t /*unused*/) {
    OutputContext* s = SessionOf(session);
    // With no session or nothing pending the call still reports success, so completing twice is
    // harmless.
    if (s == nullptr || s->outputPending != 1) return OUTPUT_OK;
    vxo::PostProcess(*s);
    // Command pieces live in this chain, so it is emptied only once the host has finished with the
    // list, and before outputPending lets a new call write to it.
    vxo::RecycleChain(s->commandChain);
    s->outputPending = 0;
    return OUTPUT_OK;
}

// The handle is nulled after release, so a second close through it returns at the null test.
void OutputClose(OutputContext** session) {
    OutputContext* s = SessionOf(session);
    if (s == nullptr) return;
    ReleaseSession(*s);
    *session = nullptr;
}

}  // extern "C"
