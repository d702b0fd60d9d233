// What the model database offers a printer application: the printable papers
// with their sizes and printable areas in both page-area modes, the custom
// size limits, the media with the qualities of each colour mode and their
// resolutions, and the IPP names the application gives them. Lengths are in
// hundredths of a millimetre, as the database and IPP both count them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vxprinter {

struct Area {
    int left = 0, top = 0;      // margins from the paper's left and top edges
    int width = 0, length = 0;  // the printable area
    int Right(int paperWidth) const { return paperWidth - left - width; }
    int Bottom(int paperLength) const { return paperLength - top - length; }
};

struct Paper {
    int32_t code = 0;
    std::string pwgName;  // PWG self-describing media size name
    int width = 0, length = 0;
    Area normal, full;  // normal page area, and the full page area (setting 52 = 5)
};

struct CustomLimits {
    bool available = false;
    int minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
};

struct QualityMode {
    int32_t quality = 0;
    int dpiX = 0, dpiY = 0;
    int32_t rank = 0;             // attr1 of the quality list: the rank within the media
    int32_t resolutionClass = 0;  // attr2: -4 high, -3 medium, -2 low, -1 draft
};

struct MediaType {
    int32_t code = 0;
    std::string keyword;  // the IPP media-type keyword
    bool isDefault = false;
    // Qualities of each colour mode (0 colour, 1 monochrome) in the list's
    // order, and the quality the list marks as the default.
    std::array<std::vector<QualityMode>, 2> qualities;
    std::array<int32_t, 2> defaultQuality{};
};

struct Catalog {
    std::vector<Paper> papers;  // printable papers in the database's order
    CustomLimits custom;
    std::vector<MediaType> media;
    std::vector<std::array<int, 2>> resolutions;  // every resolution some quality uses, ascending
    std::array<int, 2> bitsPerPixel{};            // colour, monochrome

    const Paper* FindPaper(const std::string& pwgName) const;
    const Paper* FindPaperBySize(int width, int length, int tolerance) const;
    const MediaType* FindMedia(int32_t code) const;
    const MediaType* FindMediaKeyword(const std::string& keyword) const;
    const MediaType& DefaultMedia() const;
    const Paper& DefaultPaper() const;  // A4 when listed, else the first paper
};

// The IPP names of the database's codes.
std::string PaperPwgName(int32_t code, int width, int length);
std::string MediaKeyword(int32_t code);

// Asks the database; false with `error` saying which answer is missing.
bool CollectCatalog(Catalog& out, std::string& error);

// The catalogue, collected once for the process (the database is constant).
const Catalog* SharedCatalog(std::string& error);

}  // namespace vxprinter
