/*
 * Reads the job's mode selection out of an output initialisation record and passes it to the mode
 * table and band layout, so that callers need only the record.
 */
#include "init_record_mode.h"

#include "band_layout.h"

namespace vxhost {

vxo::ModeSelection ModeSelectionOf(const OutputInitRecord& init) {
    return {init.qualityCode, init.mediaCode, init.modeFlagA, init.modeFlagB};
}

std::array<PlaneFormat, kPlaneCount> PlaneFormatsOf(const OutputInitRecord& init) {
    const auto table = vxo::ShippedModeTable();
    const vxo::ModeSelection selection = ModeSelectionOf(init);
    std::array<PlaneFormat, kPlaneCount> formats{};
    for (int p = 0; p < kPlaneCount; ++p) {
        const vxo::PlaneMode m = vxo::PlaneModeOf(table, selection, p);
        formats[static_cast<size_t>(p)] = PlaneFormat{m.depth, m.conversionType, m.maxLevel};
    }
    return formats;
}

int BandSlotsOf(const OutputInitRecord& init, bool continuous) {
    return vxo::BandSlots(vxo::ShippedModeTable(), ModeSelectionOf(init), continuous);
}

int LinesPerBandOf(const OutputInitRecord& init, bool continuous) {
    // Only the page mode and the resolution count here; unlike the band slots, this does not
    // depend on the mode selection.
    return vxo::LinesPerBand(continuous, init.resolution);
}

}  // namespace vxhost
