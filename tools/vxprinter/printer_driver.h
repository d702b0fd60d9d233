// The driver PAPPL knows the printer by: its capabilities from the model
// database (papers, page areas, media types, resolutions, colour modes), the
// printer's own settings as vendor attributes, the raster callbacks, raw
// command streams passed through, and the test chart as the test page.
#pragma once

#include <pappl/pappl.h>

namespace vxprinter {

inline constexpr char kDriverName[] = "vx-inkjet";
inline constexpr char kDriverDescription[] = "VX Raster Inkjet";
// The printer's own command stream, passed to the device as it is.
inline constexpr char kRawFormat[] = "application/vnd.vx-command-stream";

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);

}  // namespace vxprinter
