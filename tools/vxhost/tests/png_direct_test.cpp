// The host's own PNG decoder against libpng: the same rows for every file it
// takes, the files it leaves to libpng, and damaged files failing with a
// message that names them.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "image.h"
#include "png_chunks.h"

namespace vxhost {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What a fixture PNG is made of.
struct Spec {
    int type = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    int width = 37, height = 23;
    int filters = PNG_ALL_FILTERS;  // the filters libpng may choose from
    size_t idatBytes = 8192;        // libpng's output buffer: the size of each IDAT chunk
    bool phys = false;
    int paletteEntries = 0;  // palette pictures: fewer than the bit depth allows leaves indices past the end
    bool interlaced = false;
    double gamma = 0;  // a gAMA chunk when not 0
    bool transparent = false;  // a tRNS chunk
};

void Append(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void Flush(png_structp) {}
void Quiet(png_structp, png_const_charp) {}

// Encodes pseudo-random rows, smooth enough that every filter has work, as `spec` asks.
Bytes Encode(const Spec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Quiet);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "the fixture cannot be encoded";
        return {};
    }
    png_set_write_fn(png, &out, Append, Flush);
    png_set_benign_errors(png, 1);  // palette indices past the palette's end are written as asked
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.depth,
                 spec.type, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, spec.filters);
    png_set_compression_buffer_size(png, spec.idatBytes);
    std::vector<png_color> palette(static_cast<size_t>(std::max(1, spec.paletteEntries)));
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = {static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11), static_cast<png_byte>(i * i)};
    if (spec.type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (spec.phys) png_set_pHYs(png, info, 11811, 23622, PNG_RESOLUTION_METER);  // 300 x 600 dpi
    if (spec.gamma != 0) png_set_gAMA(png, info, spec.gamma);
    if (spec.transparent) {
        png_color_16 key{};
        png_byte alpha[1] = {0};
        png_set_tRNS(png, info, alpha, 1, &key);
    }
    png_write_info(png, info);
    const int channels = spec.type == PNG_COLOR_TYPE_RGB         ? 3
                         : spec.type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : spec.type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
    const size_t rowBytes = (static_cast<size_t>(spec.width) * static_cast<size_t>(channels * spec.depth) + 7) / 8;
    Bytes rows(rowBytes * static_cast<size_t>(spec.height));
    uint32_t seed = static_cast<uint32_t>(spec.width * 131 + spec.height);
    for (size_t i = 0; i < rows.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const size_t y = i / rowBytes, x = i % rowBytes;
        rows[i] = static_cast<uint8_t>((x * 3 + y * 5) / 4 + (seed >> 28));
    }
    std::vector<png_bytep> pointers(static_cast<size_t>(spec.height));
    for (size_t y = 0; y < pointers.size(); ++y) pointers[y] = rows.data() + y * rowBytes;
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PNG's chunks, to take apart and put together again.
struct Chunk {
    std::string type;
    Bytes data;
    bool badCrc = false;
};

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
void PutBe32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

std::vector<Chunk> Chunks(const Bytes& png) {
    std::vector<Chunk> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n = Be32(&png[at]);
        chunks.push_back({std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8),
                          Bytes(png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + n))});
        at += 12 + n;
    }
    return chunks;
}

// The zlib stream of the picture: the IDAT chunks' data joined.
Bytes PictureData(const std::vector<Chunk>& chunks) {
    Bytes z;
    for (const Chunk& c : chunks)
        if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    return z;
}

Bytes Join(const std::vector<Chunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const Chunk& c : chunks) {
        PutBe32(out, static_cast<uint32_t>(c.data.size()));
        const size_t typeAt = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        uint32_t crc = static_cast<uint32_t>(crc32(0, &out[typeAt], static_cast<uInt>(4 + c.data.size())));
        PutBe32(out, c.badCrc ? ~crc : crc);
    }
    return out;
}

Chunk Ihdr(uint32_t w, uint32_t h, int type, int depth) {
    Chunk c{"IHDR", {}};
    PutBe32(c.data, w);
    PutBe32(c.data, h);
    c.data.insert(c.data.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(type), 0, 0, 0});
    return c;
}

