// The constant model database: rule nodes, key index, value pools and the
// tables of the driver-database list requests. The library carries one image
// (production_image.h); tests build their own with the image builder.
#ifndef PRTDEP_DATABASE_IMAGE_H
#define PRTDEP_DATABASE_IMAGE_H

#include <cstdint>

namespace prtdep {

enum class RuleNodeType : uint8_t {
    LeafBytes = 1,
    LeafInt32 = 2,
    LeafInt8 = 3,
    LeafInt16 = 4,
    LeafUInt8 = 5,
    LeafUInt16 = 6,
    LeafWideText = 7,
    NodeSequence = 8,
    NodeCaseList = 9,
    NodeCaseGroup = 10,
    NodeSwitch = 11,
    NodeStringSwitch = 12,
    NodePrinterDataSwitch = 13,
    NodeLocaleSwitch = 14,
    CaseEqual = 15,
    CaseString = 16,
    CaseDefault = 17,
    LeafComputed = 18,
    NodeMaskedSwitch = 19,
    NodeMask = 20,
    CaseRange = 21,
};

// Record kinds of LeafComputed leaves (the leaf's count field).
enum class ComputedRecordKind : uint16_t {
    PageFormatCommand = 1,
    PaperPrintableArea = 2,
    AltPrintableArea = 3,
    PageLength = 4,
    SetTimeCommand = 5,
    OptionFlagsCommand = 6,
    SilentModeCommand = 7,
};

// The one selector a locale switch accepts.
constexpr uint16_t kLocaleSelector = 20495;
// The key that maps printer-data selectors to value names.
constexpr uint16_t kPrinterDataNamesKey = 8;

// descriptor: type in bits 24-31, index in bits 0-23.
// value: high half key/selector/case value, low half count/kind.
struct RuleNode {
    uint32_t descriptor;
    uint32_t value;
};

constexpr uint32_t kIndexMask = 0x00FFFFFFu;

constexpr uint32_t NodeTypeOf(uint32_t descriptor) { return descriptor >> 24; }
constexpr uint32_t NodeIndexOf(uint32_t descriptor) { return descriptor & kIndexMask; }
constexpr uint32_t HighOf(uint32_t value) { return value >> 16; }
constexpr uint32_t LowOf(uint32_t value) { return value & 0xFFFFu; }
constexpr uint32_t MakeDescriptor(RuleNodeType type, uint32_t index) {
    return (static_cast<uint32_t>(type) << 24) | (index & kIndexMask);
}
constexpr uint32_t MakeValue(uint32_t high, uint32_t low) { return (high << 16) | (low & 0xFFFFu); }

// Identifiers of option values, per list parameter.
struct OptionTable {
    const uint16_t* optionParams;
    const uint16_t* optionCounts;
    const uint32_t* optionStarts;
    uint32_t paramCount;  // entries of the three arrays above
    const uint16_t* optionValues;
    const uint32_t* optionValueIds;
    uint32_t valueCount;  // entries of the two pools
};

// Composite command lists: each list is a run of part nodes.
struct CompositeTable {
    const uint16_t* compositeKeys;
    const uint16_t* compositePartCounts;
    const uint32_t* compositeStarts;
    uint32_t listCount;
    const uint32_t* compositeNodes;
    uint32_t partCount;  // entries of compositeNodes
};

// One row of the output initialisation record table: six match values
// (parameters 4, 9, 5, 8, 6, 81) and the row numbers into parts A-D.
struct InitRow {
    int16_t match[6];
    uint16_t part[4];
};
static_assert(sizeof(InitRow) == 20);

constexpr uint32_t kInitPartSizes[4] = {48, 40, 36, 48};
constexpr uint32_t kInitPartOffsets[4] = {0, 48, 88, 124};
constexpr uint32_t kInitRecordSize = 192;

struct InitRecordTable {
    const InitRow* initRows;
    uint32_t rowCount;
    const uint8_t* parts[4];     // rows of A, B, C, D back to back, kInitPartSizes[i] bytes each
    uint32_t partRowCounts[4];
};

struct DatabaseImage {
    const RuleNode* nodes;
    uint32_t nodeCount;
    const uint16_t* keys;
    const uint32_t* keyNodes;
    uint32_t keyCount;
    const int32_t* int32Pool;
    uint32_t int32Count;
    const uint16_t* int16Pool;
    uint32_t int16Count;
    const uint8_t* bytePool;
    uint32_t byteCount;
    const char* stringPool;
    uint32_t stringPoolSize;
    const OptionTable* options;
    const CompositeTable* composites;
    const InitRecordTable* initRecords;
};

}  // namespace prtdep

#endif
