// A picture printed as one page of a stream while it is being decoded, so
// that decoding overlaps the page's scaling, halftoning and output: its rows
// are pushed into the stream as they come, taken straight from a host
// decoder (which decodes on threads of its own), or read from libpng on a
// thread of their own.
#pragma once

#include <string>

#include "image.h"
#include "job_stream.h"

namespace vxhost {

// Begins a page for the opened picture, pushes all its rows and ends the page.
// On failure `pictureFailed` says whether the picture could not be decoded
// (the error names its file) rather than the stream failing.
bool StreamPicture(JobStream& stream, PictureReader& picture, std::string& error, bool& pictureFailed);

}  // namespace vxhost