// A grey picture whose rows are stored unfiltered, with the filter type
// bytes given (a row per byte) and `extra` bytes more data than it needs.
Bytes Unfiltered(uint32_t w, const Bytes& filterTypes, size_t extra = 0) {
    Bytes raw;
    for (uint8_t f : filterTypes) {
        raw.push_back(f);
        for (uint32_t x = 0; x < w; ++x) raw.push_back(static_cast<uint8_t>(x * 7));
    }
    raw.insert(raw.end(), extra, 0);
    Bytes z(compressBound(static_cast<uLong>(raw.size())));
    uLongf n = static_cast<uLongf>(z.size());
    compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6);
    z.resize(n);
    return Join({Ihdr(w, static_cast<uint32_t>(filterTypes.size()), 0, 8), {"IDAT", z}, {"IEND", {}}});
}

class PngDirect : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vxhost_png_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        std::string error;
        EXPECT_TRUE(WriteFileAtomically(path, bytes, error)) << error;
        return path;
    }
    // Every row of the file as each of the host's decoders gives it (the
    // whole-picture one on `threads`) is libpng's row; `direct` says whether
    // the host's decoders take the file.
    void ExpectLibpngRows(const std::string& path, const std::string& what, bool direct, int threads = 2) {
        for (PngDecoder decoder : {PngDecoder::kWholePicture, PngDecoder::kStreaming})
            ExpectLibpngRowsFrom(path, what + (decoder == PngDecoder::kStreaming ? ", streaming" : ", whole picture"),
                                 {decoder, threads}, direct);
    }
    void ExpectLibpngRowsFrom(const std::string& path, const std::string& what, const PictureReadOptions& options,
                              bool direct) {
        std::string error;
        PictureReader ours, theirs;
        ASSERT_TRUE(ours.Open(path, error, options)) << what << ": " << error;
        ASSERT_TRUE(theirs.Open(path, error, {PngDecoder::kLibpng, 0})) << what << ": " << error;
        EXPECT_EQ(ours.DecodesDirectly(), direct) << what;
        ASSERT_EQ(ours.Width(), theirs.Width()) << what;
        ASSERT_EQ(ours.Height(), theirs.Height()) << what;
        ASSERT_EQ(ours.Channels(), theirs.Channels()) << what;
        EXPECT_EQ(ours.PixelsPerInch(), theirs.PixelsPerInch()) << what;
        Bytes a(ours.RowBytes()), b(theirs.RowBytes());
        for (int y = 0; y < ours.Height(); ++y) {
            ASSERT_TRUE(ours.NextRow(a.data(), error)) << what << " row " << y << ": " << error;
            ASSERT_TRUE(theirs.NextRow(b.data(), error)) << what << " row " << y << ": " << error;
            ASSERT_EQ(a, b) << what << " row " << y;
        }
        EXPECT_FALSE(ours.NextRow(a.data(), error)) << what;
    }
    // The file opens, or not, and a row fails; the message names the file
    // and says `reason`, the same from both of the host's decoders.
    void ExpectFailure(const std::string& path, const std::string& what, const std::string& reason) {
        std::string errors[2];
        int i = 0;
        for (PngDecoder decoder : {PngDecoder::kWholePicture, PngDecoder::kStreaming}) {
            std::string& error = errors[i++];
            PictureReader reader;
            bool failed = !reader.Open(path, error, {decoder, 2});
            Bytes row(failed ? 0 : reader.RowBytes());
            for (int y = 0; !failed && y < reader.Height(); ++y) failed = !reader.NextRow(row.data(), error);
            EXPECT_TRUE(failed) << what << " " << i;
            EXPECT_NE(error.find(path + ": not a readable PNG file"), std::string::npos) << what << ": " << error;
            EXPECT_NE(error.find(reason), std::string::npos) << what << ": " << error;
        }
        EXPECT_EQ(errors[0], errors[1]) << what;
    }
    // The streaming decoder hands out every row but the last, then fails for `reason`.
    void ExpectLastRowFails(const std::string& path, const std::string& what, const std::string& reason) {
        PictureReader streamed;
        std::string why;
        ASSERT_TRUE(streamed.Open(path, why, {PngDecoder::kStreaming, 1})) << what << ": " << why;
        Bytes line(streamed.RowBytes());
        for (int y = 0; y + 1 < streamed.Height(); ++y)
            ASSERT_TRUE(streamed.NextRow(line.data(), why)) << what << " row " << y << ": " << why;
        EXPECT_FALSE(streamed.NextRow(line.data(), why)) << what;
        EXPECT_NE(why.find(reason), std::string::npos) << what << ": " << why;
    }
    fs::path dir_;
};

