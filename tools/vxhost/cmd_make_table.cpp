// vxhost make-table OUT.tbl: writes a table file with the project's writer.
#include <cstdio>
#include <string>

#include "atomic_file.h"
#include "commands.h"
#include "table_writer.h"

namespace vxhost {

namespace {

// Takes the sample table specification, optionally replaces its identification text, builds the
// file's bytes in memory and writes them in one atomic step. The summary is printed after the
// write has succeeded and describes the specification that was really used.
constexpr char kUsage[] =
    "Usage: vxhost make-table [--ident TEXT] OUT.tbl\n"
    "Writes a halftone table file with the project's table file writer: the model's\n"
    "sample tables (the content of pqt_1160.tbl).\n"
    "\n"
    "      --ident TEXT   identification text of the file (at most 31 characters)\n"
    "  -h, --help         show this help\n";

int Run(int argc, char** argv) {
    std::string ident;
    // Kept apart from ident so that a text given as empty still replaces the sample's own, while
    // leaving the option out keeps it.
    bool identGiven = false;
    enum { kIdent = 1000 };
    const option opts[] = {{"ident", required_argument, nullptr, kIdent}, {nullptr, 0, nullptr, 0}};
    ParsedArgs args = ParseOptions(argc, argv, "", opts, [&](int c, const std::string& v) -> std::string {
        if (c == kIdent) {
            // The limit counts bytes, not letters: a letter that takes two bytes in UTF-8 uses up
            // two of the 31.
            if (v.size() > 31) return "identification text is longer than 31 characters";
            ident = v;
            identGiven = true;
        }
        return {};
    });
    if (args.error) return UsageError("make-table", *args.error);
    if (args.help) return PrintHelp(kMakeTableCommand);
    if (args.positional.size() != 1) return UsageError("make-table", "expects one output file");
    tblwrite::TableSpec spec = tblwrite::SampleTableSpec();
    if (identGiven) spec.ident = ident;
    const std::vector<uint8_t> bytes = tblwrite::BuildTable(spec);
    std::string error;
    if (!WriteFileAtomically(args.positional[0], bytes, error)) return Fail("make-table", error);
    // The destination of the report depends on the output name, so that the summary does not mix
    // with a table written to standard output.
    std::fprintf(ReportStream(args.positional[0]), "%s: %zu bytes, %zu chunks, identification \"%s\"\n",
                 args.positional[0].c_str(), bytes.size(), spec.chunks.size(), spec.ident.c_str());
    return kExitOk;
}

}  // namespace

const CommandInfo kMakeTableCommand = {"make-table", "write a halftone table file", kUsage, Run};

}  // namespace vxhost
