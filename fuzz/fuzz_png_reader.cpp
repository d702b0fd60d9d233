// The host's own PNG decoder and libpng on the same bytes: whatever the host
// decoder takes, libpng opens too; where both give a row it is the same row;
// the host decoder fails where libpng gives the picture only for damage it
// checks for and libpng need not read (a file cut short, the chunks after the
// picture data, the compressed data's end). No crash, leak or hang either way.
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "image.h"

namespace {

using vxfuzz::RequireAt;
std::string g_path;

void RemoveFile() {
    if (!g_path.empty()) ::unlink(g_path.c_str());
}

bool WriteInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        g_path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_png_reader_" +
                 std::to_string(::getpid()) + ".png";
        std::atexit(RemoveFile);
    }
    std::FILE* f = std::fopen(g_path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Damage the host decoder checks for and libpng, which reads no further than
// the rows need, may not: a file cut short even after the rows' data, the
// chunks after the picture data, the compressed data's end and checksum.
bool StricterThanLibpng(const std::string& error) {
    return Contains(error, "the file ends") || Contains(error, "IEND") || Contains(error, "after the picture data") ||
           Contains(error, "more than the image") || Contains(error, "compressed data is damaged") ||
           Contains(error, "compressed data ends early") || Contains(error, "fails its checksum");
}

}  // namespace

// The input is a mode byte and a PNG file. With the mode's low bit set, every
// chunk's CRC that fits the file is made right first, so that mutations reach
// past the checksums into the chunks and the picture data.
void FixCrcs(std::vector<uint8_t>& png) {
    for (size_t at = 8; png.size() >= 12 && at <= png.size() - 12;) {
        const uint32_t n = static_cast<uint32_t>(png[at]) << 24 | static_cast<uint32_t>(png[at + 1]) << 16 |
                           static_cast<uint32_t>(png[at + 2]) << 8 | png[at + 3];
        if (n > png.size() - 12 - at) return;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[at + 4], n + 4));
        for (int i = 0; i < 4; ++i) png[at + 8 + n + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + size_t{n};
    }
}

namespace {

void Compare(vxhost::PngDecoder decoder) {
    using namespace vxhost;
    PictureReader ours, theirs;
    std::string ourError, theirError;
    const bool ourOpen = ours.Open(g_path, ourError, {decoder, 2});
    const bool theirOpen = theirs.Open(g_path, theirError, {PngDecoder::kLibpng, 0});
    if (!ourOpen || !ours.DecodesDirectly()) return;  // libpng's own answer
    Require(theirOpen);
    Require(ours.Width() == theirs.Width() && ours.Height() == theirs.Height() &&
                    ours.Channels() == theirs.Channels() && ours.PixelsPerInch() == theirs.PixelsPerInch());
    std::vector<uint8_t> a(ours.RowBytes()), b(theirs.RowBytes());
    for (int y = 0; y < ours.Height(); ++y) {
        const bool ourRow = ours.NextRow(a.data(), ourError);
        const bool theirRow = theirs.NextRow(b.data(), theirError);
        if (!ourRow) {
            // The host decoders fail a damaged picture at its first row (the
            // whole-picture one) or at the damage (the streaming one), with
            // libpng's rows before; libpng fails too, at or after the damage.
            Require(Contains(ourError, g_path.c_str()));
            bool theyFail = !theirRow;
            for (int later = y + 1; later < theirs.Height() && !theyFail; ++later) theyFail = !theirs.NextRow(b.data(), theirError);
            Require(theyFail || StricterThanLibpng(ourError));
            return;
        }
        if (!theirRow) {
            // libpng's zlib may find damage in the compressed data sooner
            // than the host's inflater (a Huffman code zlib refuses), which
            // meets it later, in the stream or in the rows it makes: the
            // picture fails either way.
            bool weFail = false;
            for (int later = y + 1; later < ours.Height() && !weFail; ++later) weFail = !ours.NextRow(a.data(), ourError);
            Require(weFail);
            return;
        }
        Require(std::memcmp(a.data(), b.data(), a.size()) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> png(data + 1, data + size);
    if ((data[0] & 1) != 0) FixCrcs(png);
    if (!WriteInput(png.data(), png.size())) return 0;
    using namespace vxhost;
    // Each of the host's decoders against libpng.
    for (PngDecoder decoder : {PngDecoder::kWholePicture, PngDecoder::kStreaming}) Compare(decoder);
    return 0;
}
