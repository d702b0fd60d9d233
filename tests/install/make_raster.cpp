// make_raster OUT.ras: one A4 page at 600 dpi in colour on plain paper,
// quality 4, as the PPD's default settings rasterize it: a grey wedge over
// the top of the printable area.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    h.cupsWidth = 1200;
    h.cupsHeight = 300;
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsBytesPerLine = 3 * h.cupsWidth;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.PageSize[0] = 595;
    h.PageSize[1] = 842;
    h.cupsPageSize[0] = 595.28f;
    h.cupsPageSize[1] = 841.89f;
    h.cupsImagingBBox[0] = 9.64f;
    h.cupsImagingBBox[3] = 833.39f;
    h.cupsImagingBBox[2] = 9.64f + 144.0f;
    h.cupsImagingBBox[1] = 833.39f - 36.0f;
    h.cupsMediaType = 1;
    h.cupsInteger[0] = 4;
    h.NumCopies = 1;
    const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    bool ok = r != nullptr && cupsRasterWriteHeader2(r, &h) != 0;
    std::vector<unsigned char> line(h.cupsBytesPerLine);
    for (unsigned x = 0; x < h.cupsWidth; ++x) line[3 * x] = line[3 * x + 1] = line[3 * x + 2] =
        static_cast<unsigned char>(x * 255 / h.cupsWidth);
    for (unsigned y = 0; ok && y < h.cupsHeight; ++y)
        ok = cupsRasterWritePixels(r, line.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine;
    if (r != nullptr) cupsRasterClose(r);
    ::close(fd);
    return ok ? 0 : 1;
}
