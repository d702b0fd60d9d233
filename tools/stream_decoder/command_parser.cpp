// Framing checks: every command but the form feed is ESC ( letter, a 16-bit
// little-endian parameter length and the parameters.
#include "command_parser.h"

#include <string>

namespace vxdecode {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kParen = 0x28;
constexpr uint8_t kFormFeed = 0x0C;
constexpr size_t kEscHeader = 5;  // ESC ( letter lo hi

// The high half of the byte comes first: 1B gives digits[1] and digits[11], "1B".
std::string Hex(uint8_t b) {
    constexpr char digits[] = "0123456789ABCDEF";
    return std::string{digits[b >> 4], digits[b & 15]};
}

// Walks the stream with one cursor, `at_`, which stands on the first byte of a command whenever
// One() is called. Only Emit moves it, after a command has passed its checks, so a failing command
// adds nothing to the list and those before it stay there.
class Parser {
public:
    Parser(std::span<const uint8_t> bytes, std::vector<Command>& commands, size_t maxCommands)
        : s_(bytes), out_(commands), max_(maxCommands) {}

    // Each successful One() emits one command of at least one byte, so the loop always moves
    // forward. The limit counts entries the caller's list already held.
    std::optional<DecodeError> Run() {
        while (at_ < s_.size()) {
            if (out_.size() >= max_) return MakeError(ErrorCode::TooMuchData, at_, "the stream holds too many commands");
            if (auto error = One()) return error;
        }
        return std::nullopt;
    }

private:
    // Gives 0 for a position past the end, where a plain subtraction would wrap to a huge count.
    size_t Left(size_t from) const { return from < s_.size() ? s_.size() - from : 0; }
    // Reads the low byte first: 2C 01 is 0x2C + 0x100 = 300. Frame must have passed for `cmd`, or
    // these two bytes may lie past the end.
    unsigned Length(size_t cmd) const { return s_[cmd + 3] | static_cast<unsigned>(s_[cmd + 4] << 8); }

    void Emit(CommandKind kind, size_t length, int32_t value) {
        Command c;
        c.kind = kind;
        c.offset = at_;
        c.length = length;
        c.value = value;
        out_.push_back(c);
        at_ += length;
    }

    // Checks the ESC ( letter frame at `cmd`; the letter must be `letter`.
    std::optional<DecodeError> Frame(size_t cmd, const char* what) {
        // The second byte is judged before the length, so ESC and a wrong byte at the very end of
        // the stream is a bad escape, not a truncated command. The letter is compared by the
        // callers.
        if (Left(cmd) > 1 && s_[cmd + 1] != kParen)
            return MakeError(ErrorCode::BadEscape, cmd + 1, std::string("ESC followed by ") + Hex(s_[cmd + 1]));
        if (Left(cmd) < kEscHeader) return MakeError(ErrorCode::Truncated, cmd, std::string(what) + " is cut short");
        return std::nullopt;
    }

    // Needs a frame that Frame has accepted. A wrong length is reported ahead of missing
    // parameters; after success all `wantLength` parameter bytes can be read.
    std::optional<DecodeError> Fixed(size_t cmd, unsigned wantLength, const char* what) {
        if (Length(cmd) != wantLength)
            return MakeError(ErrorCode::BadLength, cmd + 3,
                             std::string(what) + " has parameter length " + std::to_string(Length(cmd)) +
                                 ", expected " + std::to_string(wantLength));
        if (Left(cmd) < kEscHeader + wantLength)
            return MakeError(ErrorCode::Truncated, cmd, std::string(what) + " is cut short");
        return std::nullopt;
    }

    // The job header is two framed commands of one parameter each, taken as a single command.
    // Nothing is emitted until both parts have passed.
    std::optional<DecodeError> JobHeader() {
        if (auto e = Fixed(at_, 1, "job header")) return e;
        if (s_[at_ + 5] != 0x01)
            return MakeError(ErrorCode::BadParameter, at_ + 5, "job header parameter " + Hex(s_[at_ + 5]) + ", expected 01");
        const size_t second = at_ + 6;
        if (Left(second) == 0) return MakeError(ErrorCode::Truncated, second, "job header without its second part");
        // Each byte is compared only if it is there. A second part cut after a correct start gets
        // past this test and is reported as truncated by Frame below.
        if (s_[second] != kEsc || (Left(second) > 1 && s_[second + 1] != kParen) ||
            (Left(second) > 2 && s_[second + 2] != 'J'))
            return MakeError(ErrorCode::BadParameter, second, "job header not followed by its second part");
        if (auto e = Frame(second, "job header")) return e;
        if (auto e = Fixed(second, 1, "job header")) return e;
        const uint8_t lines = s_[second + 5];
        if (lines != 1 && lines != 8 && lines != 16)
            return MakeError(ErrorCode::BadParameter, second + 5,
                             "job header names " + std::to_string(lines) + " lines per band, expected 1, 8 or 16");
        // Two parts of 5 + 1 bytes make 12; the lines-per-band byte is the last, at offset 11.
        Emit(CommandKind::JobHeader, 12, lines);
        return std::nullopt;
    }

