// Messages to the printing system's scheduler on standard error, one a line,
// with the prefixes it reads: "ERROR:", "WARNING:", "INFO:", "DEBUG:",
// "ATTR:" (printer attributes such as the markers) and "PAGE:".
#pragma once

#include <cstdio>
#include <string>

namespace rastertovx {

class FilterMessages {
public:
    explicit FilterMessages(std::FILE* out = stderr) : out_(out) {}
    void Error(const std::string& text) const { Line("ERROR", text); }
    void Warning(const std::string& text) const { Line("WARNING", text); }
    void Info(const std::string& text) const { Line("INFO", text); }
    // Printer attributes: name=value pairs separated by spaces.
    void Attr(const std::string& text) const { Line("ATTR", text); }
    void Debug(const std::string& text) const { Line("DEBUG", text); }
    // One printed page: its number and the copies made of it.
    void Page(int number, int copies) const { Line("PAGE", std::to_string(number) + " " + std::to_string(copies)); }

private:
    void Line(const char* prefix, const std::string& text) const;
    std::FILE* out_;
};

}  // namespace rastertovx
