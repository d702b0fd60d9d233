// Writes the committed seed corpora from the project's own fixtures: images
// made by the image builder and the production image, table files made by
// the table writer, and streams made by the output library. Built with the
// fuzz targets; run once as `fuzz_make_seeds <fuzz/corpus directory>` (it
// replaces the seeds it makes). It borrows libFuzzer's main: the work is done
// in LLVMFuzzerInitialize, which exits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

#include "image.h"
#include "image_blob.h"
#include "image_builder.h"
#include "outmod.h"
#include "platform_control.h"
#include "production_image.h"
#include "table_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Base directory for the seeds, set once in LLVMFuzzerInitialize before a seed function runs; Seed
// appends the target's name to it.
fs::path g_root;

// Writes one seed to <root>/<target>/<name>, making the directories on first use. A file of the
// same name is overwritten, but other files stay, so a renamed seed leaves its old file behind.
void Seed(const char* target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void Append(Bytes& out, const std::string& more) { out.insert(out.end(), more.begin(), more.end()); }

// Context tails for the evaluator: flags, parameters, strings.
Bytes EvalContext(uint8_t flags, std::initializer_list<int8_t> params, std::initializer_list<const char*> strings) {
    // The counts are single bytes which the evaluator's target reduces on reading: parameters
    // modulo 100, strings modulo 10. Stay below those limits, or the rest of the tail is read out
    // of step.
    Bytes out{flags, static_cast<uint8_t>(params.size())};
    // The target reads a byte with the top bit clear as its value minus 4, so 11 is stored as 15
    // and comes back as 11. This holds for -4 to 123; the mask keeps the top bit clear, because a
    // set bit makes the target read four more bytes.
    for (int8_t p : params) out.push_back(static_cast<uint8_t>((p + 4) & 0x7F));
    out.push_back(static_cast<uint8_t>(strings.size()));
    for (const char* s : strings) {
        // The target takes this length modulo 16, so a string may have at most 15 characters.
        out.push_back(static_cast<uint8_t>(std::strlen(s)));
        Append(out, std::string(s));
    }
    // Each group of four bytes is a 16-bit node index and a 16-bit key for the nodes evaluated
    // directly. The target makes at most four such evaluations: indices 0, 37, 74 and 111, taken
    // modulo the node count, with keys 0 to 3.
    for (int i = 0; i < 8; ++i) Append(out, Bytes{static_cast<uint8_t>(i * 37), 0, static_cast<uint8_t>(i), 0});
    return out;
}

void RuleEvalSeeds() {
    using namespace prtdep::build;
    Catalogue small;
    small.key(2, wtext("1.50"));
    small.key(3, sw(0, {on(1, i8({1, 2})), on({2, 3}, i16({-5, 700})), between(4, 9, i32({65536})),
                        otherwise(u8({200}))}));
    small.key(4, strSw(0, {str("CL", bytes("clean")), otherwise(u16({60000}))}));
    small.key(5, masked(1, 0xFF00, {on(0x100, i8({4})), otherwise(i8({5}))}));
    small.key(6, seq({sw(2, {on(7, i8({7}))}), caseList(1, {group(1, {i8({1})}), i8({9})})}));
    // These are the two value names that the target's Printer() stores, under the numbers 51 and
    // 154. Changing a name here without changing it there separates the seed from the printer
    // data.
    small.key(8, sw(0, {on(51, wtext("KvsUI_InkDry")), on(154, wtext("KvsUI_SilentModeTime"))}));
    // The target stores 3 for KvsUI_InkDry, which is the value this case lists.
    small.key(10, printerData(51, {on(3, i8({1})), otherwise(i8({2}))}));
    // The target sets the user country to "49", so this case matches its platform setup.
    small.key(11, locale({on(49, i8({1})), otherwise(i8({2}))}));
    small.key(12, computed(Kind::SilentModeCommand));
    small.key(13, computed(Kind::SetTimeCommand));
    small.key(14, computed(Kind::PageFormatCommand));
    small.key(15, computed(Kind::PaperPrintableArea));
    small.key(16, forKey(17, i8({1})));
    const BuiltImage built = Build(small);
    // Stops before anything is written from a catalogue that the builder rejected.
    if (!built.errors.empty()) std::abort();
    Bytes blob = vxfuzz::MakeBlob(built.view());
    Append(blob, EvalContext(1, {1, 0, 7, 0, 0, 0, 0, 0}, {"CL"}));
    Seed("fuzz_rule_eval", "builder_small", blob);
    blob = vxfuzz::MakeBlob(built.view());
    // Flag bit 0 is clear, so the target passes a null printer handle with the same image.
    Append(blob, EvalContext(0, {3, 1, 0}, {}));
    Seed("fuzz_rule_eval", "builder_small_noprinter", blob);
    blob = vxfuzz::MakeBlob(prtdep::kDatabaseImage);
    Append(blob, EvalContext(1, {1, 0, 1, 0, 1, 11, 0, 1, 2, 0, 0, 0, 3}, {"", "CL", "Ready"}));
    Seed("fuzz_rule_eval", "production", blob);
}

void DbEntrySeeds() {
    // Platform head (clock, country, printer data), context, then requests.
    auto make = [](uint8_t flags, uint8_t params, uint8_t paramValue, std::initializer_list<uint8_t> requests) {
        Bytes out{11, 17, 14, 30, 1, 2, 0, 3, 0x80, 0, 0, 0, 0, 1, 4};
        out.push_back(flags);
        out.push_back(params);
        // The values repeat in threes: a start of 9 gives 9, 10, 11, 9 and so on. The mask keeps
        // the top bit clear.
        for (uint8_t i = 0; i < params; ++i) out.push_back(static_cast<uint8_t>((paramValue + i % 3) & 0x7F));
        out.push_back(2);
        Append(out, Bytes{2, 'C', 'L', 0});
        // Each request takes five bytes, with its number in the second and zeros in the others.
        for (uint8_t r : requests) Append(out, Bytes{0, r, 0, 0, 0});
        return out;
    };
    Seed("fuzz_db_entry", "root_with_printer", make(0x0F, 1, 9, {0, 1, 2, 3, 4, 5, 6, 7}));
    Seed("fuzz_db_entry", "drv_lists", make(0x03, 95, 9, {40, 45, 50, 55, 60, 65, 70, 75}));
    Seed("fuzz_db_entry", "lm_strings", make(0x07, 13, 8, {100, 105, 110, 115, 120, 125, 130, 135}));
    Seed("fuzz_db_entry", "sm_handle", make(0x3B, 16, 9, {160, 165, 170, 175, 180, 185, 150, 140}));
    Seed("fuzz_db_entry", "no_params", make(0x00, 0, 0, {10, 20, 30, 40, 50, 60, 70, 80}));
}

Bytes SmallTable(bool tagged, uint32_t dbKind) {
    using namespace tblwrite;
    TableSpec spec;
    spec.ident = "PQT1160 V1.00";
    const int32_t ids[] = {1207, 1203, 1200};
    spec.chunks.push_back({kDbSlot, 1000, DbChunk(dbKind, ids), {}, {}});
    for (int32_t id : ids) {
        std::vector<Curve> curves;
        for (int p = 0; p < 4; ++p) curves.push_back(SampleCurve(id, p));
        // Id 1200 stays plain even in a tagged table, so a tagged table holds both chunk forms:
        // tagged for 1207 and 1203, plain for 1200.
        spec.chunks.push_back({kHtSlot, static_cast<uint16_t>(id), tagged && id != 1200 ? TaggedHtChunk(curves)
                                                                                      : PlainHtChunk(curves),
                               {}, {}});
    }
    return BuildTable(spec);
}

void CalibrationSeeds() {
    const Bytes plain = SmallTable(false, 0), tagged = SmallTable(true, 2);
    for (const auto& [name, table, options] :
         {std::tuple{"plain_kind0", plain, uint8_t{0}}, std::tuple{"tagged_kind2", tagged, uint8_t{0}},
          std::tuple{"tagged_big_endian", SmallTable(true, 1), uint8_t{1}}}) {
        // Not all four adjustments are multiples of 3, so the table target does not count the run
        // as neutral: it checks that the file keeps its size, not its bytes.
        Bytes seed{options, 1, 2, 0, 1};  // options, adjustments +3 -3 0 -3 (by value % 3)
        Append(seed, table);
        Seed("fuzz_table_file", name, seed);
    }
    // Head: listNumber 7, planeConfig 1, keys, adjustments, extras; then the list and the table.
    auto job = [](const std::string& list, const Bytes& table, uint8_t extras) {
        Bytes seed{1, 1, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 6, 3, 3, 0, extras, 0};
        // The list length is 16 bits, low byte first, so a list must stay below 65536 bytes. The
        // long list has 33703 bytes, stored as A7 83.
        seed.push_back(static_cast<uint8_t>(list.size()));
        seed.push_back(static_cast<uint8_t>(list.size() >> 8));
        Append(seed, list);
        Append(seed, table);
        return seed;
    };
    Seed("fuzz_cal_flow", "no_list", job("", plain, 0));
    // 4294967295 is the unsigned value of the four 0xFF bytes in the head, so this line carries
    // the key's own values.
    Seed("fuzz_cal_flow", "found", job("7,0,1,4294967295,pqt_1161.tbl\r\n", plain, 1));
    // Neither line has the key's second value, 0. They also vary the spelling: a dash for a
    // number, spaces around a field, capitals and a bare line feed.
    Seed("fuzz_cal_flow", "new_entry", job("7,5,1,-,pqt_1161.tbl\r\n7, 6 ,1,2,PQT_1162.TBL\n", tagged, 3));
    Seed("fuzz_cal_flow", "stale_copy", job("7,0,1,4294967295,pqt_1162.tbl\r\n", plain, 0x42));
    Seed("fuzz_cal_flow", "names_the_list", job("7,0,1,4294967295,ABCDE007.ini\r\n", plain, 1));
    // More than 32767 bytes before the 128th line, which lists the key.
    std::string longList;
    // A line has 263 characters plus the digits of i, so the 127 lines come to 33672 bytes and the
    // matching line starts beyond 32767.
    for (int i = 0; i < 127; ++i) longList += "7," + std::to_string(i) + ",1,2," + std::string(250, 'q') + ".tbl\r\n";
    longList += "7,0,1,4294967295,pqt_1161.tbl\r\n";
    Seed("fuzz_cal_flow", "long_list", job(longList, plain, 1));
    // Holds a line with too few fields, an empty line, a space where a comma belongs and a lone
    // carriage return at the end.
    Seed("fuzz_cal_flow", "invalid_list", job("7,0,1,2\r\n\r\n1 2,3,4,5,x.tbl\r", tagged, 0));
}

// Runs one page through a session and answers the stream.
Bytes Stream(uint16_t quality, int16_t continuous, int lines, int step) {
    OutputContext* s = nullptr;
    OutputOpen(&s);
    OutputInitRecord record;
    std::memset(&record, 0, sizeof record);
    record.interfaceVersion = 116;
    record.qualityCode = quality;
    record.modeFlagA = 1;
    record.resolution = 600;
    record.continuousMode = continuous;
    record.moduleInstance = PlatformModuleInstance("outmod");
    Bytes stream;
    // Copies the bytes of each item before OutputComplete reports the list as done. Keep that
    // order, since the items are only pointers to the data.
    auto take = [&](OutputItemList* list) {
        for (uint16_t i = 0; i < list->count; ++i)
            stream.insert(stream.end(), list->first[i].data, list->first[i].data + list->first[i].length);
        OutputComplete(&s, 0);
    };
    if (OutputInit(&s, &record) != OUTPUT_OK || OutputInitPart(&s, &record) != OUTPUT_OK) std::abort();
    // Declared outside the loop because the descriptors point into these buffers, which must stay
    // alive until the line's output has been taken.
    std::vector<uint8_t> planes[4];
    // A step above 1 leaves gaps in the line numbers: 90 lines with step 7 produce 13 lines, 0 to
    // 84.
    for (int line = 0; line < lines; line += step) {
        RasterLineDescriptor d{};
        d.line = line;
        for (int p = 0; p < 4; ++p) {
            planes[p].assign(32, static_cast<uint8_t>((line * 7 + p * 13) & 0xFF));
            d.planes[p].data = (line + p) % 3 == 0 ? nullptr : planes[p].data();
            d.planes[p].width = 64;
        }
        OutputItemList* list = nullptr;
        if (OutputProduce(&s, &d, &list) != OUTPUT_OK) std::abort();
        take(list);
    }
    OutputItemList* list = nullptr;
    // Only continuous mode 1 gets a form feed, 8 lines past the page length (32 for 24 lines). Its
    // output is taken before the flush reuses the list pointer.
    if (continuous == 1) {
        if (OutputFormFeed(&s, &list, lines + 8) != OUTPUT_OK) std::abort();
        take(list);
    }
    if (OutputFlush(&s, &list) != OUTPUT_OK) std::abort();
    take(list);
    OutputClose(&s);
    return stream;
}

void OutputSeeds() {
    // Head (shipped table), record picks, then Produce + Complete pairs and a flush.
    auto session = [](uint8_t quality, uint8_t continuous, int lines) {
        Bytes seed{0, 0, quality, 0, 1, 0, 0, continuous};
        Append(seed, Bytes{8, 0, 7});  // OutputInit, OutputInitPart
        for (int i = 0; i < lines; ++i) {
            // One 16-byte step; the second byte is 4 on steps 0, 3, 6 and so on, and 0 on the
            // others.
            Append(seed, Bytes{0, static_cast<uint8_t>(i % 3 ? 0 : 4), 0x03, 16, 1, 2, 3, 0x01, 8, 0xF0, 0x00, 0x02,
                               16, 0x55, 0xAA, 3});
        }
        Append(seed, Bytes{static_cast<uint8_t>(continuous == 1 ? 6 : 5), 40, 0, 3});
        return seed;
    };
    Seed("fuzz_outmod_session", "normal_q15", session(0, 2, 12));
    Seed("fuzz_outmod_session", "normal_q0", session(3, 0, 20));
    Seed("fuzz_outmod_session", "continuous", session(1, 1, 16));
    Seed("fuzz_outmod_session", "mono_q5", session(2, 2, 6));

    // Decoder seeds: the option byte, then a stream the library made.
    for (const auto& [name, pick, stream] :
         {std::tuple{"normal_16", uint8_t{0}, Stream(15, 2, 40, 1)}, std::tuple{"sparse_16", uint8_t{0}, Stream(0, 0, 90, 7)},
          std::tuple{"continuous", uint8_t{0x14}, Stream(10, 1, 24, 1)}}) {
        Bytes seed{pick};
        Append(seed, stream);
        Seed("fuzz_stream_decoder", name, seed);
    }
}

}  // namespace