    std::optional<DecodeError> InkSelection() {
        const unsigned length = Length(at_);
        if (length != 1 && length != 4)
            return MakeError(ErrorCode::BadLength, at_ + 3,
                             "ink selection has parameter length " + std::to_string(length) + ", expected 1 or 4");
        // The length is compared with itself here, so only the check for missing bytes can fail.
        if (auto e = Fixed(at_, length, "ink selection")) return e;
        // The inks must come in this order; with length 1 only K is compared. The page assembler
        // numbers its planes 0 to 3 in the same order.
        static constexpr uint8_t kInks[] = {'K', 'Y', 'M', 'C'};
        for (unsigned i = 0; i < length; ++i) {
            if (s_[at_ + 5 + i] != kInks[i])
                return MakeError(ErrorCode::BadParameter, at_ + 5 + i,
                                 "ink selection names " + Hex(s_[at_ + 5 + i]) + ", expected " +
                                     std::string(1, static_cast<char>(kInks[i])));
        }
        Emit(CommandKind::InkSelection, kEscHeader + length, static_cast<int32_t>(length));
        return std::nullopt;
    }

    std::optional<DecodeError> RasterSkip() {
        if (auto e = Fixed(at_, 2, "raster skip")) return e;
        // The count has its high byte first, unlike the parameter length: 01 2C is 300 bands.
        const int32_t count = (s_[at_ + 5] << 8) | s_[at_ + 6];
        if (count < 1 || count > 32767)
            return MakeError(ErrorCode::BadParameter, at_ + 5,
                             "raster skip of " + std::to_string(count) + " bands, expected 1..32767");
        Emit(CommandKind::RasterSkip, 7, count);
        return std::nullopt;
    }

    std::optional<DecodeError> BandData() {
        const unsigned length = Length(at_);
        // A length of 0 is accepted and gives a block without lines. The data itself is not looked
        // at here; the line code is undone when the pages are assembled.
        if (Left(at_) < kEscHeader + length)
            return MakeError(ErrorCode::BandOverrun, at_ + 3,
                             "band length " + std::to_string(length) + " runs past the end of the stream (" +
                                 std::to_string(Left(at_ + kEscHeader)) + " bytes left)");
        Emit(CommandKind::BandData, kEscHeader + length, static_cast<int32_t>(length));
        return std::nullopt;
    }

    std::optional<DecodeError> One() {
        const uint8_t b = s_[at_];
        if (b == kFormFeed) {
            Emit(CommandKind::FormFeed, 1, 0);
            return std::nullopt;
        }
        if (b != kEsc) return MakeError(ErrorCode::BadCommandByte, at_, "byte " + Hex(b) + " starts no command");
        // Three bytes are enough to name an unknown letter, so it is reported as such even when
        // the rest of its frame is missing. With fewer bytes Frame decides.
        if (Left(at_) > 2) {
            const uint8_t letter = s_[at_ + 2];
            if (s_[at_ + 1] == kParen && letter != 'I' && letter != 'L' && letter != 'e' && letter != 'F') {
                if (letter == 'J')
                    return MakeError(ErrorCode::UnknownCommand, at_ + 2, "job header second part without its first part");
                return MakeError(ErrorCode::UnknownCommand, at_ + 2, "unknown command ESC ( " + Hex(letter));
            }
        }
        if (auto e = Frame(at_, "command")) return e;
        switch (s_[at_ + 2]) {
            case 'I': return JobHeader();
            case 'L': return InkSelection();
            case 'e': return RasterSkip();
            // Only 'F' can arrive here, since the test above has turned away the other letters. A
            // letter added there needs its own case, or it would be read as band data.
            default: return BandData();
        }
    }

    std::span<const uint8_t> s_;
    std::vector<Command>& out_;
    size_t max_;
    size_t at_ = 0;
};

}  // namespace

DecodeError MakeError(ErrorCode code, size_t offset, std::string message) {
    return DecodeError{code, offset, std::move(message)};
}

std::optional<DecodeError> ParseCommands(std::span<const uint8_t> bytes, std::vector<Command>& commands,
                                         size_t maxCommands) {
    return Parser(bytes, commands, maxCommands).Run();
}

}  // namespace vxdecode
