// Band layout numbers and the bounds of the line code.
#include "band_layout.h"

namespace vxo {

int LinesPerBand(bool continuous, uint16_t resolution) {
    if (continuous) return kContinuousLinesPerBand;
    return resolution == 600 || resolution == 300 ? kFullLinesPerBand : 1;
}

uint32_t SlotCapacity(int bandSlots) {
    switch (bandSlots) {
        case 11: return 20480;
        case 21: return 10240;
        default: return 40960;
    }
}

uint32_t StagingCapacity(int bandSlots) { return bandSlots == 1 ? 40960u : 20480u; }

std::size_t CodedLineBound(std::size_t leadBytes, std::size_t spanBytes) {
    // The blank-run code takes 2 bytes per 128 zero bytes begun; then the
    // span's code and the terminator.
    return (leadBytes / 64 + 2) + PackRunBound(spanBytes) + 1;
}

std::size_t WorstCodedLine(std::size_t lineBytes) {
    // Every byte that leads instead of joining the span saves more than its
    // share of the blank-run code, so the whole line as span is the worst.
    return CodedLineBound(0, lineBytes);
}

std::size_t WorstBand(int linesPerBand, std::size_t lineBytes) {
    return kBandHeaderSize + static_cast<std::size_t>(linesPerBand > 0 ? linesPerBand : 0) * WorstCodedLine(lineBytes);
}

}  // namespace vxo
