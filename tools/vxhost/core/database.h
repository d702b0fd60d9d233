// The host's side of the model database: the settings it passes, the
// two-call fetch of a value, and readers for the answers the host uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prtdep.h"

namespace vxhost {

enum class DbEntry { Root, Drv, LM, Mnt, PA, SM };
bool ParseDbEntry(const std::string& name, DbEntry& entry);
const char* DbEntryName(DbEntry entry);
const char* DbResultName(int32_t code);

// Driver-database keys the host asks.
namespace key {
inline constexpr uint32_t kPrintableArea = 4097;  // width, length (1/100 mm)
inline constexpr uint32_t kMargins = 4098;        // top, left
inline constexpr uint32_t kPaperSize = 4099;      // width, height
inline constexpr uint32_t kCustomArea = 4100;     // computed: left, width, top, length (int32)
inline constexpr uint32_t kLargestPaper = 4101;   // width, length no smaller than any printable paper's (1/100 mm)
inline constexpr uint32_t kSmallestPaper = 4102;  // width, length no larger than any printable paper's (1/100 mm)
inline constexpr uint32_t kBitsPerPixel = 4103;   // 24 colour, 8 monochrome
inline constexpr uint32_t kResolution = 4104;     // dpi
inline constexpr uint32_t kMediaList = 4110;
inline constexpr uint32_t kPrintablePapers = 4112;
inline constexpr uint32_t kAllPapers = 4113;
inline constexpr uint32_t kQualityList = 4118;
inline constexpr uint32_t kJobStartCommands = 4120;  // time setting, ESC [ K, option command
inline constexpr uint32_t kPageSetupCommands = 4121; // ESC ( b 01, print mode, page format, feed
inline constexpr uint32_t kEndCommandsQ = 4122;      // ESC ( q
inline constexpr uint32_t kResetCommand = 4123;      // ESC @
inline constexpr uint32_t kEndCommandsB = 4124;      // ESC ( b 00
inline constexpr uint32_t kPageEndCommands = 4125;   // ESC ( e 00 01, form feed
inline constexpr uint32_t kInitRecord = 4126;        // 192-byte OutputInitRecord
inline constexpr uint32_t kTableFileName = 4162;     // WideText
}  // namespace key

// Setting numbers (the context's parameters) the host fills.
namespace param {
inline constexpr int kRelation = 0;
inline constexpr int kModeSelector = 4;
inline constexpr int kMedia = 5;
inline constexpr int kDotMode = 6;
inline constexpr int kPaperSource = 7;
inline constexpr int kQuality = 8;
inline constexpr int kColourMode = 9;  // 0 colour, 1 monochrome
inline constexpr int kPaper = 28;
inline constexpr int kCustomWidth = 29;   // 1/100 mm
inline constexpr int kCustomHeight = 30;  // 1/100 mm
inline constexpr int kAreaMode = 52;      // 5 full page, other values normal
inline constexpr int kOptionBits = 79;
inline constexpr int kOptionValue = 80;
inline constexpr int kModeSelector2 = 81;
inline constexpr int kCount = 96;
}  // namespace param

inline constexpr int32_t kCustomPaper = 256;
inline constexpr int32_t kFullAreaMode = 5;

class Database {
public:
    Database();  // every setting 0 except the fixed selectors (4 = 1, 81 = 0, 6 = 1, 7 = 7)
    void Set(int number, int32_t value) { params_.at(static_cast<size_t>(number)) = value; }
    int32_t Get(int number) const { return params_.at(static_cast<size_t>(number)); }
    std::vector<int32_t>& Params() { return params_; }
    void SetStrings(std::vector<std::string> strings);

    // Fetches a value with the size query and a second call; answers the
    // database's result code (DB_OK with `out` filled).
    int32_t Fetch(DbEntry entry, uint32_t key, std::vector<uint8_t>& out, uint32_t* sizeOut = nullptr) const;
    int32_t Fetch(uint32_t key, std::vector<uint8_t>& out) const { return Fetch(DbEntry::Drv, key, out); }

    // Readers: false when the answer is missing or not of the expected shape.
    // Numeric leaves deliver every element as a 32-bit number.
    bool Numbers(uint32_t key, std::vector<int32_t>& out) const;
    bool List(uint32_t key, std::vector<ListItem>& out) const;
    bool WideText(uint32_t key, std::string& out) const;  // ASCII texts only

    const AccessContext& Context() const { return context_; }

private:
    std::vector<int32_t> params_;
    std::vector<std::string> strings_;
    std::vector<const char*> stringPtrs_;
    AccessContext context_{};
    void Refresh();
};

}  // namespace vxhost