TEST_F(PngDirect, EveryKindOfPictureItTakesGivesLibpngsRows) {
    struct Shape {
        int type, depth, entries;
    };
    const Shape shapes[] = {{PNG_COLOR_TYPE_GRAY, 8, 0},    {PNG_COLOR_TYPE_RGB, 8, 0},     {PNG_COLOR_TYPE_PALETTE, 8, 200},
                            {PNG_COLOR_TYPE_PALETTE, 4, 16}, {PNG_COLOR_TYPE_PALETTE, 2, 3}, {PNG_COLOR_TYPE_PALETTE, 1, 2}};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    // Odd widths, one row and one column, and rows of several wavefront segments.
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {37, 23}, {300, 17}, {1001, 12}};
    int n = 0;
    for (const Shape& shape : shapes)
        for (int filter : filters)
            for (const auto& [w, h] : sizes) {
                Spec spec;
                spec.type = shape.type;
                spec.depth = shape.depth;
                spec.paletteEntries = shape.entries;
                spec.width = w;
                spec.height = h;
                spec.filters = filter;
                spec.phys = (n % 2) == 0;
                spec.idatBytes = n % 3 == 0 ? 64 : n % 3 == 1 ? 1000 : 1 << 20;
                char name[32], what[128];
                std::snprintf(name, sizeof name, "p%d.png", n++);
                const std::string path = Write(name, Encode(spec));
                for (int threads : {1, 3}) {
                    std::snprintf(what, sizeof what, "type %d depth %d filters %d %dx%d IDAT %zu threads %d", shape.type,
                                  shape.depth, filter, w, h, spec.idatBytes, threads);
                    ExpectLibpngRows(path, what, true, threads);
                }
            }
}

// Sized to the machine, as the print path opens it: a picture of many rows
// and segments on the wavefront, with every filter mixed.
TEST_F(PngDirect, ALargePictureOnTheMachinesThreads) {
    Spec spec;
    spec.width = 1500;
    spec.height = 700;
    spec.phys = true;
    ExpectLibpngRows(Write("large.png", Encode(spec)), "1500x700 RGB", true, 0);
    // Chunks each checked in several parts, their data joined from those parts.
    spec.idatBytes = 300000;
    const Bytes bigChunks = Encode(spec);
    ASSERT_GT(Chunks(bigChunks).size(), 3u);
    ExpectLibpngRows(Write("chunks.png", bigChunks), "1500x700 RGB, IDAT of 300000", true, 0);
    spec.type = PNG_COLOR_TYPE_GRAY;
    spec.filters = PNG_FILTER_AVG;
    ExpectLibpngRows(Write("grey.png", Encode(spec)), "1500x700 grey", true, 4);
}

// What libpng would transform, and what the host's decoder does not read,
// stays with libpng, with libpng's pixels.
TEST_F(PngDirect, PicturesToTransformAreLeftToLibpng) {
    struct Case {
        const char* what;
        Spec spec;
    };
    Spec interlaced, linear, srgbGamma, transparent, sixteen, alpha;
    interlaced.interlaced = true;
    linear.gamma = 1.0;
    srgbGamma.gamma = 1 / 2.2;
    transparent.transparent = true;
    sixteen.depth = 16;
    alpha.type = PNG_COLOR_TYPE_RGB_ALPHA;
    const Case cases[] = {{"interlaced", interlaced}, {"linear gamma", linear}, {"transparency", transparent},
                          {"16-bit", sixteen},        {"alpha", alpha}};
    for (const Case& c : cases) ExpectLibpngRows(Write(std::string(c.what) + ".png", Encode(c.spec)), c.what, false);
    ExpectLibpngRows(Write("srgb_gamma.png", Encode(srgbGamma)), "gamma of sRGB", true);

    // An unknown chunk, and a damaged ancillary chunk, before the picture data.
    std::vector<Chunk> chunks = Chunks(Encode(Spec{}));
    chunks.insert(chunks.begin() + 1, Chunk{"prVt", {1, 2, 3}});
    ExpectLibpngRows(Write("unknown.png", Join(chunks)), "unknown chunk", false);
    chunks[1] = {"pHYs", {0, 0, 0x2e, 0x23, 0, 0, 0x2e, 0x23, 1}, true};
    ExpectLibpngRows(Write("badphys.png", Join(chunks)), "damaged pHYs", false);
}

