#include "model_settings.h"

#include <algorithm>
#include <cstring>

#include "model_query.h"

namespace ppdgen {

namespace {

// Driver-database keys.
constexpr uint32_t kPrintableArea = 4097;  // width, length
constexpr uint32_t kMargins = 4098;        // top, left
constexpr uint32_t kPaperSize = 4099;      // width, height
constexpr uint32_t kCustomArea = 4100;     // computed: left, width, top, length
constexpr uint32_t kMaxSize = 4101;
constexpr uint32_t kMinSize = 4102;
constexpr uint32_t kBitsPerPixel = 4103;
constexpr uint32_t kResolution = 4104;
constexpr uint32_t kMediaList = 4110;
constexpr uint32_t kPrintablePapers = 4112;
constexpr uint32_t kQualityList = 4118;

bool ReadArea(const ModelQuery& q, Area& area, std::string& error) {
    std::vector<int32_t> size, margins;
    if (!q.Numbers(kPrintableArea, size, error) || !q.Numbers(kMargins, margins, error)) return false;
    if (size.size() != 2 || margins.size() != 2) {
        error = "the printable area or the margins are not two numbers";
        return false;
    }
    area.width = size[0];
    area.length = size[1];
    area.top = margins[0];
    area.left = margins[1];
    return true;
}

bool ReadCustom(ModelQuery& q, CustomPaper& custom, std::string& error) {
    std::vector<int32_t> maxSize, minSize, area;
    if (!q.Numbers(kMaxSize, maxSize, error) || !q.Numbers(kMinSize, minSize, error)) return false;
    if (maxSize.size() != 2 || minSize.size() != 2) {
        error = "the custom paper limits are not two numbers each";
        return false;
    }
    custom.maxWidth = maxSize[0];
    custom.maxHeight = maxSize[1];
    custom.minWidth = minSize[0];
    custom.minHeight = minSize[1];
    q.Set(param::kPaper, kCustomPaper);
    q.Set(param::kCustomWidth, custom.minWidth);
    q.Set(param::kCustomHeight, custom.minHeight);
    q.Set(param::kAreaMode, 0);
    if (!q.Numbers(kCustomArea, area, error)) return false;
    if (area.size() != 4) {
        error = "the custom printable area is not four numbers";
        return false;
    }
    custom.left = area[0];
    custom.top = area[2];
    custom.right = custom.minWidth - area[0] - area[1];
    custom.bottom = custom.minHeight - area[2] - area[3];
    custom.available = true;
    return true;
}

}  // namespace

const Media* ModelSettings::FindMedia(int32_t code) const {
    for (const Media& m : media)
        if (m.code == code) return &m;
    return nullptr;
}

bool ModelSettings::Resolution(int32_t mediaCode, int32_t quality, int colourMode, int& dpiX, int& dpiY) const {
    const Media* m = FindMedia(mediaCode);
    if (m == nullptr) return false;
    for (const QualityMode& qm : m->qualities[static_cast<size_t>(colourMode)])
        if (qm.quality == quality) {
            dpiX = qm.dpiX;
            dpiY = qm.dpiY;
            return true;
        }
    return false;
}

bool CollectModelSettings(ModelSettings& out, std::string& error) {
    ModelQuery q;
    out = ModelSettings{};

    // Papers: the printable list, then each paper's size and its areas.
    std::vector<ListItem> items;
    if (!q.List(kPrintablePapers, items, error)) return false;
    for (const ListItem& item : items) {
        const auto code = static_cast<int32_t>(item.optionValue);
        if (code == kCustomPaper) {
            if (!ReadCustom(q, out.custom, error)) return false;
            continue;
        }
        Paper paper;
        paper.code = code;
        q.Set(param::kPaper, code);
        std::vector<int32_t> size;
        if (!q.Numbers(kPaperSize, size, error)) return false;
        if (size.size() != 2) {
            error = "the size of paper " + std::to_string(code) + " is not two numbers";
            return false;
        }
        paper.width = size[0];
        paper.height = size[1];
        q.Set(param::kAreaMode, 0);
        if (!ReadArea(q, paper.normal, error)) return false;
        q.Set(param::kAreaMode, kFullAreaMode);
        if (!ReadArea(q, paper.full, error)) return false;
        q.Set(param::kAreaMode, 0);
        out.papers.push_back(paper);
    }
    q.Set(param::kPaper, 0);
    if (out.papers.empty()) {
        error = "the database lists no printable paper";
        return false;
    }

    // Media and their qualities in both colour modes.
    for (int mode = 0; mode < 2; ++mode) {
        q.Set(param::kColourMode, mode);
        std::vector<int32_t> bits;
        if (!q.Numbers(kBitsPerPixel, bits, error)) return false;
        out.bitsPerPixel[static_cast<size_t>(mode)] = bits.at(0);
        if (!q.List(kMediaList, items, error)) return false;
        for (const ListItem& item : items) {
            const auto code = static_cast<int32_t>(item.optionValue);
            auto it = std::find_if(out.media.begin(), out.media.end(), [&](const Media& m) { return m.code == code; });
            if (it == out.media.end()) {
                out.media.push_back(Media{});
                it = out.media.end() - 1;
                it->code = code;
            }
            if (mode == 0 && item.defaultFlag != 0) it->isDefault = true;
            q.Set(param::kMedia, code);
            std::vector<ListItem> qualities;
            if (!q.List(kQualityList, qualities, error)) return false;
            auto& list = it->qualities[static_cast<size_t>(mode)];
            for (const ListItem& qi : qualities) {
                QualityMode qm;
                qm.quality = static_cast<int32_t>(qi.optionValue);
                q.Set(param::kQuality, qm.quality);
                std::vector<int32_t> dpi;
                if (!q.Numbers(kResolution, dpi, error)) return false;
                if (dpi.size() != 2 || dpi[0] <= 0 || dpi[1] <= 0) {
                    error = "the resolution of media " + std::to_string(code) + " quality " +
                            std::to_string(qm.quality) + " is not two positive numbers";
                    return false;
                }
                qm.dpiX = dpi[0];
                qm.dpiY = dpi[1];
                if (qi.defaultFlag != 0) it->defaultQuality[static_cast<size_t>(mode)] = qm.quality;
                list.push_back(qm);
            }
            if (list.empty()) {
                error = "media " + std::to_string(code) + " lists no quality";
                return false;
            }
            if (it->defaultQuality[static_cast<size_t>(mode)] == 0)
                it->defaultQuality[static_cast<size_t>(mode)] = list.front().quality;
            q.Set(param::kQuality, 0);
        }
    }
    q.Set(param::kColourMode, 0);
    q.Set(param::kMedia, 0);
    if (out.media.empty()) {
        error = "the database lists no media";
        return false;
    }
    if (std::none_of(out.media.begin(), out.media.end(), [](const Media& m) { return m.isDefault; }))
        out.media.front().isDefault = true;

    for (const Media& m : out.media)
        for (const auto& list : m.qualities)
            for (const QualityMode& qm : list)
                if (std::find(out.qualities.begin(), out.qualities.end(), qm.quality) == out.qualities.end())
                    out.qualities.push_back(qm.quality);
    std::sort(out.qualities.begin(), out.qualities.end());

    return true;
}

}  // namespace ppdgen
