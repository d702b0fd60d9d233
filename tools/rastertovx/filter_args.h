// The command line a printing system gives a filter:
//   rastertovx job-id user title copies options [file]
// The raster comes from `file`, or from standard input when it is absent.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace rastertovx {

struct FilterArgs {
    std::string jobId;
    std::string user;
    std::string title;
    int copies = 1;
    std::map<std::string, std::string> options;  // name=value pairs of the options argument
    std::string file;                            // empty: standard input
};

// Parses argv; false with `error` naming what is wrong.
bool ParseFilterArgs(const std::vector<std::string>& argv, FilterArgs& args, std::string& error);

// Parses the options argument: name=value, name='quoted value', name="quoted
// value" and bare names (value "true"; noname gives name=false), separated by
// spaces.
std::map<std::string, std::string> ParseOptions(const std::string& text);

}  // namespace rastertovx
