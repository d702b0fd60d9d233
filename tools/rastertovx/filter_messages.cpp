#include "filter_messages.h"

namespace rastertovx {

void FilterMessages::Line(const char* prefix, const std::string& text) const {
    // A line break inside the text would start a line the scheduler reads
    // without its prefix; it becomes a space.
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(out_, "%s: %s\n", prefix, line.c_str());
    std::fflush(out_);
}

}  // namespace rastertovx
