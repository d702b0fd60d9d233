/*
 * Feeds built byte streams to the command parser and checks where each command starts, how long it
 * is and what value it carries. The first two tests call ParseCommands directly, so they see
 * framing alone: the second has a skip and a band with no job header or ink selection before them.
 * The table of faults goes through DecodeStream, which also settles the layout and assembles pages
 * before it reports the framing error.
 */
#include "command_parser.h"

#include <gtest/gtest.h>

#include "stream_builder.h"

namespace vxdecode {
namespace {

using testing::Bytes;
using testing::StreamBuilder;

TEST(CommandParser, ListsEveryCommandWithItsOffsetLengthAndParameter) {
    StreamBuilder s;
    s.JobHeader(16).InkK().Skip(300).InkKYMC().Band({0x80, 0x80}).EmptyBand().FormFeed();
    std::vector<Command> commands;
    ASSERT_FALSE(ParseCommands(s.bytes(), commands).has_value());
    struct Want {
        CommandKind kind;
        size_t offset, length;
        int32_t value;
    };
    // Offsets are running sums of the lengths: 12 + 6 = 18 for the skip, 18 + 7 = 25 for the
    // second ink selection. A band's length includes its 5 header bytes, so two coded bytes give
    // length 7 but value 2.
    const std::vector<Want> want = {
        {CommandKind::JobHeader, 0, 12, 16},   {CommandKind::InkSelection, 12, 6, 1},
        {CommandKind::RasterSkip, 18, 7, 300}, {CommandKind::InkSelection, 25, 9, 4},
        {CommandKind::BandData, 34, 7, 2},     {CommandKind::BandData, 41, 5, 0},
        {CommandKind::FormFeed, 46, 1, 0},
    };
    // Ends the test on a wrong count, because the loop indexes commands up to the expected size.
    ASSERT_EQ(commands.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(commands[i].kind, want[i].kind) << i;
        EXPECT_EQ(commands[i].offset, want[i].offset) << i;
        EXPECT_EQ(commands[i].length, want[i].length) << i;
        EXPECT_EQ(commands[i].value, want[i].value) << i;
    }
}

TEST(CommandParser, SkipCountIsBigEndianAndBandLengthLittleEndian) {
    StreamBuilder s;
    // Both values would change if their bytes were swapped: 7F FF is 32767 but reversed 65407, and
    // 00 01 is 256 but reversed 1.
    s.Skip(32767).Raw({0x1B, 0x28, 0x46, 0x00, 0x01}).Raw(Bytes(256, 0x80));
    std::vector<Command> commands;
    ASSERT_FALSE(ParseCommands(s.bytes(), commands).has_value());
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].value, 32767);
    EXPECT_EQ(commands[1].value, 256);
    EXPECT_EQ(commands[1].length, 261u);
}

// Malformed framing is refused at the first malformed byte (after a valid job header at 0..11).
TEST(CommandParser, RefusesMalformedFramingAtTheRightOffset) {
    struct Case {
        const char* what;
        Bytes tail;
        ErrorCode code;
        size_t offset;
    };
    // Most offsets are 12 plus the index of the faulty byte in the tail, so the 07 at index 11
    // gives 23. Truncated points at the start of the cut command instead; a header whose first
    // part is whole reports 18, where the second part would begin. A band claiming 16 bytes with 2
    // left reports its length field, 15.
    const std::vector<Case> cases = {
        {"stray byte", {0x41}, ErrorCode::BadCommandByte, 12},
        {"ESC without (", {0x1B, 0x29, 0x4C, 0x01, 0x00, 0x4B}, ErrorCode::BadEscape, 13},
        {"unknown letter", {0x1B, 0x28, 0x5A, 0x00, 0x00}, ErrorCode::UnknownCommand, 14},
        {"second header part alone", {0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10}, ErrorCode::UnknownCommand, 14},
        {"lone ESC at the end", {0x1B}, ErrorCode::Truncated, 12},
        {"header cut short", {0x1B, 0x28, 0x49, 0x01}, ErrorCode::Truncated, 12},
        {"header without second part", {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01}, ErrorCode::Truncated, 18},
        {"header's second part replaced", {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B},
         ErrorCode::BadParameter, 18},
        {"header parameter not 01", {0x1B, 0x28, 0x49, 0x01, 0x00, 0x02}, ErrorCode::BadParameter, 17},
        {"header length 2", {0x1B, 0x28, 0x49, 0x02, 0x00, 0x01, 0x01}, ErrorCode::BadLength, 15},
        {"7 lines per band", {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x07},
         ErrorCode::BadParameter, 23},
        {"ink selection length 2", {0x1B, 0x28, 0x4C, 0x02, 0x00, 0x4B, 0x59}, ErrorCode::BadLength, 15},
        {"ink selection KYMX", {0x1B, 0x28, 0x4C, 0x04, 0x00, 0x4B, 0x59, 0x4D, 0x58}, ErrorCode::BadParameter, 20},
        {"ink selection cut short", {0x1B, 0x28, 0x4C, 0x04, 0x00, 0x4B}, ErrorCode::Truncated, 12},
        {"skip of 0 bands", {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x00}, ErrorCode::BadParameter, 17},
        {"skip of 32768 bands", {0x1B, 0x28, 0x65, 0x02, 0x00, 0x80, 0x00}, ErrorCode::BadParameter, 17},
        {"skip cut short", {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00}, ErrorCode::Truncated, 12},
        {"skip length 1", {0x1B, 0x28, 0x65, 0x01, 0x00, 0x01}, ErrorCode::BadLength, 15},
        {"band header cut short", {0x1B, 0x28, 0x46, 0x05}, ErrorCode::Truncated, 12},
        {"band length past the end", {0x1B, 0x28, 0x46, 0x10, 0x00, 0x80, 0x80}, ErrorCode::BandOverrun, 15},
    };
    for (const auto& c : cases) {
        StreamBuilder s;
        s.JobHeader(16).Raw(c.tail);
        const auto result = DecodeStream(s.bytes());
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error->code, c.code) << c.what << ": " << result.error->message;
        EXPECT_EQ(result.error->offset, c.offset) << c.what << ": " << result.error->message;
        ASSERT_FALSE(result.commands.empty()) << c.what;
        EXPECT_EQ(result.commands[0].kind, CommandKind::JobHeader) << c.what;  // the listing up to the fault
    }
}

}  // namespace
}  // namespace vxdecode
