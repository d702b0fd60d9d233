// An output session fed fuzzed initialisation records, mode tables, raster
// line descriptors and call sequences, in or out of the calling protocol.
// Inputs whose first byte has bit 1 set instead print a job of up to three
// pages by the protocol with the shipped table (bit 2: in continuous mode);
// the stream must then decode, and every plane printed without dot
// conversion must come back line for line on its page.
// Every answer must be one of the library's codes; every listed piece must
// lie in live memory (each byte is read); a plane's bytes are heap blocks of
// exactly the size its width and depth need, so a read past them is caught;
// and closing the session gives back every block.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "mode_table.h"
#include "outmod.h"
#include "platform_control.h"
#include "stream_decoder.h"

namespace {

using vxfuzz::Input;
using vxfuzz::RequireAt;

// Only the low 16 bits are compared, so whatever a call puts in the upper half of its result
// passes unchecked.
bool KnownCode(uint32_t result) {
    switch (result & 0xFFFFu) {
        case OUTPUT_OK: case OPEN_OK: case OPEN_FAILED: case OUTPUT_BUSY: case OUTPUT_NO_MEMORY:
        case OUTPUT_UNSUPPORTED: case OUTPUT_BAND_TOO_LONG: case OUTPUT_BAD_LINE: case OUTPUT_NOT_READY:
            return true;
        default:
            return false;
    }
}

// Reads every byte of every piece; answers how many bytes there were.
size_t TouchPieces(const OutputItemList* list) {
    // A successful call must give a list with a first item pointer even when its count is 0.
    Require(list != nullptr && list->count <= OUTPUT_MAX_ITEMS && list->first != nullptr);
    size_t total = 0;
    // The volatile sink keeps the compiler from dropping the reads, which are the whole point: a
    // piece in freed memory only shows when its bytes are loaded.
    volatile uint8_t sink = 0;
    for (uint16_t i = 0; i < list->count; ++i) {
        const OutputItem& item = list->first[i];
        Require(item.length == 0 || item.data != nullptr);
        for (uint16_t b = 0; b < item.length; ++b) sink = static_cast<uint8_t>(sink + item.data[b]);
        total += item.length;
    }
    return total;
}

// State for one input. Every method draws from the same reader, so the order of the reads decides
// what each byte means, and moving one changes how saved inputs replay.
struct Fuzzer {
    Input in;
    OutputInitRecord record{};
    std::array<uint8_t, vxo::kModeTableSize> table{};
    OutputContext* session = nullptr;
    // Number of the last line the session accepted, -1 before the first. Produce counts on from
    // it, and the initialisation steps in Run set it back.
    int32_t lastLine = -1;

    Fuzzer(const uint8_t* data, size_t size) : in(data, size) {}

    // Fills the record with 0x5A first, so a field not set below holds an obvious non-zero pattern
    // instead of a harmless zero.
    void MakeRecord(uint32_t instance) {
        std::memset(&record, 0x5A, sizeof record);
        constexpr int16_t kVersions[] = {116, 117, 118, 0};
        constexpr uint16_t kResolutions[] = {600, 300, 360, 720};
        constexpr uint16_t kQualities[] = {15, 10, 5, 0, 3};
        const uint8_t pick = in.U8();
        // Three picks in four give 116, so most sessions get past the version check. A pick of 7
        // has remainder 3, and 7 >> 2 is 1, which selects 117.
        record.interfaceVersion = kVersions[pick % 4 == 3 ? (pick >> 2) % 4 : 0];
        record.qualityCode = (pick & 0x10) ? in.U16() : kQualities[in.U8() % 5];
        record.mediaCode = in.U8() % 12;
        record.modeFlagA = in.U8() % 3;
        record.modeFlagB = static_cast<int16_t>(in.U8() % 2);
        record.resolution = kResolutions[in.U8() % 4];
        record.continuousMode = static_cast<int16_t>(in.U8() % 3);
        record.moduleInstance = instance;
    }

    // Built from the record, so MakeRecord must have run. The plane depths looked up here then
    // match the mode the session is given.
    vxo::ModeSelection Selection() const {
        return {record.qualityCode, record.mediaCode, record.modeFlagA, record.modeFlagB};
    }

