/*
 * Reads the filter's arguments and splits the options argument into a map. ParseFilterArgs checks
 * the argument count and the copies, then hands the options to ParseOptions, which scans once from
 * left to right and has no error result: odd input still gives some map.
 */
#include "filter_args.h"

#include <cerrno>
#include <cstdlib>

namespace rastertovx {

std::map<std::string, std::string> ParseOptions(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t i = 0;
    const size_t n = text.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (i < n) {
        while (i < n && space(text[i])) ++i;
        if (i >= n) break;
        std::string name;
        while (i < n && !space(text[i]) && text[i] != '=') name.push_back(text[i++]);
        if (i < n && text[i] == '=') {
            ++i;
            std::string value;
            while (i < n && !space(text[i])) {
                const char c = text[i];
                // Quotes may open anywhere in a value and the pieces are joined: a'b c'd gives "ab
                // cd". A missing closing quote takes in the rest of the text.
                if (c == '\'' || c == '"') {
                    ++i;
                    while (i < n && text[i] != c) {
                        if (text[i] == '\\' && i + 1 < n) ++i;
                        value.push_back(text[i++]);
                    }
                    if (i < n) ++i;  // closing quote
                } else if (c == '\\' && i + 1 < n) {
                    value.push_back(text[i + 1]);
                    i += 2;
                } else {
                    value.push_back(c);
                    ++i;
                }
            }
            // A repeated name keeps its last value; a value without a name is dropped.
            if (!name.empty()) out[name] = value;
        } else if (!name.empty()) {
            // The length test keeps a bare "no" as a name of its own.
            if (name.size() > 2 && name.compare(0, 2, "no") == 0)
                out[name.substr(2)] = "false";
            else
                out[name] = "true";
        }
    }
    return out;
}

bool ParseFilterArgs(const std::vector<std::string>& argv, FilterArgs& args, std::string& error) {
    // The program name counts, so six entries mean that no file was given.
    if (argv.size() != 6 && argv.size() != 7) {
        error = "usage: rastertovx job-id user title copies options [file]";
        return false;
    }
    args.jobId = argv[1];
    args.user = argv[2];
    args.title = argv[3];
    // strtol reports overflow only through errno and does not reset it.
    errno = 0;
    char* end = nullptr;
    const long copies = std::strtol(argv[4].c_str(), &end, 10);
    // The end check refuses trailing text such as "2x".
    if (argv[4].empty() || end == nullptr || *end != '\0' || errno != 0 || copies < 1 || copies > 9999) {
        error = "copies '" + argv[4] + "' is not a number from 1 to 9999";
        return false;
    }
    args.copies = static_cast<int>(copies);
    args.options = ParseOptions(argv[5]);
    args.file = argv.size() == 7 ? argv[6] : std::string();
    return true;
}

}  // namespace rastertovx
