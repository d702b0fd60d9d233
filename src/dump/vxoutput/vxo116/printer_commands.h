// The printer commands the library emits and how a finished piece is put on
// the session's item list.
#ifndef VXO_PRINTER_COMMANDS_H
#define VXO_PRINTER_COMMANDS_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "command_buffer.h"
#include "outmod.h"

struct OutputContext;

namespace vxo {

inline constexpr int32_t kMaxSkipPerCommand = 32767;
inline constexpr std::size_t kSkipCommandSize = 7;

// Writes a raster skip of 1..32767 bands (7 bytes) and answers 7; for 0 or
// less writes nothing and answers 0.
std::size_t BuildRasterSkip(int64_t count, uint8_t* destination);
// Commands needed to skip n bands.
int64_t SkipCommandCount(int64_t bands);
// Pieces a skip of n bands takes at the least (several commands to a piece).
int64_t SkipPieceCountPacked(int64_t bands);

// Adds the link's content as an item; false when the list is full.
bool AddItem(OutputItemList& list, const BufferLink& link);
// Writes a command as a piece of its own on the command chain.
bool WriteCommand(OutputContext& session, std::span<const uint8_t> bytes);
bool WriteJobHeader(OutputContext& session);
bool WriteInkSelection(OutputContext& session, int selection);
bool WriteFormFeed(OutputContext& session);
// Writes a raster skip of n >= 1 bands, split into commands of at most 32767.
// Each command is a piece of its own while the list keeps `reserve` entries
// free for what the call still adds; otherwise the commands are packed
// several to a piece (the printer receives the same bytes).
bool WriteRasterSkip(OutputContext& session, int64_t bands, int64_t reserve);

}  // namespace vxo

#endif