TEST_F(PngDirect, DamagedFilesFailNamingTheFile) {
    const Bytes good = Encode(Spec{});
    const std::vector<Chunk> chunks = Chunks(good);
    ASSERT_EQ(chunks.size(), 3u);  // IHDR, IDAT, IEND
    auto edited = [&](auto edit) {
        std::vector<Chunk> c = chunks;
        edit(c);
        return Join(c);
    };
    auto firstIdat = [](std::vector<Chunk>& c) {
        return std::find_if(c.begin(), c.end(), [](const Chunk& k) { return k.type == "IDAT"; });
    };
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"IDAT with a bad CRC", edited([&](auto& c) { firstIdat(c)->badCrc = true; }), "CRC error"},
        {"IDAT cut short", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), "ends early"},
        {"no IEND", edited([](auto& c) { c.pop_back(); }), "IEND"},
        {"IEND with a bad CRC", edited([](auto& c) { c.back().badCrc = true; }), "IEND"},
        {"picture data short of the picture",
         edited([&](auto& c) {
             std::vector<Chunk>& v = c;
             v.erase(firstIdat(v) + 1, v.end() - 1);
             Chunk& idat = *firstIdat(v);
             idat.data.resize(idat.data.size() / 2);
         }),
         "ends early"},
        {"a row past the picture", Unfiltered(20, {0, 0, 0}, 21), "more than the image"},
        {"a row past the picture and a wrong checksum",
         [] {
             std::vector<Chunk> c = Chunks(Unfiltered(20, {0, 0, 0}, 21));
             c[1].data.back() ^= 1;
             return Join(c);
         }(),
         "more than the image"},
        {"a bad filter type", Unfiltered(20, {0, 1, 7, 2}), "bad adaptive filter value"},
        {"damaged compressed data", edited([&](auto& c) { firstIdat(c)->data[2] ^= 0xFF; }), "not a readable PNG file"},
        {"a wrong checksum of the picture data", edited([&](auto& c) { firstIdat(c)->data.back() ^= 1; }),
         "fails its checksum"},
        {"a damaged header of the picture data", edited([&](auto& c) { firstIdat(c)->data[0] = 0x79; }), "header"},
        {"a damaged critical chunk after the picture data",
         edited([](auto& c) { c.insert(c.end() - 1, Chunk{"ZZZZ", {1, 2}, true}); }), "after the picture data"},
    };
    for (const Case& c : cases) ExpectFailure(Write("bad.png", c.bytes), c.what, c.reason);

    // A damaged chunk well into the picture data, split in small chunks.
    Spec small;
    small.width = 300;
    small.height = 40;
    small.idatBytes = 64;
    std::vector<Chunk> many = Chunks(Encode(small));
    ASSERT_GT(many.size(), 20u);
    many[many.size() - 5].badCrc = true;
    ExpectFailure(Write("late.png", Join(many)), "a late IDAT with a bad CRC", "CRC error");
    // The streaming decoder hands out the rows before the damage, and the
    // last row only once the picture data's end is checked.
    many[many.size() - 5].badCrc = false;
    many[many.size() - 2].data.back() ^= 1;  // the Adler-32
    ExpectLastRowFails(Write("adler.png", Join(many)), "a wrong Adler-32 in small chunks", "fails its checksum");

    // A bad filter type fails at its row, the first or a later one of the
    // rows unfiltered together: the rows above it are read.
    for (size_t bad = 0; bad < 4; ++bad)
        for (PngDecoder decoder : {PngDecoder::kWholePicture, PngDecoder::kStreaming}) {
            Bytes filters = {3, 4, 1, 3, 0};
            filters[bad] = 9;
            PictureReader reader;
            std::string error;
            ASSERT_TRUE(reader.Open(Write("filter.png", Unfiltered(20, filters)), error, {decoder, 2})) << error;
            EXPECT_TRUE(reader.DecodesDirectly());
            Bytes row(reader.RowBytes());
            for (size_t y = 0; y < bad; ++y) EXPECT_TRUE(reader.NextRow(row.data(), error)) << "row " << y << ": " << error;
            EXPECT_FALSE(reader.NextRow(row.data(), error)) << "row " << bad;
            EXPECT_NE(error.find("bad adaptive filter value"), std::string::npos) << error;
            EXPECT_FALSE(reader.NextRow(row.data(), error)) << "a failed picture stays failed";
        }
}

