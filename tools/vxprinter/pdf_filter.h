// PDF documents: Ghostscript rasterises the job's file into PWG raster on a
// pipe, and the pages go through the driver's raster callbacks as they come.
// Ghostscript runs with a fixed argument vector (no shell), -dSAFER, and the
// document's path as a file argument.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace vxprinter {

inline constexpr char kPdfFormat[] = "application/pdf";

// The rasteriser's path: the first executable "gs" in a fixed list of system
// directories (not the search path of whoever started the server); empty
// when there is none.
std::string FindGhostscript();

// Registers the filter when a rasteriser is installed; false when none is.
bool AddPdfFilter(pappl_system_t* system);

}  // namespace vxprinter
