/*
 * Finds a stream's settings by trying them: nested loops set colour mode, media, quality and dot
 * mode on one Database and compare the page setup commands each combination gives with the
 * stream's. The first match that also has an init record of the expected size wins, and its
 * settings, init record and plane formats are stored in the caller's mode. StreamBandSlots later
 * works from that stored init record.
 */
#include "stream_mode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "database.h"
#include "init_record_mode.h"

namespace vxhost {

namespace {

// List 4121 begins with ESC ( b 01; the print-mode commands follow it.
constexpr size_t kGraphicsModeBytes = 6;

}  // namespace

bool FindStreamMode(std::span<const uint8_t> printMode, StreamMode& mode) {
    if (printMode.empty()) return false;
    Database db;
    db.Set(param::kPaper, 9);
    std::vector<ListItem> media, qualities;
    std::vector<uint8_t> list, record;
    for (int colour = 0; colour <= 1; ++colour) {
        db.Set(param::kColourMode, colour);
        if (!db.List(key::kMediaList, media)) continue;
        for (const ListItem& m : media) {
            db.Set(param::kMedia, static_cast<int32_t>(m.optionValue));
            if (!db.List(key::kQualityList, qualities)) continue;
            for (const ListItem& q : qualities) {
                db.Set(param::kQuality, static_cast<int32_t>(q.optionValue));
                for (int dotMode : {1, 2}) {
                    db.Set(param::kDotMode, dotMode);
                    // std::equal does not check the length of its second range, so the size test
                    // must come first: 10 bytes of print mode need a list of at least 16. Bytes
                    // after the match are ignored.
                    if (db.Fetch(key::kPageSetupCommands, list) != DB_OK ||
                        list.size() < kGraphicsModeBytes + printMode.size() ||
                        !std::equal(printMode.begin(), printMode.end(), list.begin() + kGraphicsModeBytes))
                        continue;
                    if (db.Fetch(key::kInitRecord, record) != DB_OK || record.size() != sizeof(OutputInitRecord))
                        continue;
                    // The mode is written only once everything has matched, so a false return
                    // leaves the caller's values as they were.
                    mode.media = static_cast<int32_t>(m.optionValue);
                    mode.quality = static_cast<int32_t>(q.optionValue);
                    mode.monochrome = colour == 1;
                    mode.dotMode = dotMode;
                    std::memcpy(&mode.init, record.data(), sizeof mode.init);
                    mode.planes = PlaneFormatsOf(mode.init);
                    return true;
                }
            }
        }
    }
    return false;
}

int StreamBandSlots(const StreamMode& mode, bool continuous) {
    return BandSlotsOf(mode.init, continuous);
}

}  // namespace vxhost
