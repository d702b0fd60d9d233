// vxhost query ENTRY KEY: prints one answer of the model database.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"

namespace vxhost {

namespace {

// Fills the settings and strings of a Database from the command line, makes one fetch and prints
// the result code, the size and the value. The options write the settings straight into the
// database, while the strings are gathered first and handed over together, before the fetch. For
// the Drv entry a table of known keys picks how PrintValue decodes the bytes; other answers are
// shown in hex. A database result other than success is an answer too, and does not make the
// command fail.
constexpr char kUsage[] =
    "Usage: vxhost query [OPTIONS] ENTRY KEY\n"
    "Prints a database answer: the result code, the size and the value, decoded by the\n"
    "key's leaf type where vxhost knows it, in hex otherwise.\n"
    "\n"
    "ENTRY is root, drv, lm, mnt, pa or sm; KEY is decimal or 0x-prefixed hex.\n"
    "  -p, --param N=V       setting N (0-95) holds V; repeatable. Settings 4 = 1, 6 = 1,\n"
    "                        7 = 7 and 81 = 0 are preset, every other setting is 0\n"
    "  -s, --string N=TEXT   caller string N holds TEXT; repeatable\n"
    "  -h, --help            show this help\n";

// Numeric leaves (8, 16 and 32-bit, and the computed areas) deliver 32-bit numbers.
enum class Leaf { Number, WideText, Bytes, List, Record };
// Pairs a key with the way its bytes are to be read. The key is held without its upper 16 bits,
// since the lookup in Run masks them off.
struct KnownKey {
    uint32_t key;
    Leaf leaf;
};
// Drv keys whose leaf type the host knows.
constexpr std::array<KnownKey, 44> kDrvKeys = {{
    {4097, Leaf::Number}, {4098, Leaf::Number}, {4099, Leaf::Number}, {4100, Leaf::Number}, {4101, Leaf::Number},
    {4102, Leaf::Number}, {4103, Leaf::Number}, {4104, Leaf::Number}, {4105, Leaf::Number}, {4106, Leaf::Number},
    {4107, Leaf::Number}, {4108, Leaf::List}, {4109, Leaf::List}, {4110, Leaf::List}, {4111, Leaf::List},
    {4112, Leaf::List}, {4113, Leaf::List}, {4114, Leaf::List}, {4115, Leaf::List}, {4116, Leaf::List},
    {4118, Leaf::List}, {4119, Leaf::List}, {4120, Leaf::Bytes}, {4121, Leaf::Bytes}, {4122, Leaf::Bytes},
    {4123, Leaf::Bytes}, {4124, Leaf::Bytes}, {4125, Leaf::Bytes}, {4126, Leaf::Record}, {4127, Leaf::WideText},
    {4128, Leaf::Number}, {4131, Leaf::Number}, {4138, Leaf::Number}, {4139, Leaf::Number}, {4140, Leaf::Number},
    {4146, Leaf::Number}, {4149, Leaf::WideText}, {4152, Leaf::Number}, {4155, Leaf::WideText}, {4158, Leaf::Number},
    {4159, Leaf::Number}, {4162, Leaf::WideText}, {4166, Leaf::Bytes}, {4168, Leaf::WideText},
}};

// Splits at the first '=', so the text may hold more of them: "2=a=b" gives n = 2 and value "a=b".
// Without '=' or with a name that is not a number it returns false and leaves value unchanged.
bool ParseAssignment(const std::string& v, long& n, std::string& value) {
    const size_t eq = v.find('=');
    if (eq == std::string::npos || !ParseInt(v.substr(0, eq), n)) return false;
    value = v.substr(eq + 1);
    return true;
}

void PrintHex(const std::vector<uint8_t>& b) {
    // Sixteen bytes go on a line. Byte 0 gets the two-blank indent, byte 16 and its multiples a
    // line break before it, and the rest a single blank. An empty value prints just the line end.
    for (size_t i = 0; i < b.size(); ++i) std::printf("%s%02X", i % 16 == 0 ? (i ? "\n  " : "  ") : " ", b[i]);
    std::printf("\n");
}

void PrintValue(Leaf leaf, const std::vector<uint8_t>& b) {
    // Both helpers read without a bounds check, so the size tests in the switch must come before
    // their use.
    auto le16 = [&](size_t i) { return static_cast<uint16_t>(b[i] | b[i + 1] << 8); };
    auto le32 = [&](size_t i) {
        uint32_t v;
        // Copied with memcpy because the position in the byte vector need not be aligned for a
        // 32-bit read.
        std::memcpy(&v, &b[i], 4);
        return v;
    };
    // A case that can decode the value returns. One whose size does not fit breaks out instead and
    // falls to the hex output at the end, so an unexpected size is shown rather than misread.
    switch (leaf) {
        case Leaf::Number:
            if (b.size() % 4 != 0) break;
            std::printf("value:");
            for (size_t i = 0; i < b.size(); i += 4) std::printf(" %d", static_cast<int32_t>(le32(i)));
            std::printf("\n");
            return;
        case Leaf::WideText: {
            if (b.size() % 2 != 0) break;
            std::string text;
            for (size_t i = 0; i < b.size(); i += 2) {
                const uint16_t c = le16(i);
                if (c == 0) break;
                // Characters outside printable ASCII become '?', and the text ends at the first
                // zero unit even if more bytes follow.
                text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
            }
            std::printf("value: \"%s\"\n", text.c_str());
            return;
        }
        case Leaf::List:
            // An entry is five 32-bit numbers, 20 bytes, so 60 bytes print as 3 entries. The first
            // and last fields are unsigned, the three attributes signed.
            if (b.size() % 20 != 0) break;
            std::printf("value: %zu entries (value, attr1, attr2, attr3, default)\n", b.size() / 20);
            for (size_t i = 0; i < b.size(); i += 20)
                std::printf("  %u, %d, %d, %d, %u\n", le32(i), static_cast<int32_t>(le32(i + 4)),
                            static_cast<int32_t>(le32(i + 8)), static_cast<int32_t>(le32(i + 12)), le32(i + 16));
            return;
        case Leaf::Record:
            // The fixed offsets below reach up to byte 95, which the exact size makes valid. The
            // precision in %.20s stops the file name after 20 bytes even when no zero ends it. The
            // hex dump that follows shows the fields not named here.
            if (b.size() != 192) break;
            std::printf("value: interface %d, media code %u, mode flags %u/%d, resolution %u, continuous %d, "
                        "quality code %u, table file \"%.20s\"\n",
                        static_cast<int16_t>(le16(0)), le16(2), le16(14), static_cast<int16_t>(le16(16)), le16(18),
                        static_cast<int16_t>(le16(26)), le16(94), reinterpret_cast<const char*>(&b[28]));
            PrintHex(b);
            return;
        case Leaf::Bytes: break;
    }
    std::printf("value (hex):\n");
    PrintHex(b);
}

int Run(int argc, char** argv) {
    Database db;
    std::vector<std::string> strings;
    const option opts[] = {{"param", required_argument, nullptr, 'p'},
                           {"string", required_argument, nullptr, 's'},
                           {nullptr, 0, nullptr, 0}};
    ParsedArgs args = ParseOptions(argc, argv, "p:s:", opts, [&](int c, const std::string& v) -> std::string {
        long n = 0, value = 0;
        std::string text;
        if (!ParseAssignment(v, n, text)) return "'" + v + "' is not N=VALUE";
        if (c == 'p') {
            if (n < 0 || n >= param::kCount) return "setting " + std::to_string(n) + " is not 0 to 95";
            // The range is tested on the long before the cast, since a value beyond 32 bits would
            // otherwise be cut silently.
            if (!ParseInt(text, value) || value < INT32_MIN || value > INT32_MAX)
                return "setting value '" + text + "' is not a 32-bit number";
            db.Set(static_cast<int>(n), static_cast<int32_t>(value));
        } else if (c == 's') {
            if (n < 0 || n > 255) return "string number " + std::to_string(n) + " is not 0 to 255";
            // The list grows to hold the highest number used, and numbers left out become empty
            // strings: 3=x alone gives four strings, the first three empty. Giving a number twice
            // keeps the later text.
            if (strings.size() <= static_cast<size_t>(n)) strings.resize(static_cast<size_t>(n) + 1);
            strings[static_cast<size_t>(n)] = text;
        }
        return {};
    });
    if (args.error) return UsageError("query", *args.error);
    if (args.help) return PrintHelp(kQueryCommand);
    if (args.positional.size() != 2) return UsageError("query", "expects ENTRY and KEY");
    DbEntry entry{};
    if (!ParseDbEntry(args.positional[0], entry))
        return UsageError("query", "entry '" + args.positional[0] + "' is not root, drv, lm, mnt, pa or sm");
    long keyValue = 0;
    if (!ParseInt(args.positional[1], keyValue) || keyValue < 0 || keyValue > 0xFFFFFFFFL)
        return UsageError("query", "key '" + args.positional[1] + "' is not a number");
    db.SetStrings(strings);
    const auto keyId = static_cast<uint32_t>(keyValue);
    std::vector<uint8_t> value;
    uint32_t size = 0;
    const int32_t rc = db.Fetch(entry, keyId, value, &size);
    std::printf("%s key %u: result %s (%d)\n", DbEntryName(entry), keyId, DbResultName(rc), rc);
    // With a result other than these two there is no size or value to show. The exit code is still
    // success, because the question was answered.
    if (rc != DB_OK && rc != DB_BUFFER_TOO_SMALL) return kExitOk;
    std::printf("size: %u bytes\n", size);
    // A buffer that was too small still has a size worth printing, but no value to decode.
    if (rc != DB_OK) return kExitOk;
    Leaf leaf = Leaf::Bytes;
    if (entry == DbEntry::Drv)
        for (const KnownKey& k : kDrvKeys)
            if (k.key == (keyId & 0xFFFFu)) leaf = k.leaf;
    PrintValue(leaf, value);
    return kExitOk;
}

}  // namespace

const CommandInfo kQueryCommand = {"query", "print one answer of the model database", kUsage, Run};

}  // namespace vxhost