    // Offers one line, well formed or not. The plane buffers die on return, before Run reads the
    // listed pieces, so a piece that still pointed into them would be a read of freed memory.
    uint32_t Produce(OutputItemList** list) {
        std::array<std::vector<uint8_t>, 4> planes;
        RasterLineDescriptor line{};
        const uint8_t how = in.U8();
        line.line = (how & 0x80) ? in.I32() : lastLine + 1 + (how & 0x3F);
        for (size_t p = 0; p < 4; ++p) {
            const uint8_t shape = in.U8();
            PlaneLine& plane = line.planes[p];
            plane.width = (shape & 0x80) ? in.I16() : static_cast<int16_t>(in.U8() * 4);
            plane.left = (shape & 0x40) ? in.I16() : 0;
            plane.right = (shape & 0x20) ? in.I16() : 0;
            if ((shape & 0x0F) == 0) continue;  // a blank plane
            int depth = vxo::DepthCode(vxo::ModeTableBytes(table), Selection(), static_cast<int>(p));
            // A doctored table can hold any depth. Other values are sized as 4, the largest of the
            // three, so the buffer is not made too small for them.
            if (depth != 1 && depth != 2 && depth != 4) depth = 4;
            // Rounds up to whole bytes: 20 dots at depth 2 are 40 bits, so (40 + 7) / 8 = 5 bytes.
            // A width of zero or less needs none.
            const size_t bytes = plane.width > 0 ? (static_cast<size_t>(plane.width) * static_cast<size_t>(depth) + 7) / 8 : 0;
            planes[p].resize(bytes);
            const auto fill = in.Bytes(shape & 0x0F);
            // Repeats up to 15 input bytes over the plane, varied by position when the low two
            // shape bits are set. Once the input has run out every byte is 0xFF.
            for (size_t b = 0; b < bytes; ++b)
                planes[p][b] = fill.empty() ? 0xFF : fill[b % fill.size()] ^ static_cast<uint8_t>(b * (shape & 3));
            plane.data = planes[p].empty() ? reinterpret_cast<uint8_t*>(&line) : planes[p].data();
            if (bytes == 0) plane.data = nullptr;
        }
        // A null descriptor goes in when the low seven bits of the choice byte are all set, as in
        // 0x7F.
        const uint32_t r = OutputProduce(&session, (how & 0x40) && (how & 0x3F) == 0x3F ? nullptr : &line, list);
        // A refused line leaves the counter alone, so the next offer still follows the last
        // accepted line.
        if ((r & 0xFFFFu) == OUTPUT_OK) lastLine = line.line;
        return r;
    }

