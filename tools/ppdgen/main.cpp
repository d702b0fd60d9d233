// vxppdgen OUT.ppd [--table-dir DIR] [--version V]: writes the printer's PPD
// from the model database's answers. Without --table-dir the filter looks
// for the table file where the package installs it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "model_settings.h"
#include "ppd_writer.h"

// The exit status is 2 for a bad command line and 1 when collecting, generating or writing fails.
// Options may stand before or after the output name.
int main(int argc, char** argv) {
    std::string out, tableDir, version = "0";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last, with no value after it, fails the i + 1 test and falls through to
        // the usage branch, since the output name may not begin with '-'.
        if ((a == "--table-dir" || a == "--version") && i + 1 < argc) {
            (a == "--table-dir" ? tableDir : version) = argv[++i];
        } else if (out.empty() && !a.empty() && a[0] != '-') {
            out = a;
        } else {
            std::fprintf(stderr, "usage: vxppdgen OUT.ppd [--table-dir DIR] [--version V]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: vxppdgen OUT.ppd [--table-dir DIR] [--version V]\n");
        return 2;
    }
    ppdgen::ModelSettings settings;
    std::string error;
    if (!ppdgen::CollectModelSettings(settings, error)) {
        std::fprintf(stderr, "vxppdgen: %s\n", error.c_str());
        return 1;
    }
    std::string text;
    if (!ppdgen::WritePpd(settings, {version, tableDir}, text, error)) {
        std::fprintf(stderr, "vxppdgen: %s\n", error.c_str());
        return 1;
    }
    // The text goes to a neighbouring file that is renamed only once complete, so a failed write
    // leaves an existing PPD as it was.
    const std::string temp = out + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closing flushes what stdio still buffers, so an error here counts as a failed write too.
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok || std::rename(temp.c_str(), out.c_str()) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "vxppdgen: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
