// JPEG and PNG documents: decoded here, within the system's image size
// limits, and laid on the page by PAPPL's own image placement
// (papplJobFilterImage, which calls the driver's raster callbacks). These
// take the place of PAPPL's built-in decoders, which open the job's file
// without checking that it is still there: a job cancelled while it is being
// started has none.
#pragma once

#include <pappl/pappl.h>

namespace vxprinter {

// Registers the decoders ahead of PAPPL's (they convert to the printer's own
// format, which PAPPL looks for first).
void AddImageFilters(pappl_system_t* system, const char* printerFormat);

}  // namespace vxprinter
