/*
 * Checks how FrameStream cuts a printer byte stream into named commands and separates the bytes
 * that came from outmod from those around them. One hand-built job covers the names, the origin of
 * each command, the resolution and the mapping of offsets back to the file. Broken streams then
 * check the error text and its offset.
 */
#include "stream_framing.h"

#include <gtest/gtest.h>

#include <string>

namespace vxhost {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(StreamFraming, SplitsTheDatabaseCommandsFromOutmodsPieces) {
    // The explicit lengths keep the zero bytes, at which a plain C string would end.
    const std::string header = std::string("\x1b(I\x01\x00\x01\x1b(J\x01\x00\x10", 12);
    const std::string skip = std::string("\x1b(e\x02\x00\x00\x01", 7);
    const std::string ink = std::string("\x1b(L\x01\x00K", 6);
    const std::string band = std::string("\x1b(F\x02\x00\x80\x80", 7);
    // The same skip bytes occur twice: before the ink selection they belong to outmod, while
    // before the form feed they are part of the page end.
    const std::string stream = std::string("\x1b@", 2) + std::string("\x1b[K\x02\x00\x00\x1f", 7) +
                               "VXLSTART\nControlMode=Common\nVXLEND\n" + std::string("\x1b(d\x04\x00\x02\x58\x02\x58", 9) +
                               header + skip + ink + band + skip + "\x0c" + std::string("\x1b(b\x01\x00\x00", 6);
    const FramedStream f = FrameStream(Bytes(stream));
    ASSERT_TRUE(f.ok()) << f.error << " at " << f.errorOffset;
    // outmod's pieces: the header, the skip before the ink selection, the ink selection, the band.
    EXPECT_EQ(std::string(f.output.begin(), f.output.end()), header + skip + ink + band);
    // The resolution is sent high byte first: 0x02 0x58 is 2 * 256 + 88 = 600.
    EXPECT_EQ(f.dpi, 600);
    std::vector<std::string> names;
    for (const FramedCommand& c : f.commands) names.push_back((c.fromOutput ? "o:" : "") + c.name);
    const std::vector<std::string> want = {"reset (ESC @)", "ESC [ K", "resolution (ESC ( d)", "o:job header",
                                           "o:job header, lines per band", "o:raster skip", "o:ink selection",
                                           "o:band data", "page end, skip one band", "page end, form feed",
                                           "raster graphics mode (ESC ( b)"};
    EXPECT_EQ(names, want);
    EXPECT_NE(f.commands[1].params.find("ControlMode=Common"), std::string::npos);
    EXPECT_EQ(f.commands[1].length, 7u + 35u);  // the ESC [ K command and its job-language text
    // An offset into outmod's bytes maps back to the file.
    const size_t bandInFile = stream.find("\x1b(F");
    // The band starts at 12 + 7 + 6 = 25 in the output and, with 53 bytes of other commands ahead
    // of the header, at 78 in the file.
    EXPECT_EQ(f.FileOffset(header.size() + skip.size() + ink.size()), bandInFile);
}

TEST(StreamFraming, FaultsCarryTheirOffset) {
    struct Case {
        std::string bytes;
        size_t offset;
        const char* what;
    };
    // The offset is where the faulty item starts, not where the bytes run out: the band command
    // claims 9 bytes, has one, and is reported at 2. Job text without its end is reported at 7,
    // where the text begins after its command.
    const Case cases[] = {
        {std::string("\x1b@\x01", 3), 2, "starts no command"},
        {std::string("\x1b@\x1b(Z\x00\x00", 7), 2, "unknown command"},
        {std::string("\x1b@\x1b(F\x09\x00\x80", 8), 2, "ends inside"},
        {std::string("\x1b[K\x02\x00\x00\x1fVXLSTART\nno end", 22), 7, "without VXLEND"},
        {std::string("\x1b", 1), 0, "ends inside"},
    };
    for (const Case& c : cases) {
        const FramedStream f = FrameStream(Bytes(c.bytes));
        EXPECT_FALSE(f.ok());
        EXPECT_EQ(f.errorOffset, c.offset) << c.what;
        EXPECT_NE(f.error.find(c.what), std::string::npos) << f.error;
    }
}

}  // namespace
}  // namespace vxhost
