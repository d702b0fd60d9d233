/*
 * Writes small raster files through libcups for tests to read back. A test makes a header with
 * MakeHeader, changes fields where it wants an odd page, pairs it with a byte function and a row
 * count, and hands the pages to WriteRaster with a path from TempPath. Removing the file is left
 * to the caller.
 */
#include "raster_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace rastertovx_test {

cups_page_header2_t MakeHeader(unsigned width, unsigned height, cups_cspace_t space, unsigned dpi) {
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    // Any space but these three counts as three channels, so a CMYK page needs its bits per pixel
    // and bytes per line set by the caller.
    const unsigned channels = (space == CUPS_CSPACE_W || space == CUPS_CSPACE_K || space == CUPS_CSPACE_SW) ? 1 : 3;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsColorSpace = space;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 8 * channels;
    h.cupsBytesPerLine = width * channels;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.HWResolution[0] = h.HWResolution[1] = dpi;
    h.PageSize[0] = 595;
    h.PageSize[1] = 842;
    h.cupsPageSize[0] = 595.0f;
    h.cupsPageSize[1] = 842.0f;
    h.NumCopies = 1;
    return h;
}

bool WriteRaster(const std::string& path, const std::vector<FixturePage>& pages) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    bool ok = r != nullptr;
    for (const FixturePage& page : pages) {
        if (!ok) break;
        cups_page_header2_t h = page.header;
        ok = cupsRasterWriteHeader2(r, &h) != 0;
        std::vector<uint8_t> line(h.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < page.rows; ++y) {
            for (unsigned i = 0; i < line.size(); ++i) line[i] = page.byte(y, i);
            ok = cupsRasterWritePixels(r, line.data(), static_cast<unsigned>(line.size())) == line.size();
        }
    }
    // cupsRasterClose leaves the descriptor open, so it is closed separately afterwards.
    if (r != nullptr) cupsRasterClose(r);
    ::close(fd);
    return ok;
}

std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/rastertovx_" + std::to_string(::getpid()) +
           "_" + name;
}

}  // namespace rastertovx_test