// Damage found well into a picture of many batches of rows, while the
// streaming decoder's inflating thread runs ahead of the reader: every row
// whose data comes before the damaged chunk is handed out, as libpng gives
// it, then the next row fails, and every row after it.
TEST_F(PngDirect, LateDamageFailsAfterTheRowsBeforeIt) {
    Spec spec;
    spec.width = 1500;
    spec.height = 400;
    spec.idatBytes = 20000;
    const Bytes good = Encode(spec);
    std::vector<Chunk> chunks = Chunks(good);
    ASSERT_GT(chunks.size(), 20u);
    const size_t bad = chunks.size() * 3 / 4;
    chunks[bad].badCrc = true;
    // The rows whole in the picture data before the damaged chunk.
    Bytes before;
    for (size_t i = 1; i < bad; ++i) before.insert(before.end(), chunks[i].data.begin(), chunks[i].data.end());
    Bytes inflated(static_cast<size_t>(spec.width) * 3 * 400 + 400);
    z_stream z{};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    z.next_in = before.data();
    z.avail_in = static_cast<uInt>(before.size());
    z.next_out = inflated.data();
    z.avail_out = static_cast<uInt>(inflated.size());
    inflate(&z, Z_SYNC_FLUSH);
    const int wholeRows = static_cast<int>(z.total_out / (static_cast<size_t>(spec.width) * 3 + 1));
    inflateEnd(&z);
    ASSERT_GT(wholeRows, 12 * 22);  // past the batches the inflater may run ahead

    Image expected;
    std::string error;
    ASSERT_TRUE(ReadPng(Write("good.png", good), expected, error)) << error;
    PictureReader reader;
    ASSERT_TRUE(reader.Open(Write("late.png", Join(chunks)), error, {PngDecoder::kStreaming, 1})) << error;
    Bytes row(reader.RowBytes());
    int y = 0;
    for (; y < reader.Height() && reader.NextRow(row.data(), error); ++y)
        ASSERT_TRUE(std::equal(row.begin(), row.end(), expected.Row(y))) << "row " << y;
    EXPECT_EQ(y, wholeRows) << "the rows before the damage are handed out";
    EXPECT_NE(error.find("CRC error"), std::string::npos) << error;
    EXPECT_FALSE(reader.NextRow(row.data(), error)) << "a failed picture stays failed";
}

