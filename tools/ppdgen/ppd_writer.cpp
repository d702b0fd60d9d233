/*
 * Builds a PPD by appending sections to one string, all from a plan worked out beforehand.
 * WritePpd first has Plan check the settings and derive the facts the sections share: each
 * quality's resolution, the page sizes and the defaults. The section writers then rely on those
 * checks, so they must not run when Plan has failed. Choices become small PostScript dictionaries
 * that set page header fields, and the numbered cupsInteger fields carry the settings that have no
 * standard field of their own.
 */
#include "ppd_writer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>

#include "database.h"
#include "page_fields.h"
#include "ppd_names.h"

namespace ppdgen {

namespace {

// The suffix of the page sizes printed with the full page area.
constexpr char kFullAreaSuffix[] = ".Full";

// The attribute lets the compiler check arguments against the format string; it stands on a
// separate declaration because GCC does not accept it on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf answers the length the whole text would have had, not what it stored, so the
    // length is capped at the 511 characters that fit before the terminator. A longer text is cut
    // there, and a formatting error gives an empty string.
    return n < 0 ? std::string() : std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

// PPD dimensions are in points: an A4 width of 21000 becomes "595.28".
std::string Pt(int mm100) { return Format("%.2f", PointsOf(mm100)); }

// Equal resolutions give "600dpi", unequal ones "1200x600dpi". The default, the choices and the
// constraints all take their names from here, so they match.
std::string DpiName(int x, int y) { return x == y ? Format("%ddpi", x) : Format("%dx%ddpi", x, y); }

// One choice of the page size options. The width and height are the PPD's, which can be slightly
// larger than the database's for a paper without a standard name; the area is the database's own.
struct SizeEntry {
    std::string keyword, text;
    int width, height;  // 1/100 mm
    Area area;
    // 0 for the normal area, kFullAreaMode for the ".Full" variant.
    int areaMode;
};

// What the whole PPD is written from, checked once.
struct PpdPlan {
    std::map<int32_t, std::pair<int, int>> qualityDpi;  // every quality's resolution
    std::vector<int32_t> qualities;                     // ascending
    std::set<std::pair<int, int>> resolutions;          // every resolution some quality prints
    // Points into the settings' media list, so the settings must stay alive and unchanged while
    // the plan is in use.
    const Media* defaultMedia = nullptr;
    std::vector<SizeEntry> sizes;
    std::string defaultSize;
    bool colour = false;
};

// Gives one entry for each paper, and a second one when its full area differs. A4 with two areas
// becomes "A4" and "A4.Full", both of the same dimensions and told apart by the area mode alone.
std::vector<SizeEntry> SizeEntries(const ModelSettings& s) {
    std::vector<SizeEntry> out;
    for (const Paper& p : s.papers) {
        // The printable areas keep the database's margins from the paper's
        // left and top edges on the PPD's size of the paper.
        const PpdPaper ppd = PaperForPpd(p.code, p.width, p.height);
        const PpdName& name = ppd.name;
        out.push_back({name.keyword, name.text, ppd.width, ppd.height, p.normal, 0});
        // All four values are compared, since two areas of the same size may still start at
        // different margins.
        const bool sameArea = p.full.left == p.normal.left && p.full.top == p.normal.top &&
                              p.full.width == p.normal.width && p.full.length == p.normal.length;
        if (!sameArea)
            out.push_back({name.keyword + kFullAreaSuffix, name.text + " (full page area)", ppd.width, ppd.height,
                           p.full, vxhost::kFullAreaMode});
    }
    return out;
}

// Fills `plan` step by step and stops at the first setting that a PPD cannot express. After a
// false answer the plan is only partly filled and must not be used.
bool Plan(const ModelSettings& s, PpdPlan& plan, std::string& error) {
    // Each quality sets the resolution the database gives it; the PPD can say
    // so only when that resolution does not depend on the media.
    for (const Media& m : s.media)
        for (const auto& list : m.qualities)
            for (const QualityMode& qm : list) {
                // emplace keeps an entry that is already there and answers where it is, so the
                // first media to list a quality sets its resolution and later ones are compared
                // with it. If quality 4 prints at 600x600 on one media and 1200x600 on another,
                // the plan is refused.
                auto [it, added] = plan.qualityDpi.emplace(qm.quality, std::make_pair(qm.dpiX, qm.dpiY));
                if (!added && it->second != std::make_pair(qm.dpiX, qm.dpiY)) {
                    error = "quality " + std::to_string(qm.quality) + " prints at different resolutions";
                    return false;
                }
                plan.resolutions.insert({qm.dpiX, qm.dpiY});
            }
    // A quality that no media has a print mode for is left out here. WriteQuality can therefore
    // look up each remaining one in qualityDpi without a miss. The order is that of the settings'
    // list.
    for (int32_t q : s.qualities)
        if (plan.qualityDpi.count(q) != 0) plan.qualities.push_back(q);
    // The first media marked as default wins if several are.
    for (const Media& m : s.media)
        if (m.isDefault && plan.defaultMedia == nullptr) plan.defaultMedia = &m;
    if (plan.defaultMedia == nullptr || plan.qualities.empty()) {
        error = "no default media or no quality with a print mode";
        return false;
    }
    plan.sizes = SizeEntries(s);
    if (plan.sizes.empty()) {
        error = "no paper size";
        return false;
    }
    // The default paper: A4, else Letter, else the first listed.
    plan.defaultSize = plan.sizes.front().keyword;
    // A later match overwrites an earlier one, so A4 stands last to win over Letter when both are
    // listed.
    for (const char* preferred : {"Letter", "A4"})
        for (const SizeEntry& e : plan.sizes)
            if (e.keyword == preferred) plan.defaultSize = preferred;
    // Index 0 is the colour mode and index 1 the monochrome one. 24 bits means three 8-bit
    // channels and makes an RGB PPD; 8 bits in the colour mode makes a grey-only one; another
    // depth has no matching ColorModel choice.
    plan.colour = s.bitsPerPixel[0] == 24;
    if (!plan.colour && s.bitsPerPixel[0] != 8) {
        error = "colour mode prints " + std::to_string(s.bitsPerPixel[0]) + " bits per pixel";
        return false;
    }
    if (s.bitsPerPixel[1] != 8) {
        error = "monochrome mode prints " + std::to_string(s.bitsPerPixel[1]) + " bits per pixel";
        return false;
    }
    // These texts go into quoted PPD strings and the device ID line. A quote or a line break would
    // end the string early, and a colon or semicolon would split the device ID's KEY:value;
    // fields.
    for (const std::string* text : {&s.device.manufacturer, &s.device.model, &s.device.commandSet})
        if (text->find_first_of("\"\n\r:;") != std::string::npos) {
            error = "the device ID text '" + *text + "' cannot be written in the PPD";
            return false;
        }
    return true;
}

// The device texts are written as they are, without escaping, which is why Plan has to check them
// first.
void WriteHeader(const ModelSettings& s, const PpdIdentity& id, const PpdPlan& plan, std::string& o) {
    const DeviceIdentity& d = s.device;
    o += "*PPD-Adobe: \"4.3\"\n";
    o += "*% The model's settings as the model database answers them, written by vxppdgen.\n";
    o += "*FormatVersion: \"4.3\"\n";
    o += Format("*FileVersion: \"%s\"\n", id.version.c_str());
    o += "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n";
    o += "*PCFileName: \"VXDRIVER.PPD\"\n";
    o += Format("*Manufacturer: \"%s\"\n", d.manufacturer.c_str());
    o += Format("*Product: \"(%s Inkjet)\"\n*ModelName: \"%s Inkjet\"\n", d.manufacturer.c_str(),
                d.manufacturer.c_str());
    o += Format("*ShortNickName: \"%s Inkjet\"\n", d.manufacturer.c_str());
    o += Format("*NickName: \"%s Inkjet, vxdriver %s\"\n", d.manufacturer.c_str(), id.version.c_str());
    // What the printer reports when it is plugged in, for the printing
    // system to match this driver.
    o += Format("*1284DeviceID: \"MFG:%s;MDL:%s;CMD:%s;CLS:PRINTER;DES:%s %s;\"\n", d.manufacturer.c_str(),
                d.model.c_str(), d.commandSet.c_str(), d.manufacturer.c_str(), d.model.c_str());
    o += "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n";
    o += Format("*ColorDevice: %s\n*DefaultColorSpace: %s\n", plan.colour ? "True" : "False",
                plan.colour ? "RGB" : "Gray");
    o += "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n";
    // cupsManualCopies tells the printing system that the printer does not make copies itself, so
    // repeated pages arrive in the raster.
    o += "*cupsVersion: 2.4\n*cupsModelNumber: 0\n*cupsManualCopies: True\n";
    o += "*cupsFilter: \"application/vnd.cups-raster 100 rastertovx\"\n";
}

// An empty directory writes no attribute, only the blank line that closes the header. Colons are
// allowed here, unlike in the device texts, because the path does not enter the device ID.
bool WriteTableDirectory(const PpdIdentity& id, std::string& o, std::string& error) {
    if (!id.tableDirectory.empty()) {
        if (id.tableDirectory.find_first_of("\"\n\r") != std::string::npos) {
            error = "the table directory cannot be written as a PPD string";
            return false;
        }
        o += Format("*%s: \"%s\"\n", rastertovx::kTableDirectoryAttribute, id.tableDirectory.c_str());
    }
    o += "\n";
    return true;
}

// PageSize and PageRegion must offer the same choices, so both are written from this one list. The
// area mode travels in a cupsInteger field because "A4" and "A4.Full" have equal PageSize values
// and could not be distinguished otherwise.
void PageSizeOption(std::string& o, const char* option, const std::vector<SizeEntry>& sizes, const std::string& def) {
    o += Format("*OpenUI *%s/Media Size: PickOne\n*OrderDependency: 10 AnySetup *%s\n*Default%s: %s\n", option, option,
                option, def.c_str());
    for (const SizeEntry& e : sizes)
        o += Format("*%s %s/%s: \"<</PageSize[%s %s]/ImagingBBox null/cupsInteger%d %d>>setpagedevice\"\n", option,
                    e.keyword.c_str(), e.text.c_str(), Pt(e.width).c_str(), Pt(e.height).c_str(),
                    rastertovx::kFieldAreaMode, e.areaMode);
    o += Format("*CloseUI: *%s\n\n", option);
}

// Papers: every printable paper, and its full-area variant where the
// database gives that mode another printable area; then the custom size.
void WritePapers(const ModelSettings& s, const PpdPlan& plan, std::string& o) {
    PageSizeOption(o, "PageSize", plan.sizes, plan.defaultSize);
    PageSizeOption(o, "PageRegion", plan.sizes, plan.defaultSize);
    o += Format("*DefaultImageableArea: %s\n", plan.defaultSize.c_str());
    for (const SizeEntry& e : plan.sizes) {
        const Area& a = e.area;
        // PPD coordinates start at the bottom left corner, while the area's top is measured down
        // from the upper edge, so the vertical values are flipped. With a height of 29700, a top
        // of 300 and a length of 29000, the area runs from 400 up to 29400.
        o += Format("*ImageableArea %s/%s: \"%s %s %s %s\"\n", e.keyword.c_str(), e.text.c_str(), Pt(a.left).c_str(),
                    Pt(e.height - a.top - a.length).c_str(), Pt(a.left + a.width).c_str(), Pt(e.height - a.top).c_str());
    }
    o += Format("\n*DefaultPaperDimension: %s\n", plan.defaultSize.c_str());
    for (const SizeEntry& e : plan.sizes)
        o += Format("*PaperDimension %s/%s: \"%s %s\"\n", e.keyword.c_str(), e.text.c_str(), Pt(e.width).c_str(),
                    Pt(e.height).c_str());
    o += "\n";
    // Without custom paper the section ends here, and the PPD offers fixed sizes only.
    if (!s.custom.available) return;
    const CustomPaper& c = s.custom;
    o += "*VariablePaperSize: True\n";
    o += Format("*MaxMediaWidth: \"%s\"\n*MaxMediaHeight: \"%s\"\n", Pt(c.maxWidth).c_str(), Pt(c.maxHeight).c_str());
    // The PPD order is left, bottom, right, top.
    o += Format("*HWMargins: %s %s %s %s\n", Pt(c.left).c_str(), Pt(c.bottom).c_str(), Pt(c.right).c_str(),
                Pt(c.top).c_str());
    // The five parameters arrive on the stack in the order numbered below. The three pops drop the
    // orientation and both offsets, leaving width and height; "5 -2 roll" then lifts these two
    // over the opened dictionary, the PageSize key and the opened array, so they land inside the
    // brackets. The area mode is 0, so a custom size uses the normal area.
    o += Format("*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null/cupsInteger%d 0>>"
                "setpagedevice\"\n",
                rastertovx::kFieldAreaMode);
    o += Format("*ParamCustomPageSize Width: 1 points %s %s\n", Pt(c.minWidth).c_str(), Pt(c.maxWidth).c_str());
    o += Format("*ParamCustomPageSize Height: 2 points %s %s\n", Pt(c.minHeight).c_str(), Pt(c.maxHeight).c_str());
    // The offsets and the orientation are fixed at 0, since the code above throws them away.
    o += "*ParamCustomPageSize WidthOffset: 3 points 0 0\n*ParamCustomPageSize HeightOffset: 4 points 0 0\n";
    o += "*ParamCustomPageSize Orientation: 5 int 0 0\n\n";
}

void WriteColourAndMedia(const ModelSettings& s, const PpdPlan& plan, std::string& o) {
    o += "*OpenUI *ColorModel/Colour Mode: PickOne\n*OrderDependency: 10 AnySetup *ColorModel\n";
    o += Format("*DefaultColorModel: %s\n", plan.colour ? "RGB" : "Gray");
    // RGB is offered only when the colour mode prints 24 bits. Gray is offered in either case, as
    // Plan has made sure that the monochrome mode prints 8 bits. Colour order 0 keeps a pixel's
    // channels together.
    if (plan.colour)
        o += "*ColorModel RGB/Colour: \"<</cupsColorSpace 1/cupsColorOrder 0/cupsBitsPerColor 8>>setpagedevice\"\n";
    o += "*ColorModel Gray/Monochrome: \"<</cupsColorSpace 0/cupsColorOrder 0/cupsBitsPerColor 8>>setpagedevice\"\n";
    o += "*CloseUI: *ColorModel\n\n";

    o += "*OpenUI *MediaType/Media Type: PickOne\n*OrderDependency: 10 AnySetup *MediaType\n";
    o += Format("*DefaultMediaType: %s\n", MediaPpdName(plan.defaultMedia->code).keyword.c_str());
    for (const Media& m : s.media) {
        const PpdName n = MediaPpdName(m.code);
        // cupsMediaType carries the database's own code, so the number reaches the filter even for
        // a media that has only a made-up keyword such as "Media300".
        o += Format("*MediaType %s/%s: \"<</MediaType(%s)/cupsMediaType %d>>setpagedevice\"\n", n.keyword.c_str(),
                    n.text.c_str(), n.keyword.c_str(), m.code);
    }
    o += "*CloseUI: *MediaType\n\n";
}

// The quality: the printing system's Draft/Normal/High, which the filter
// maps onto each media's qualities; the resolution, which picks a quality of
// that resolution; and the model's own quality levels, left to the filter by
// default. An explicit level sets its resolution.
void WriteQuality(const PpdPlan& plan, std::string& o) {
    o += "*OpenUI *cupsPrintQuality/Print Quality: PickOne\n*OrderDependency: 10 AnySetup *cupsPrintQuality\n";
    o += "*DefaultcupsPrintQuality: Normal\n";
    const std::pair<const char*, PrintQuality> classes[] = {
        {"Draft", PrintQuality::Draft}, {"Normal", PrintQuality::Normal}, {"High", PrintQuality::High}};
    for (const auto& [name, value] : classes)
        o += Format("*cupsPrintQuality %s/%s: \"<</cupsInteger%d %d>>setpagedevice\"\n", name, name,
                    rastertovx::kFieldPrintQuality, static_cast<int>(value));
    o += "*CloseUI: *cupsPrintQuality\n\n";

    // The default resolution is that of the default media's default quality in the colour mode, so
    // the untouched settings agree with each other.
    const auto [dx, dy] = plan.qualityDpi.at(plan.defaultMedia->defaultQuality[0]);
    o += "*OpenUI *Resolution/Resolution: PickOne\n*OrderDependency: 10 AnySetup *Resolution\n";
    o += Format("*DefaultResolution: %s\n", DpiName(dx, dy).c_str());
    // The set is sorted ascending by x, then y; walking it backwards lists the finest resolution
    // first.
    for (auto it = plan.resolutions.rbegin(); it != plan.resolutions.rend(); ++it) {
        const std::string name = DpiName(it->first, it->second);
        o += Format("*Resolution %s/%s: \"<</HWResolution[%d %d]>>setpagedevice\"\n", name.c_str(), name.c_str(),
                    it->first, it->second);
    }
    o += "*CloseUI: *Resolution\n\n";

    // Order 20 puts this option after Resolution, which has 10, so the HWResolution of an explicit
    // level replaces the one chosen there. Auto sends level 0 and no HWResolution, which leaves
    // the Resolution choice in force.
    o += "*OpenUI *VXQuality/Quality Level: PickOne\n*OrderDependency: 20 AnySetup *VXQuality\n";
    o += "*DefaultVXQuality: Auto\n";
    o += Format("*VXQuality Auto/Automatic: \"<</cupsInteger%d 0>>setpagedevice\"\n", rastertovx::kFieldQuality);
    for (int32_t q : plan.qualities) {
        const auto [x, y] = plan.qualityDpi.at(q);
        o += Format("*VXQuality %d/Level %d (%d dpi): \"<</cupsInteger%d %d/HWResolution[%d %d]>>setpagedevice\"\n", q,
                    q, x, rastertovx::kFieldQuality, q, x, y);
    }
    o += "*CloseUI: *VXQuality\n\n";
}

// A quality level a media does not list in either colour mode is
// constrained against the media; one listed in a single colour mode against
// both; a resolution no quality of a media prints, against the media.
void WriteConstraints(const ModelSettings& s, const PpdPlan& plan, std::string& o) {
    // Collected apart so that the pairwise constraints come out together, followed by the
    // three-option ones.
    std::string plain, threeWay;
    for (const Media& m : s.media) {
        const std::string mk = MediaPpdName(m.code).keyword;
        for (int32_t q : plan.qualities) {
            bool listed[2];
            for (int mode = 0; mode < 2; ++mode) {
                int x = 0, y = 0;
                // Only the answer matters here; the resolution it fills in is not used.
                listed[mode] = s.Resolution(m.code, q, mode, x, y);
            }
            if (!listed[0] && !listed[1]) {
                // A UIConstraints line names one direction only, so each conflict is written both
                // ways round.
                plain += Format("*UIConstraints: *MediaType %s *VXQuality %d\n", mk.c_str(), q);
                plain += Format("*UIConstraints: *VXQuality %d *MediaType %s\n", q, mk.c_str());
            } else if (!listed[0] || !listed[1]) {
                // The mode that lacks the quality is the one ruled out. If Matte lists quality 4
                // in colour only, the entry is named Matte_4 and forbids Matte, level 4 and Gray
                // together, while each two of them stay allowed.
                threeWay += Format("*cupsUIConstraints %s_%d: \"*MediaType %s *VXQuality %d *ColorModel %s\"\n",
                                   mk.c_str(), q, mk.c_str(), q, listed[0] ? "Gray" : "RGB");
            }
        }
        for (const auto& [x, y] : plan.resolutions) {
            bool printed = false;
            // One matching mode in either colour mode's list is enough to keep the resolution for
            // this media.
            for (const auto& list : m.qualities)
                for (const QualityMode& qm : list) printed = printed || (qm.dpiX == x && qm.dpiY == y);
            if (printed) continue;
            const std::string r = DpiName(x, y);
            plain += Format("*UIConstraints: *MediaType %s *Resolution %s\n", mk.c_str(), r.c_str());
            plain += Format("*UIConstraints: *Resolution %s *MediaType %s\n", r.c_str(), mk.c_str());
        }
    }
    o += plain + threeWay + "\n";
}

// Only the sign is looked at, which suits the steps -3, 0 and 3. Another step, say 5, would also
// be called "Plus3" and clash with the existing choice, so new steps need names here as well.
const char* AdjustName(int v) { return v < 0 ? "Minus3" : v > 0 ? "Plus3" : "None"; }
const char* AdjustText(int v) { return v < 0 ? "-3" : v > 0 ? "+3" : "0 (no change)"; }

// Calibration of the table file's tone curves, per ink.
void WriteCalibration(std::string& o) {
    o += "*OpenGroup: Calibration/Calibration\n";
    o += "*OpenUI *VXCalibration/Calibration: PickOne\n*OrderDependency: 30 AnySetup *VXCalibration\n";
    o += "*DefaultVXCalibration: On\n";
    // The field is an off switch: On writes 0 and Off writes 1, so a page that leaves the field at
    // zero is calibrated.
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
    // Each ink has its own option and its own field, so the four adjustments can be set
    // independently. The default, None, writes 0.
    for (const auto& ink : inks) {
        o += Format("*OpenUI *%s/%s Adjustment: PickOne\n*OrderDependency: 30 AnySetup *%s\n*Default%s: None\n",
                    ink.keyword, ink.text, ink.keyword, ink.keyword);
        for (int v : {-3, 0, 3})
            o += Format("*%s %s/%s: \"<</cupsInteger%d %d>>setpagedevice\"\n", ink.keyword, AdjustName(v),
                        AdjustText(v), ink.field, v);
        o += Format("*CloseUI: *%s\n", ink.keyword);
    }
    o += "*CloseGroup: Calibration\n\n";
}

}  // namespace

// Clears `o` before anything can fail. A refused plan leaves it empty, but a refused table
// directory leaves the header in it, so the text is usable only after a true answer.
bool WritePpd(const ModelSettings& s, const PpdIdentity& id, std::string& o, std::string& error) {
    o.clear();
    PpdPlan plan;
    if (!Plan(s, plan, error)) return false;
    WriteHeader(s, id, plan, o);
    if (!WriteTableDirectory(id, o, error)) return false;
    WritePapers(s, plan, o);
    WriteColourAndMedia(s, plan, o);
    WriteQuality(plan, o);
    WriteConstraints(s, plan, o);
    WriteCalibration(o);
    o += "*DefaultFont: Courier\n*Font Courier: Standard \"(002.004S)\" Standard ROM\n";
    o += "*% End of the PPD\n";
    return true;
}

}  // namespace ppdgen
