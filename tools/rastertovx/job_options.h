// What the job's options (the filter's fifth argument) ask of the page, for
// the settings the page header cannot tell: whether the job asked a
// resolution, and whether the page the filter receives is the paper the job
// asked for (the printing system substitutes its own size for a paper the
// printer does not offer).
#pragma once

#include <map>
#include <string>

namespace rastertovx {

using JobOptions = std::map<std::string, std::string>;

// The horizontal resolution the job asks with "Resolution" or
// "printer-resolution" (300dpi, 600x300dpi); 0 when it asks none.
int AskedResolution(const JobOptions& options);

// The paper the job asks with "media", "PageSize" or "PageRegion" (the first
// of a comma-separated media list), when its size can be known: a warning
// text when the page of `widthPt` x `heightPt` points is not that size, else
// empty.
std::string PaperMismatch(const JobOptions& options, double widthPt, double heightPt);

}  // namespace rastertovx