// Picture data in IDAT chunks of mixed sizes, empty ones among them, which
// the streaming decoder reads a window at a time (chunks across its edges,
// and one larger than it reads at first): the rows are libpng's, and a
// damaged chunk anywhere fails after the rows whose data comes before it.
TEST_F(PngDirect, PictureDataInChunksOfMixedSizes) {
    Spec spec;
    spec.width = 1500;
    spec.height = 400;
    const std::vector<Chunk> chunks = Chunks(Encode(spec));
    Bytes z = PictureData(chunks);
    const size_t stride = static_cast<size_t>(spec.width) * 3 + 1;
    // The rows whole in the first `n` bytes of the picture data.
    auto rowsIn = [&](size_t n) {
        Bytes inflated(stride * static_cast<size_t>(spec.height) + 1);
        z_stream s{};
        EXPECT_EQ(inflateInit(&s), Z_OK);
        s.next_in = z.data();
        s.avail_in = static_cast<uInt>(n);
        s.next_out = inflated.data();
        s.avail_out = static_cast<uInt>(inflated.size());
        inflate(&s, Z_SYNC_FLUSH);
        const int rows = static_cast<int>(s.total_out / stride);
        inflateEnd(&s);
        return rows;
    };
    Image expected;
    std::string error;
    ASSERT_TRUE(ReadPng(Write("good.png", Encode(spec)), expected, error)) << error;
    struct Split {
        const char* what;
        std::vector<size_t> sizes;  // in turn, over and over
    };
    const Split splits[] = {{"mixed, up to 70000", {5000, 0, 1, 70000, 7, 0, 0, 33333, 2}},
                            {"one larger than the window read at first", {300000, 4096, 0, 150000}}};
    for (const Split& split : splits) {
        std::vector<Chunk> out = {chunks.front()};
        for (size_t at = 0, i = 0; at < z.size(); ++i) {
            const size_t n = std::min(split.sizes[i % split.sizes.size()], z.size() - at);
            out.push_back({"IDAT", Bytes(z.begin() + static_cast<long>(at), z.begin() + static_cast<long>(at + n))});
            at += n;
        }
        out.push_back(chunks.back());
        ASSERT_GT(out.size(), 8u) << split.what;
        ExpectLibpngRows(Write("split.png", Join(out)), split.what, true, 1);
        for (size_t bad : {size_t{1}, out.size() / 3, out.size() / 2 + 1, out.size() - 2}) {
            const std::string what = std::string(split.what) + ", chunk " + std::to_string(bad) + " damaged";
            size_t before = 0;
            for (size_t i = 1; i < bad; ++i) before += out[i].data.size();
            std::vector<Chunk> damaged = out;
            damaged[bad].badCrc = true;
            PictureReader reader;
            ASSERT_TRUE(reader.Open(Write("bad.png", Join(damaged)), error, {PngDecoder::kStreaming, 1})) << what;
            Bytes row(reader.RowBytes());
            int y = 0;
            for (; y < reader.Height() && reader.NextRow(row.data(), error); ++y)
                ASSERT_TRUE(std::equal(row.begin(), row.end(), expected.Row(y))) << what << " row " << y;
            EXPECT_EQ(y, std::min(rowsIn(before), spec.height - 1)) << what;
            EXPECT_NE(error.find("CRC error"), std::string::npos) << what << ": " << error;
        }
    }
}

// The picture data's Adler-32 split over IDAT chunks at every place, down to
// chunks of a byte: read whole, it is checked; a wrong byte of it fails the
// last row, after every row before it; cut short, the picture ends early.
TEST_F(PngDirect, TheChecksumSplitOverChunksIsReadWhole) {
    Spec spec;
    spec.width = 300;
    spec.height = 40;
    const std::vector<Chunk> chunks = Chunks(Encode(spec));
    Bytes z = PictureData(chunks);
    // The stream in chunks of 997 bytes up to `tail` bytes from its end,
    // those in chunks of `piece` bytes.
    auto png = [&](const Bytes& stream, size_t tail, size_t piece) {
        std::vector<Chunk> out = {chunks.front()};
        const size_t split = stream.size() - tail;
        for (size_t at = 0; at < stream.size();) {
            const size_t n = at < split ? std::min<size_t>(997, split - at) : std::min(piece, stream.size() - at);
            out.push_back({"IDAT", Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n))});
            at += n;
        }
        out.push_back(chunks.back());
        return Join(out);
    };
    for (size_t tail = 1; tail <= 12; ++tail)
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, tail}) {
            const std::string what = "the last " + std::to_string(tail) + " bytes in pieces of " + std::to_string(piece);
            ExpectLibpngRows(Write("split.png", png(z, tail, piece)), what, true, 1);
            for (size_t wrong = 1; wrong <= 4; ++wrong) {
                Bytes bad = z;
                bad[bad.size() - wrong] ^= 0x10;
                const std::string path = Write("wrong.png", png(bad, tail, piece));
                const std::string wrongWhat = what + ", checksum byte " + std::to_string(wrong) + " wrong";
                ExpectFailure(path, wrongWhat, "fails its checksum");
                ExpectLastRowFails(path, wrongWhat, "fails its checksum");
            }
            for (size_t cut = 1; cut <= 4 && cut < tail; ++cut) {
                const std::string path = Write("cut.png", png(Bytes(z.begin(), z.end() - static_cast<long>(cut)), tail - cut, piece));
                const std::string cutWhat = what + ", cut by " + std::to_string(cut);
                ExpectFailure(path, cutWhat, "ends early");
                ExpectLastRowFails(path, cutWhat, "ends early");
            }
        }
}