    // A job by the protocol (normal or continuous, up to three pages); the
    // stream is decoded and compared with the lines handed over.
    void RoundTrip(bool continuous) {
        MakeRecord(PlatformModuleInstance("outmod"));
        // Overrides two of the fuzzed fields so that initialisation must succeed; the quality,
        // media and mode flags stay as drawn.
        record.interfaceVersion = 116;
        record.continuousMode = continuous ? 1 : 0;
        const auto shipped = vxo::ShippedModeTable();
        std::copy(shipped.begin(), shipped.end(), table.begin());
        std::array<vxo::PlaneMode, 4> modes;
        for (int p = 0; p < 4; ++p) modes[static_cast<size_t>(p)] = vxo::PlaneModeOf(shipped, Selection(), p);

        std::vector<uint8_t> stream;
        // Every producing, feeding or flushing call below passes through here: the pieces are
        // copied out first, then OutputComplete is called, before the session gets its next call.
        auto take = [&](uint32_t r, OutputItemList* list) {
            Require((r & 0xFFFFu) == OUTPUT_OK);
            for (uint16_t i = 0; i < list->count; ++i)
                stream.insert(stream.end(), list->first[i].data, list->first[i].data + list->first[i].length);
            Require(OutputComplete(&session, 0) == OUTPUT_OK);
        };
        Require(OutputOpen(&session) == OPEN_OK);
        Require(OutputInit(&session, &record) == OUTPUT_OK);
        vxdecode::DecodeOptions options;
        // page -> line number -> plane -> the bytes handed over (empty: blank)
        std::vector<std::map<int32_t, std::array<std::vector<uint8_t>, 4>>> pages(1 + in.U8() % 3);
        for (auto& sent : pages) {
            // Each page starts with its own OutputInitPart, while open and init happen once per
            // job. Line numbers start again from 0 with it.
            Require(OutputInitPart(&session, &record) == OUTPUT_OK);
            int32_t line = -1;
            for (int n = 0, count = 1 + in.U8() % 48; n < count && !in.empty(); ++n) {
                const uint8_t gap = in.U8();
                // Gap bytes from 200 up skip lines: 215 % 40 is 15, so the line advances by 16.
                // Numbers only rise within a page, so no map entry is written twice.
                line += 1 + (gap < 200 ? 0 : gap % 40);
                RasterLineDescriptor d{};
                d.line = line;
                // Creates the entry even if all four planes stay blank, so blank lines are
                // compared as well.
                std::array<std::vector<uint8_t>, 4>& planes = sent[line];
                for (size_t p = 0; p < 4; ++p) {
                    const uint8_t shape = in.U8();
                    if (shape % 4 == 0) continue;
                    const int depth = modes[p].depth;
                    // Widths are multiples of 8 from 8 to 256, so any depth fills whole bytes:
                    // shape 5 gives 48 dots, which is 12 bytes at depth 2.
                    const auto width = static_cast<int16_t>(8 * (1 + shape % 32));
                    std::vector<uint8_t>& bytes = planes[p];
                    bytes.resize(static_cast<size_t>(width * depth / 8));
                    const auto fill = in.Bytes(1 + (shape >> 4));
                    const int perByte = 8 / depth;
                    for (size_t b = 0; b < bytes.size(); ++b) {
                        uint8_t packed = 0;
                        for (int k = 0; k < perByte; ++k) {
                            uint32_t v = fill.empty() ? 0u : fill[(b * static_cast<size_t>(perByte) + static_cast<size_t>(k)) % fill.size()];
                            v = (v >> (k % 4)) & ((1u << static_cast<unsigned>(depth)) - 1u);
                            // Levels above the plane's maximum are cut down to it: at depth 2 with
                            // a maximum of 2, a 3 becomes 2.
                            if (v > static_cast<uint32_t>(modes[p].maxLevel)) v = static_cast<uint32_t>(modes[p].maxLevel);
                            // Earlier dots are shifted up, so the leftmost dot ends in the highest
                            // bits of the byte.
                            packed = static_cast<uint8_t>((static_cast<uint32_t>(packed) << static_cast<unsigned>(depth)) | v);
                        }
                        bytes[b] = packed;
                    }
                    d.planes[p].data = bytes.data();
                    d.planes[p].width = width;
                }
                // The library rewrites converted planes in place: hand over copies.
                std::array<std::vector<uint8_t>, 4> copies = planes;
                // Blank planes keep their null pointer; the originals stay in the page map for the
                // comparison at the end.
                for (size_t p = 0; p < 4; ++p)
                    if (d.planes[p].data != nullptr) d.planes[p].data = copies[p].data();
                OutputItemList* list = nullptr;
                const uint32_t r = OutputProduce(&session, &d, &list);
                take(r, list);
            }
            OutputItemList* list = nullptr;
            if (continuous) {
                // Whole bands (8 lines in continuous mode): a page length that
                // ends inside a band drops that band's lines, a case that is
                // left open. And at least the colour delay (21 bands): the
                // decoder places carried colour on the next page only.
                const int32_t pageLines = 8 * std::max((line + 1 + 7) / 8 + in.U8() % 8, 21);
                const uint32_t r = OutputFormFeed(&session, &list, pageLines);
                take(r, list);
                options.pageLines.push_back(pageLines);
                // Taken after the form feed's bytes are stored, so it is the offset where the
                // following page begins; the first page's start at 0 is not listed.
                options.pageStarts.push_back(stream.size());
            } else {
                const uint32_t r = OutputFlush(&session, &list);
                take(r, list);
            }
        }
        // In continuous mode pages end with form feeds, and a single flush after the last one
        // brings out what the session still holds.
        if (continuous) {
            OutputItemList* list = nullptr;
            const uint32_t r = OutputFlush(&session, &list);
            take(r, list);
        }
        OutputClose(&session);

        // The decoder is told depths, mode and band slots from the shipped table, the same source
        // the session's mode comes from.
        for (size_t p = 0; p < 4; ++p) options.depth[p] = modes[p].depth;
        options.continuous = continuous ? 1 : 0;
        options.bandSlots = vxo::BandSlots(shipped, Selection(), continuous);
        const vxdecode::DecodeResult decoded = vxdecode::DecodeStream(stream, options);
        if (!decoded.ok())
            std::fprintf(stderr, "decode: %s at %zu: %s\n", vxdecode::ErrorName(decoded.error->code),
                         decoded.error->offset, decoded.error->message.c_str());
        Require(decoded.ok());
        // Drops trailing zero bytes, so rows of different stored length compare by their dots: 12
        // 00 00 equals 12, and an all-zero row equals a blank plane.
        auto trimmed = [](std::vector<uint8_t> v) {
            while (!v.empty() && v.back() == 0) v.pop_back();
            return v;
        };
        for (size_t page = 0; page < pages.size(); ++page) {
            for (const auto& [number, planes] : pages[page]) {
                for (size_t p = 0; p < 4; ++p) {
                    // Converted planes are rewritten by the library, so their rows cannot be held
                    // against the bytes handed over.
                    if (modes[p].conversionType != 0) continue;
                    const std::vector<uint8_t> got = trimmed(decoded.Row(page, static_cast<int>(p), number));
                    if (got != trimmed(planes[p]))
                        std::fprintf(stderr, "page %zu line %d plane %zu differs (%zu vs %zu bytes)\n", page, number,
                                     p, got.size(), trimmed(planes[p]).size());
                    Require(got == trimmed(planes[p]));
                }
            }
        }
    }

