// Printer command blocks (key 20488) and the composite command lists
// 4120-4125 that concatenate them. The blocks are parts of the lists; the
// key's root is the print-mode tree (print_modes.cpp).
#include <vector>

#include "catalogue_parts.h"
#include "command_blocks.h"
#include "media_table.h"
#include "paper_table.h"

namespace prtdep::catalogue {
namespace {

using namespace build;

constexpr uint16_t kCommandKey = 20488;
constexpr uint16_t kMediaParam = 5;
constexpr uint16_t kSourceParam = 7;
constexpr uint16_t kAreaModeParam = 52;
constexpr uint16_t kOptionBitsParam = 79;
constexpr uint32_t kOptionCommandBit = 1u << 23;

template <std::size_t N>
Rule Block(const std::array<uint8_t, N>& b) {
    return forKey(kCommandKey, bytes(std::vector<uint8_t>(b.begin(), b.end())));
}

Rule Computed(Kind kind) { return forKey(kCommandKey, computed(kind)); }

// The last byte of ESC ( l: the media's feed byte, one value for the full-length area.
Rule FeedByte() {
    std::vector<Case> media;
    for (const MediaRow& m : kMedia) media.push_back(on(m.code, forKey(kCommandKey, bytes({m.feedByte}))));
    return sw(kAreaModeParam, {on(kFullAreaMode, forKey(kCommandKey, bytes({kFullAreaFeedByte}))),
                               otherwise(sw(kMediaParam, media))});
}

}  // namespace

void DefineCommandKeys(Catalogue& c) {
    const Rule enterGraphics = Block(kEnterGraphics);
    const Rule leaveGraphics = Block(kLeaveGraphics);
    // The feed command's head belongs to the automatic paper source (parameter 7 = 7);
    // as a list part the group is taken whatever parameter 7 holds.
    const Rule feedHead = group(kSourceParam, {Block(kFeedHead)});
    const Rule feedByte = FeedByte();
    const Rule remoteOff = Block(kRemoteOff);
    const Rule setTime = Computed(Kind::SetTimeCommand);
    const Rule option = masked(kOptionBitsParam, kOptionCommandBit,
                               {on(kOptionCommandBit, Computed(Kind::OptionFlagsCommand))});
    const Rule endRaster = Block(kEndRaster);
    const Rule eject = Block(kEjectPage);
    const Rule reset = Block(kReset);

    c.compositeList(4121, {enterGraphics, PrintModeTree(), PaperTree(), feedHead, feedByte});
    c.compositeList(4120, {setTime, remoteOff, option});
    c.compositeList(4122, {endRaster});
    c.compositeList(4125, {eject});
    c.compositeList(4124, {leaveGraphics});
    c.compositeList(4123, {reset});
}

}  // namespace prtdep::catalogue