// Sized to the machine, few threads choose the streaming decoder and more
// the whole-picture one; a file the streaming decoder does not take (an
// IDAT chunk larger than it reads at once) goes to the whole-picture one.
TEST_F(PngDirect, TheDecoderSuitsTheThreadsAndTheFile) {
    // A grey picture stored uncompressed in one IDAT chunk of 4.4 MB.
    const uint32_t w = 2200, h = 2000;
    Bytes raw;
    uint32_t seed = 7;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(static_cast<uint8_t>(y % 5));
        for (uint32_t x = 0; x < w; ++x) raw.push_back(static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24));
    }
    Bytes z(compressBound(static_cast<uLong>(raw.size())));
    uLongf n = static_cast<uLongf>(z.size());
    ASSERT_EQ(compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 0), Z_OK);
    z.resize(n);
    const std::string big = Write("big.png", Join({Ihdr(w, h, 0, 8), {"IDAT", z}, {"IEND", {}}}));
    ExpectLibpngRowsFrom(big, "one large IDAT, streaming", {PngDecoder::kStreaming, 1}, false);
    ExpectLibpngRowsFrom(big, "one large IDAT, fastest on one thread", {PngDecoder::kFastest, 1}, true);

    Spec spec;
    spec.width = 600;
    spec.height = 300;
    const std::string path = Write("p.png", Encode(spec));
    for (int threads : {1, 2, 3, 4, 8}) {
        PictureReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(path, error, {PngDecoder::kFastest, threads})) << error;
        EXPECT_TRUE(reader.DecodesDirectly()) << threads;
        ExpectLibpngRowsFrom(path, "fastest on " + std::to_string(threads) + " threads", {PngDecoder::kFastest, threads},
                             true);
    }
}

// A reader dropped with its picture half read, or not read at all, stops its threads.
TEST_F(PngDirect, AReaderLeftHalfReadStopsCleanly) {
    Spec spec;
    spec.width = 800;
    spec.height = 300;
    const std::string path = Write("p.png", Encode(spec));
    auto openFiles = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
    const auto before = openFiles();
    for (PngDecoder decoder : {PngDecoder::kWholePicture, PngDecoder::kStreaming})
        for (int rows : {0, 1, 150, 300}) {
            PictureReader reader;
            std::string error;
            ASSERT_TRUE(reader.Open(path, error, {decoder, 4})) << error;
            Bytes row(reader.RowBytes());
            for (int y = 0; y < rows; ++y) ASSERT_TRUE(reader.NextRow(row.data(), error)) << error;
            ASSERT_TRUE(reader.Open(path, error, {decoder, 4})) << error;  // opened again: the first decoding ends
        }
    EXPECT_EQ(openFiles(), before) << "every picture's file is closed";
}

// A chunk's checksum continued over any split of its bytes is zlib's.
TEST(PngCrc, IsZlibsCrcOverAnySplit) {
    Bytes data(70000);
    uint32_t seed = 7;
    for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    for (size_t length : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{63}, size_t{64}, size_t{255}, size_t{4096},
                          data.size()}) {
        const uint32_t zlib = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(length)));
        EXPECT_EQ(PngCrc(0, data.data(), length), zlib) << length;
        for (size_t split : {size_t{0}, length / 3, length})
            EXPECT_EQ(PngCrc(PngCrc(0, data.data(), split), data.data() + split, length - split), zlib)
                << length << " split at " << split;
    }
}

}  // namespace
}  // namespace vxhost
