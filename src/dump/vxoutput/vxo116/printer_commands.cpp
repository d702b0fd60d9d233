// Command templates and command pieces.
#include "printer_commands.h"

#include <array>
#include <cstring>

#include "output_context.h"

namespace vxo {
namespace {

// Builds printer commands in links of the session's command chain and lists each finished piece in
// the session's item list. Fixed commands go through WriteCommand, which copies a template into an
// empty link; raster skips are built directly in their links, because one piece may hold several.
// An item points at the link's bytes rather than copying them, so a link must stay untouched until
// the host is done with the item. False means the list is full, a link could not be had or a piece
// is too long, and pieces listed before that remain.
constexpr std::array<uint8_t, 12> kJobHeader = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01,
                                                0x1B, 0x28, 0x4A, 0x01, 0x00, 0x00};
// The fourth byte counts the ink bytes that follow, 1 here and 4 in kInkFour, and must change with
// them.
constexpr std::array<uint8_t, 6> kInkBlackOnly = {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B};
constexpr std::array<uint8_t, 9> kInkFour = {0x1B, 0x28, 0x4C, 0x04, 0x00, 0x4B, 0x59, 0x4D, 0x43};
constexpr std::array<uint8_t, 1> kFormFeed = {0x0C};
// A piece's length is 16 bits: at most this many skip commands share one.
constexpr int64_t kSkipCommandsPerPiece = 0xFFFF / kSkipCommandSize;

}  // namespace

std::size_t BuildRasterSkip(int64_t count, uint8_t* destination) {
    // A count above the limit also writes nothing, so callers must split long skips first.
    if (count <= 0 || count > kMaxSkipPerCommand) return 0;
    // The count goes out high byte first: 300 becomes 0x01, 0x2C.
    const std::array<uint8_t, kSkipCommandSize> bytes = {
        0x1B, 0x28, 0x65, 0x02, 0x00, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)};
    std::memcpy(destination, bytes.data(), bytes.size());
    return bytes.size();
}

int64_t SkipCommandCount(int64_t bands) {
    // Rounds up: 32767 bands take one command, 32768 take two.
    return bands <= 0 ? 0 : (bands + kMaxSkipPerCommand - 1) / kMaxSkipPerCommand;
}

int64_t SkipPieceCountPacked(int64_t bands) {
    const int64_t commands = SkipCommandCount(bands);
    // 65535 / 7 allows 9362 commands in a piece, so 9363 commands need two pieces.
    return (commands + kSkipCommandsPerPiece - 1) / kSkipCommandsPerPiece;
}

bool AddItem(OutputItemList& list, const BufferLink& link) {
    if (list.count >= OUTPUT_MAX_ITEMS) return false;
    const std::size_t length = Used(link);
    // The item's length field has 16 bits; a longer piece is refused because the cast below would
    // cut its length.
    if (length > 0xFFFF) return false;
    OutputItem& item = list.items[list.count];
    item.data = link.start;
    item.length = static_cast<uint16_t>(length);
    item.unused = 0;
    ++list.count;
    return true;
}

bool WriteCommand(OutputContext& session, std::span<const uint8_t> bytes) {
    // Tested before a link is taken, so that a full list leaves the command chain as it was.
    if (session.items->count >= OUTPUT_MAX_ITEMS) return false;
    BufferLink* link = TakeEmptyLink(session.commandChain, bytes.size());
    if (link == nullptr) return false;
    std::memcpy(link->cursor, bytes.data(), bytes.size());
    link->cursor += bytes.size();
    return AddItem(*session.items, *link);
}

bool WriteJobHeader(OutputContext& session) {
    std::array<uint8_t, 12> header = kJobHeader;
    // Replaces the template's closing zero with the lines per band, 8 or 16 for example.
    // FullInitialisation must have set that value first.
    header[11] = static_cast<uint8_t>(session.linesPerBand);
    return WriteCommand(session, header);
}

bool WriteInkSelection(OutputContext& session, int selection) {
    // Any selection other than 1 gets the four-ink command.
    if (selection == 1) return WriteCommand(session, kInkBlackOnly);
    return WriteCommand(session, kInkFour);
}

bool WriteFormFeed(OutputContext& session) { return WriteCommand(session, kFormFeed); }

bool WriteRasterSkip(OutputContext& session, int64_t bands, int64_t reserve) {
    OutputItemList& list = *session.items;
    const int64_t commands = SkipCommandCount(bands);
    if (commands == 0) return true;
    // A single command gains nothing from packing. Several get a piece each only if the list can
    // hold them and still keep `reserve` entries free.
    const bool separate = commands == 1 || list.count + commands + reserve <= OUTPUT_MAX_ITEMS;
    const int64_t perPiece = separate ? 1 : kSkipCommandsPerPiece;
    while (bands > 0) {
        // Recomputed on each pass because `bands` shrinks in the inner loop; the last piece may
        // hold fewer commands.
        const int64_t inPiece = SkipCommandCount(bands) < perPiece ? SkipCommandCount(bands) : perPiece;
        if (list.count >= OUTPUT_MAX_ITEMS) return false;
        BufferLink* link = TakeEmptyLink(session.commandChain, static_cast<std::size_t>(inPiece) * kSkipCommandSize);
        if (link == nullptr) return false;
        for (int64_t c = 0; c < inPiece; ++c) {
            // 70000 bands split into 32767, 32767 and 4466.
            const int64_t count = bands > kMaxSkipPerCommand ? kMaxSkipPerCommand : bands;
            link->cursor += BuildRasterSkip(count, link->cursor);
            bands -= count;
        }
        if (!AddItem(list, *link)) return false;
    }
    return true;
}

}  // namespace vxo
