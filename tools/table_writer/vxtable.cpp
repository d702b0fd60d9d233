// vxtable: writes halftone table files.
//
//   vxtable --sample OUTPUT
//       writes the sample table file (the content of SampleTableSpec).
//   vxtable [--ident TEXT] [--shared] [--db ID:KIND:HT[,HT...]]...
//           [--plain ID[:PLANES]]... [--tagged ID[:PLANES]]... OUTPUT
//       writes a table file with the given "VXDB" chunks (record kind KIND,
//       one record per halftone table id HT) and "VXHT" chunks in the plain or
//       tagged layout (PLANES curves, default 4, each SampleCurve(ID, plane)),
//       in the order given. --shared puts both slots into one directory.
//
// Exit status 0 on success, 1 when the file cannot be written, 2 on bad usage.
#include "table_writer.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Usage() {
    std::fputs(
        "usage: vxtable --sample OUTPUT\n"
        "       vxtable [--ident TEXT] [--shared] [--db ID:KIND:HT[,HT...]]...\n"
        "               [--plain ID[:PLANES]]... [--tagged ID[:PLANES]]... OUTPUT\n",
        stderr);
    return 2;
}

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// Splits text at the first `sep`; rest is empty when there is none.
std::string_view Take(std::string_view& text, char sep) {
    const size_t at = text.find(sep);
    std::string_view head = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    return head;
}

bool ParseDb(std::string_view arg, tblwrite::Chunk& chunk) {
    uint16_t id = 0;
    uint32_t kind = 0;
    if (!ParseNumber(Take(arg, ':'), id) || !ParseNumber(Take(arg, ':'), kind)) return false;
    std::vector<int32_t> ids;
    while (!arg.empty()) {
        int32_t ht = 0;
        if (!ParseNumber(Take(arg, ','), ht)) return false;
        ids.push_back(ht);
    }
    chunk = tblwrite::Chunk{tblwrite::kDbSlot, id, tblwrite::DbChunk(kind, ids), {}, {}};
    return true;
}

bool ParseHt(std::string_view arg, bool tagged, tblwrite::Chunk& chunk) {
    uint16_t id = 0;
    int planes = 4;
    if (!ParseNumber(Take(arg, ':'), id)) return false;
    if (!arg.empty() && (!ParseNumber(arg, planes) || planes < 0 || planes > 7)) return false;
    std::vector<tblwrite::Curve> curves;
    for (int p = 0; p < planes; ++p) curves.push_back(tblwrite::SampleCurve(id, p));
    chunk = tblwrite::Chunk{tblwrite::kHtSlot, id,
                            tagged ? tblwrite::TaggedHtChunk(curves) : tblwrite::PlainHtChunk(curves), {}, {}};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    const std::string output(args.back());
    args.pop_back();

    tblwrite::TableSpec spec;
    bool sample = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view opt = args[i];
        if (opt == "--sample") {
            sample = true;
        } else if (opt == "--shared") {
            spec.sharedDirectory = true;
        } else if (i + 1 < args.size() && opt == "--ident") {
            spec.ident = args[++i];
        } else if (i + 1 < args.size() && (opt == "--db" || opt == "--plain" || opt == "--tagged")) {
            tblwrite::Chunk chunk;
            const std::string_view value = args[++i];
            const bool ok = opt == "--db" ? ParseDb(value, chunk) : ParseHt(value, opt == "--tagged", chunk);
            if (!ok) return Usage();
            spec.chunks.push_back(std::move(chunk));
        } else {
            return Usage();
        }
    }
    if (sample) {
        if (args.size() != 1) return Usage();  // --sample takes no other option
        spec = tblwrite::SampleTableSpec();
    }
    if (output.empty() || output.starts_with("--")) return Usage();
    if (!tblwrite::WriteTableFile(output, spec)) {
        std::fprintf(stderr, "vxtable: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