    // The block count is taken before any session exists and compared after it closes, on both
    // paths.
    void Run() {
        const int32_t heap = PlatformLiveCount("heap");
        const uint8_t head = in.U8();
        if (head & 2) {
            RoundTrip((head & 4) != 0);
            Require(PlatformLiveCount("heap") == heap);
            return;
        }
        uint32_t instance = PlatformModuleInstance("outmod");
        const auto shipped = vxo::ShippedModeTable();
        std::copy(shipped.begin(), shipped.end(), table.begin());
        if (head & 1) {
            // A doctored table: the shipped bytes with some entries changed.
            for (int i = 0, n = in.U8() % 8; i < n; ++i) table[in.U8() % table.size()] = in.U8();
            // The changed table goes under a module of its own, and the record made next names
            // that module; the library's own resource stays as shipped.
            instance = PlatformRegisterModule("fuzz_tables");
            PlatformAddResource(instance, vxo::kModeTableType, vxo::kModeTableId, table.data(),
                                static_cast<uint32_t>(table.size()));
        }
        MakeRecord(instance);
        Require(KnownCode(OutputOpen(&session)));
        // Stopping at the end of the input matters because the reader then gives zeros, which
        // would only repeat the same Produce step.
        for (int step = 0; step < 64 && !in.empty(); ++step) {
            OutputItemList* list = nullptr;
            uint32_t r = OUTPUT_OK;
            bool listed = false;
            switch (in.U8() % 10) {
                case 0: case 1: case 2:
                    r = Produce(&list);
                    listed = true;
                    break;
                case 3: case 4: r = OutputComplete(&session, 0); break;
                case 5: r = OutputFlush(&session, &list); listed = true; break;
                // The page length is any 16-bit value, zero and negative included.
                case 6: r = OutputFormFeed(&session, &list, in.I16()); listed = true; break;
                case 7: r = OutputInitPart(&session, &record); lastLine = -1; break;
                case 8:
                    // The version argument is drawn apart from the record's own version, so the
                    // two may disagree.
                    if (in.U8() & 1) r = OutputInitTwo(&session, &record, static_cast<int16_t>(116 + in.U8() % 3));
                    else r = OutputInit(&session, &record);
                    lastLine = -1;
                    break;
                case 9:
                    OutputClose(&session);
                    Require(session == nullptr);
                    // The new session has had no init, so the steps that follow test calls made
                    // too early.
                    r = OutputOpen(&session);
                    break;
            }
            Require(KnownCode(r));
            // The list is read only after success; a refusal may leave it null.
            if (listed && (r & 0xFFFFu) == OUTPUT_OK) TouchPieces(list);
        }
        // The session may still have unfinished output here, and closing must release that too.
        OutputClose(&session);
        Require(session == nullptr);
        Require(PlatformLiveCount("heap") == heap);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new object per input, so no session or line counter carries over; failures trap rather
    // than return a code.
    Fuzzer fuzzer(data, size);
    fuzzer.Run();
    return 0;
}
