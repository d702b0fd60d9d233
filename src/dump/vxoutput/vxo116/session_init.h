// Opening, initialising and releasing a session's buffers.
#ifndef VXO_SESSION_INIT_H
#define VXO_SESSION_INIT_H

#include <cstdint>

#include "mode_table.h"
#include "output_context.h"

namespace vxo {

// The fields of the host's OutputInitRecord the library reads.
struct InitFields {
    int16_t interfaceVersion;
    ModeSelection selection;
    uint16_t resolution;
    int16_t continuousMode;
    uint32_t moduleInstance;
};
InitFields ReadInitRecord(const void* record);

void ResetBandState(BandState& state);
// Releases every plane's ring and staging blocks.
void ReleaseBandBuffers(OutputContext& session);
// Builds the page's buffers and state from the mode table.
uint32_t FullInitialisation(OutputContext& session, const InitFields& fields);
// The session's work for the entry points of the same names.
uint32_t InitialiseJob(OutputContext& session, const void* record);
uint32_t InitialisePage(OutputContext& session, const void* record);

}  // namespace vxo

#endif