// PNG files for the picture reader: grey and RGB, one IDAT chunk and several,
// and one with a pHYs chunk; each after the mode byte that has the fuzzer
// make the chunks' CRCs right.
void PngSeeds() {
    const int sizes[][3] = {{5, 3, 1}, {17, 9, 3}, {300, 4, 3}};
    for (const auto& [w, h, channels] : sizes) {
        vxhost::Image image(w, h, channels);
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 3));
        Bytes png;
        std::string error;
        if (!vxhost::EncodePng(image, png, error)) std::abort();
        // The mode byte moves the whole PNG by one, which later offsets into the vector must allow
        // for.
        png.insert(png.begin(), 1);
        Seed("fuzz_png_reader", "png_" + std::to_string(w) + "x" + std::to_string(h), png);
        if (w == 17) {
            // A pHYs chunk of 300 dpi after the header (8 + 25 bytes).
            const Bytes phys = {0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x2e, 0x23, 0, 0, 0x2e, 0x23, 1, 0x78, 0xa5, 0x3f, 0x76};
            // Skips the mode byte, the 8-byte signature and the 25-byte IHDR chunk, which must
            // come first. The density 0x2e23 is 11811 pixels per metre, or 300 dpi.
            png.insert(png.begin() + 1 + 33, phys.begin(), phys.end());
            Seed("fuzz_png_reader", "png_phys", png);
        }
    }
    // A palette picture of 16 colours, which libpng stores 4 bits a pixel.
    png_image palette;
    std::memset(&palette, 0, sizeof palette);
    palette.version = PNG_IMAGE_VERSION;
    palette.width = 23;
    palette.height = 7;
    palette.format = PNG_FORMAT_RGB_COLORMAP;
    palette.colormap_entries = 16;
    Bytes map(16 * 3), index(23 * 7);
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i * 5);
    // 7 and 16 share no factor, so the indices run through all 16 colours and stay inside the map.
    for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<uint8_t>((i * 7) % 16);
    // Holds the buffer's capacity going in and the PNG's real size coming out, hence the resize
    // after the call.
    png_alloc_size_t bytes = 1 << 16;
    Bytes png(bytes);
    if (png_image_write_to_memory(&palette, png.data(), &bytes, 0, index.data(), 0, map.data()) == 0) std::abort();
    png.resize(bytes);
    png.insert(png.begin(), 1);
    Seed("fuzz_png_reader", "png_palette", png);
}

// libFuzzer calls this before it runs an input. Both paths end in exit, so the directory argument
// is never used as a corpus to fuzz. g_root must be set before the seed functions, which can run
// in any order.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (*argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", (*argv)[0]);
        std::exit(2);
    }
    g_root = (*argv)[1];
    RuleEvalSeeds();
    DbEntrySeeds();
    CalibrationSeeds();
    OutputSeeds();
    PngSeeds();
    std::exit(0);
}

// Needed only to link with libFuzzer's main; LLVMFuzzerInitialize exits before it could be called.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
