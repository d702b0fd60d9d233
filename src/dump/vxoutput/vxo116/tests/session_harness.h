// Helpers for driving an output session through its entry points.
#ifndef VXO_TESTS_SESSION_HARNESS_H
#define VXO_TESTS_SESSION_HARNESS_H

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "mode_table.h"
#include "outmod.h"
#include "platform_control.h"

namespace outmod_test {

using Bytes = std::vector<uint8_t>;

// Registers a module of the tests' own carrying the given table bytes.
inline uint32_t ModuleWithTable(const char* name, const Bytes& table) {
    // The returned instance is what a test puts in Config::module, so the session's init record
    // points at this table and not at another module's.
    const uint32_t instance = PlatformRegisterModule(name);
    PlatformAddResource(instance, vxo::kModeTableType, vxo::kModeTableId, table.data(),
                        static_cast<uint32_t>(table.size()));
    return instance;
}

inline Bytes ShippedTable() {
    const auto table = vxo::ShippedModeTable();
    return Bytes(table.begin(), table.end());
}

// A table whose every entry is `entry` (depth code, conversion and delay bits).
inline Bytes UniformTable(uint8_t entry) { return Bytes(vxo::kModeTableSize, entry); }

// The defaults describe a normal page (continuousMode 2) in table row 0. The module stays 0 until
// a test fills it in, which the tests do before any init call.
struct Config {
    uint16_t quality = 3;   // row 0
    uint16_t media = 0;
    uint16_t flagA = 1;
    int16_t flagB = 0;
    uint16_t resolution = 600;
    int16_t continuousMode = 2;
    uint32_t module = 0;
    int16_t version = 116;
};

inline OutputInitRecord MakeRecord(const Config& c) {
    OutputInitRecord record;
    // The fill has to come before the assignments, since it covers the whole record and would wipe
    // them. A field not assigned below, such as host152, therefore holds 0x5A in every byte, and a
    // test can recognise it later in the library's copy.
    std::memset(&record, 0x5A, sizeof record);  // host bytes the library must carry
    record.interfaceVersion = c.version;
    record.mediaCode = c.media;
    record.modeFlagA = c.flagA;
    record.modeFlagB = c.flagB;
    record.resolution = c.resolution;
    record.continuousMode = c.continuousMode;
    record.qualityCode = c.quality;
    record.moduleInstance = c.module;
    return record;
}

// Copies the bytes out, so the result no longer depends on the list. The list must not be null; an
// item of length 0 gives an empty piece and still counts as one.
inline std::vector<Bytes> Pieces(const OutputItemList* list) {
    std::vector<Bytes> pieces;
    for (int i = 0; i < list->count; ++i)
        pieces.emplace_back(list->first[i].data, list->first[i].data + list->first[i].length);
    return pieces;
}

// One raster line: per plane the packed bytes (empty: null data) and width.
struct Line {
    int32_t number = 0;
    std::array<Bytes, 4> data;
    std::array<int16_t, 4> width{};
    std::array<int16_t, 4> left{};
    std::array<int16_t, 4> right{};
};

// The descriptor borrows the line's vectors, so the line must outlive it and its data must not be
// resized meanwhile. No byte count is passed on: width has to agree with the bytes supplied at the
// mode's bits per pixel. A plane without bytes keeps its width but gets a null pointer.
inline RasterLineDescriptor Describe(Line& line) {
    RasterLineDescriptor d{};
    d.line = line.number;
    for (size_t p = 0; p < 4; ++p) {
        d.planes[p].data = line.data[p].empty() ? nullptr : line.data[p].data();
        d.planes[p].width = line.width[p];
        d.planes[p].left = line.left[p];
        d.planes[p].right = line.right[p];
    }
    return d;
}

// An open session that is closed at the end of the test.
class Session {
public:
    Session() { open_ = OutputOpen(&s_); }
    // Copying is deleted below because a second object holding the same context would close it
    // twice.
    ~Session() { OutputClose(&s_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    OutputContext** handle() { return &s_; }
    // The constructor cannot return the open result, so it is kept here for a test to check.
    uint32_t openResult() const { return open_; }
    uint32_t Init(const Config& c) {
        OutputInitRecord record = MakeRecord(c);
        return OutputInit(&s_, &record);
    }
    uint32_t InitPart(const Config& c) {
        OutputInitRecord record = MakeRecord(c);
        return OutputInitPart(&s_, &record);
    }
    // Output calls answer the pieces and complete them; `code` gets the result.
    std::vector<Bytes> Produce(Line& line, uint32_t* code = nullptr) {
        RasterLineDescriptor d = Describe(line);
        OutputItemList* list = nullptr;
        const uint32_t result = OutputProduce(&s_, &d, &list);
        return Finish(result, list, code);
    }
    std::vector<Bytes> Flush(uint32_t* code = nullptr) {
        OutputItemList* list = nullptr;
        const uint32_t result = OutputFlush(&s_, &list);
        return Finish(result, list, code);
    }
    std::vector<Bytes> FormFeed(int32_t pageLines, uint32_t* code = nullptr) {
        OutputItemList* list = nullptr;
        const uint32_t result = OutputFormFeed(&s_, &list, pageLines);
        return Finish(result, list, code);
    }

private:
    // A failed call and a successful one without output both give an empty vector; the value
    // stored through `code` tells them apart. A failed call is not completed.
    std::vector<Bytes> Finish(uint32_t result, OutputItemList* list, uint32_t* code) {
        if (code != nullptr) *code = result;
        if (result != OUTPUT_OK) return {};
        std::vector<Bytes> pieces = Pieces(list);
        // The pieces are copied before completion, so they stay valid whatever this call does with
        // the list.
        OutputComplete(&s_, 0);
        return pieces;
    }
    OutputContext* s_ = nullptr;
    uint32_t open_ = 0;
};

// Drops the boundaries between pieces, for comparisons where only the byte stream matters.
inline Bytes Concat(const std::vector<Bytes>& pieces) {
    Bytes out;
    for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A band block holding the given bytes of coded lines.
inline Bytes Band(const Bytes& lines) {
    // The length follows the three lead bytes, low byte first: 24 bytes of lines give 18 00. Two
    // bytes hold at most 65535, and a longer input would lose its upper bits in the casts.
    const uint8_t header[] = {0x1B, 0x28, 0x46, static_cast<uint8_t>(lines.size() & 0xFF),
                              static_cast<uint8_t>(lines.size() >> 8)};
    Bytes out;
    out.reserve(sizeof header + lines.size());
    out.assign(std::begin(header), std::end(header));
    out.insert(out.end(), lines.begin(), lines.end());
    return out;
}

// A blank line is coded as its end byte 0x80 alone, so n blank lines take n bytes.
inline Bytes Blanks(size_t n) { return Bytes(n, 0x80); }

// Both operands are standard vectors, so argument-dependent lookup searches std and not this
// namespace. The tests need their using-directive for this operator to be found.
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Equal to Band of no bytes: the five-byte header with length 0.
inline const Bytes kEmptyBand = {0x1B, 0x28, 0x46, 0x00, 0x00};
inline const Bytes kInkBlack = {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B};
inline const Bytes kInkFour = {0x1B, 0x28, 0x4C, 0x04, 0x00, 0x4B, 0x59, 0x4D, 0x43};
inline Bytes JobHeader(uint8_t lines) { return {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, lines}; }
// The count goes high byte first, unlike the length in front of it: Skip(89) ends in 00 59 and
// Skip(300) in 01 2C.
inline Bytes Skip(int count) {
    return {0x1B, 0x28, 0x65, 0x02, 0x00, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)};
}

}  // namespace outmod_test

#endif
