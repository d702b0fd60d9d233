#include "ppd_writer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>

#include "model_query.h"
#include "page_fields.h"
#include "ppd_names.h"

namespace ppdgen {

namespace {

// The suffix of the page sizes printed with the full page area.
constexpr char kFullAreaSuffix[] = ".Full";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

std::string Pt(int mm100) { return Format("%.2f", PointsOf(mm100)); }

struct SizeEntry {
    std::string keyword, text;
    int width, height;  // 1/100 mm
    Area area;
    int areaMode;
};

std::vector<SizeEntry> SizeEntries(const ModelSettings& s) {
    std::vector<SizeEntry> out;
    for (const Paper& p : s.papers) {
        const PpdName name = PaperPpdName(p.code, PointsOf(p.width), PointsOf(p.height));
        out.push_back({name.keyword, name.text, p.width, p.height, p.normal, 0});
        const bool sameArea = p.full.left == p.normal.left && p.full.top == p.normal.top &&
                              p.full.width == p.normal.width && p.full.length == p.normal.length;
        if (!sameArea)
            out.push_back({name.keyword + kFullAreaSuffix, name.text + " (full page area)", p.width, p.height, p.full,
                           kFullAreaMode});
    }
    return out;
}

void PageSizeOption(std::string& o, const char* option, const char* order, const std::vector<SizeEntry>& sizes,
                    const std::string& def) {
    o += Format("*OpenUI *%s/Media Size: PickOne\n*OrderDependency: %s AnySetup *%s\n*Default%s: %s\n", option, order,
                option, option, def.c_str());
    for (const SizeEntry& e : sizes)
        o += Format("*%s %s/%s: \"<</PageSize[%s %s]/ImagingBBox null/cupsInteger%d %d>>setpagedevice\"\n", option,
                    e.keyword.c_str(), e.text.c_str(), Pt(e.width).c_str(), Pt(e.height).c_str(),
                    rastertovx::kFieldAreaMode, e.areaMode);
    o += Format("*CloseUI: *%s\n\n", option);
}

const char* AdjustName(int v) { return v < 0 ? "Minus3" : v > 0 ? "Plus3" : "None"; }
const char* AdjustText(int v) { return v < 0 ? "-3" : v > 0 ? "+3" : "0 (no change)"; }

}  // namespace

bool WritePpd(const ModelSettings& s, const PpdIdentity& id, std::string& o, std::string& error) {
    o.clear();
    // Each quality sets the resolution the database gives it; the PPD can say
    // so only when that resolution does not depend on the media.
    std::map<int32_t, std::pair<int, int>> qualityDpi;
    for (const Media& m : s.media)
        for (const auto& list : m.qualities)
            for (const QualityMode& qm : list) {
                auto [it, added] = qualityDpi.emplace(qm.quality, std::make_pair(qm.dpiX, qm.dpiY));
                if (!added && it->second != std::make_pair(qm.dpiX, qm.dpiY)) {
                    error = "quality " + std::to_string(qm.quality) + " prints at different resolutions";
                    return false;
                }
            }
    std::vector<int32_t> qualities;
    for (int32_t q : s.qualities)
        if (qualityDpi.count(q) != 0) qualities.push_back(q);
    const Media* defMedia = nullptr;
    for (const Media& m : s.media)
        if (m.isDefault && defMedia == nullptr) defMedia = &m;
    if (defMedia == nullptr || qualities.empty()) {
        error = "no default media or no quality with a print mode";
        return false;
    }
    const std::vector<SizeEntry> sizes = SizeEntries(s);
    // The default paper: A4, else Letter, else the first listed.
    std::string defSize = sizes.front().keyword;
    for (const char* preferred : {"Letter", "A4"})
        for (const SizeEntry& e : sizes)
            if (e.keyword == preferred) defSize = preferred;
    const bool colour = s.bitsPerPixel[0] == 24;
    if (!colour && s.bitsPerPixel[0] != 8) {
        error = "colour mode prints " + std::to_string(s.bitsPerPixel[0]) + " bits per pixel";
        return false;
    }
    if (s.bitsPerPixel[1] != 8) {
        error = "monochrome mode prints " + std::to_string(s.bitsPerPixel[1]) + " bits per pixel";
        return false;
    }

    o += "*PPD-Adobe: \"4.3\"\n";
    o += "*% The model's settings as the model database answers them, written by vxppdgen.\n";
    o += "*FormatVersion: \"4.3\"\n";
    o += Format("*FileVersion: \"%s\"\n", id.version.c_str());
    o += "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n";
    o += "*PCFileName: \"VXDRIVER.PPD\"\n";
    o += "*Manufacturer: \"VX\"\n*Product: \"(VX Inkjet)\"\n*ModelName: \"VX Inkjet\"\n";
    o += "*ShortNickName: \"VX Inkjet\"\n";
    o += Format("*NickName: \"VX Inkjet, vxdriver %s\"\n", id.version.c_str());
    o += "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n";
    o += Format("*ColorDevice: %s\n*DefaultColorSpace: %s\n", colour ? "True" : "False", colour ? "RGB" : "Gray");
    o += "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n";
    o += "*cupsVersion: 2.4\n*cupsModelNumber: 0\n*cupsManualCopies: True\n";
    o += "*cupsFilter: \"application/vnd.cups-raster 100 rastertovx\"\n";
    if (!id.tableDirectory.empty()) {
        if (id.tableDirectory.find_first_of("\"\n\r") != std::string::npos) {
            error = "the table directory cannot be written as a PPD string";
            return false;
        }
        o += Format("*%s: \"%s\"\n", rastertovx::kTableDirectoryAttribute, id.tableDirectory.c_str());
    }
    o += "\n";

    // Papers: every printable paper, and its full-area variant where the
    // database gives that mode another printable area.
    PageSizeOption(o, "PageSize", "10", sizes, defSize);
    PageSizeOption(o, "PageRegion", "10", sizes, defSize);
    o += Format("*DefaultImageableArea: %s\n", defSize.c_str());
    for (const SizeEntry& e : sizes) {
        const Area& a = e.area;
        o += Format("*ImageableArea %s/%s: \"%s %s %s %s\"\n", e.keyword.c_str(), e.text.c_str(), Pt(a.left).c_str(),
                    Pt(e.height - a.top - a.length).c_str(), Pt(a.left + a.width).c_str(), Pt(e.height - a.top).c_str());
    }
    o += Format("\n*DefaultPaperDimension: %s\n", defSize.c_str());
    for (const SizeEntry& e : sizes)
        o += Format("*PaperDimension %s/%s: \"%s %s\"\n", e.keyword.c_str(), e.text.c_str(), Pt(e.width).c_str(),
                    Pt(e.height).c_str());
    o += "\n";
    if (s.custom.available) {
        const CustomPaper& c = s.custom;
        o += "*VariablePaperSize: True\n";
        o += Format("*MaxMediaWidth: \"%s\"\n*MaxMediaHeight: \"%s\"\n", Pt(c.maxWidth).c_str(), Pt(c.maxHeight).c_str());
        o += Format("*HWMargins: %s %s %s %s\n", Pt(c.left).c_str(), Pt(c.bottom).c_str(), Pt(c.right).c_str(),
                    Pt(c.top).c_str());
        o += Format("*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null/cupsInteger%d 0>>"
                    "setpagedevice\"\n",
                    rastertovx::kFieldAreaMode);
        o += Format("*ParamCustomPageSize Width: 1 points %s %s\n", Pt(c.minWidth).c_str(), Pt(c.maxWidth).c_str());
        o += Format("*ParamCustomPageSize Height: 2 points %s %s\n", Pt(c.minHeight).c_str(), Pt(c.maxHeight).c_str());
        o += "*ParamCustomPageSize WidthOffset: 3 points 0 0\n*ParamCustomPageSize HeightOffset: 4 points 0 0\n";
        o += "*ParamCustomPageSize Orientation: 5 int 0 0\n\n";
    }

    o += "*OpenUI *ColorModel/Colour Mode: PickOne\n*OrderDependency: 10 AnySetup *ColorModel\n";
    o += Format("*DefaultColorModel: %s\n", colour ? "RGB" : "Gray");
    if (colour) o += "*ColorModel RGB/Colour: \"<</cupsColorSpace 1/cupsColorOrder 0/cupsBitsPerColor 8>>setpagedevice\"\n";
    o += "*ColorModel Gray/Monochrome: \"<</cupsColorSpace 0/cupsColorOrder 0/cupsBitsPerColor 8>>setpagedevice\"\n";
    o += "*CloseUI: *ColorModel\n\n";

    o += "*OpenUI *MediaType/Media Type: PickOne\n*OrderDependency: 10 AnySetup *MediaType\n";
    o += Format("*DefaultMediaType: %s\n", MediaPpdName(defMedia->code).keyword.c_str());
    for (const Media& m : s.media) {
        const PpdName n = MediaPpdName(m.code);
        o += Format("*MediaType %s/%s: \"<</MediaType(%s)/cupsMediaType %d>>setpagedevice\"\n", n.keyword.c_str(),
                    n.text.c_str(), n.keyword.c_str(), m.code);
    }
    o += "*CloseUI: *MediaType\n\n";

    o += "*OpenUI *VXQuality/Print Quality: PickOne\n*OrderDependency: 20 AnySetup *VXQuality\n";
    o += Format("*DefaultVXQuality: %d\n", defMedia->defaultQuality[0]);
    for (int32_t q : qualities) {
        const auto [x, y] = qualityDpi.at(q);
        o += Format("*VXQuality %d/Quality %d (%d dpi): \"<</cupsInteger%d %d/HWResolution[%d %d]>>setpagedevice\"\n", q,
                    q, x, rastertovx::kFieldQuality, q, x, y);
    }
    o += "*CloseUI: *VXQuality\n";
    const auto [dx, dy] = qualityDpi.at(defMedia->defaultQuality[0]);
    if (dx == dy)
        o += Format("*DefaultResolution: %ddpi\n\n", dx);
    else
        o += Format("*DefaultResolution: %dx%ddpi\n\n", dx, dy);

    // A quality a media does not list in either colour mode is constrained
    // against the media; one listed in a single colour mode against both.
    std::string plain, threeWay;
    for (const Media& m : s.media) {
        const std::string mk = MediaPpdName(m.code).keyword;
        for (int32_t q : qualities) {
            bool listed[2];
            for (int mode = 0; mode < 2; ++mode) {
                int x = 0, y = 0;
                listed[mode] = s.Resolution(m.code, q, mode, x, y);
            }
            if (!listed[0] && !listed[1]) {
                plain += Format("*UIConstraints: *MediaType %s *VXQuality %d\n", mk.c_str(), q);
                plain += Format("*UIConstraints: *VXQuality %d *MediaType %s\n", q, mk.c_str());
            } else if (!listed[0] || !listed[1]) {
                threeWay += Format("*cupsUIConstraints %s_%d: \"*MediaType %s *VXQuality %d *ColorModel %s\"\n",
                                   mk.c_str(), q, mk.c_str(), q, listed[0] ? "Gray" : "RGB");
            }
        }
    }
    o += plain + threeWay + "\n";

    // Calibration of the table file's tone curves, per ink.
    o += "*OpenGroup: Calibration/Calibration\n";
    o += "*OpenUI *VXCalibration/Calibration: PickOne\n*OrderDependency: 30 AnySetup *VXCalibration\n";
    o += "*DefaultVXCalibration: On\n";
    o += Format("*VXCalibration On/Adjusted tone curves: \"<</cupsInteger%d 0>>setpagedevice\"\n",
                rastertovx::kFieldCalibrationOff);
    o += Format("*VXCalibration Off/Table file as it is: \"<</cupsInteger%d 1>>setpagedevice\"\n",
                rastertovx::kFieldCalibrationOff);
    o += "*CloseUI: *VXCalibration\n";
    const struct {
        const char* keyword;
        const char* text;
        int field;
    } inks[] = {{"VXAdjustCyan", "Cyan", rastertovx::kFieldAdjustCyan},
                {"VXAdjustMagenta", "Magenta", rastertovx::kFieldAdjustMagenta},
                {"VXAdjustYellow", "Yellow", rastertovx::kFieldAdjustYellow},
                {"VXAdjustBlack", "Black", rastertovx::kFieldAdjustBlack}};
    for (const auto& ink : inks) {
        o += Format("*OpenUI *%s/%s Adjustment: PickOne\n*OrderDependency: 30 AnySetup *%s\n*Default%s: None\n",
                    ink.keyword, ink.text, ink.keyword, ink.keyword);
        for (int v : {-3, 0, 3})
            o += Format("*%s %s/%s: \"<</cupsInteger%d %d>>setpagedevice\"\n", ink.keyword, AdjustName(v),
                        AdjustText(v), ink.field, v);
        o += Format("*CloseUI: *%s\n", ink.keyword);
    }
    o += "*CloseGroup: Calibration\n\n";

    o += "*DefaultFont: Courier\n*Font Courier: Standard \"(002.004S)\" Standard ROM\n";
    o += "*% End of the PPD\n";
    return true;
}

}  // namespace ppdgen
