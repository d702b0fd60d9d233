/*
 * Fills a ModelSettings by walking the model database: papers first, then media with their
 * qualities, then the device identity. All readers share one Database whose parameters act as the
 * current selection, so a reader sets paper, area mode, media, colour mode or quality before
 * asking a key that depends on it, and puts the selection back to 0 for the next. The first
 * failure stops the walk and leaves its reason in the error text. The lookups at the end work on
 * the collected data alone and ask the database nothing.
 */
#include "model_settings.h"

#include <algorithm>
#include <string_view>

#include "database.h"

namespace ppdgen {

namespace {

using vxhost::Database;
namespace key = vxhost::key;
namespace param = vxhost::param;

// LM key answering 1 when string 0 is a name this model reports itself under.
constexpr uint32_t kModelNameCheck = 8201;

// The maker and model names of the printer's device ID; the database is
// asked which model names it recognises.
constexpr std::string_view kManufacturer = "VX";
constexpr std::string_view kModelNames[] = {"N5Q0"};

// Asks the key a second time, because the helpers that failed answer only true or false. The
// result code is therefore meaningful only while the parameters are still those of the failed
// query, so call this before changing any.
std::string Failure(const Database& db, uint32_t k) {
    std::vector<uint8_t> bytes;
    const int32_t rc = db.Fetch(k, bytes);
    if (rc != DB_OK)
        return std::string("the model database answers ") + vxhost::DbResultName(rc) + " to key " + std::to_string(k);
    return "key " + std::to_string(k) + " is not of the expected shape";
}

// Insists on an exact count, so callers may index the result without checking it. A key that gives
// four numbers where two are expected is reported as "is not 2 numbers".
bool Numbers(const Database& db, uint32_t k, size_t count, std::vector<int32_t>& out, std::string& error) {
    if (db.Numbers(k, out) && out.size() == count) return true;
    error = out.empty() ? Failure(db, k) : "key " + std::to_string(k) + " is not " + std::to_string(count) + " numbers";
    return false;
}

bool List(const Database& db, uint32_t k, std::vector<ListItem>& out, std::string& error) {
    if (db.List(k, out)) return true;
    error = Failure(db, k);
    return false;
}

// Reads the area for whatever paper and area mode the caller has set in the database. The margins
// arrive as top, then left, the reverse of the order in Area.
bool ReadArea(const Database& db, Area& area, std::string& error) {
    std::vector<int32_t> size, margins;
    if (!Numbers(db, key::kPrintableArea, 2, size, error) || !Numbers(db, key::kMargins, 2, margins, error))
        return false;
    area.width = size[0];
    area.length = size[1];
    area.top = margins[0];
    area.left = margins[1];
    return true;
}

bool ReadCustom(Database& db, CustomPaper& custom, std::string& error) {
    std::vector<int32_t> maxSize, minSize, area;
    if (!Numbers(db, key::kLargestPaper, 2, maxSize, error) || !Numbers(db, key::kSmallestPaper, 2, minSize, error))
        return false;
    custom.maxWidth = maxSize[0];
    custom.maxHeight = maxSize[1];
    custom.minWidth = minSize[0];
    custom.minHeight = minSize[1];
    // The margins are asked for a custom paper of the smallest size, so the size limits have to be
    // known before these parameters can be set.
    db.Set(param::kPaper, vxhost::kCustomPaper);
    db.Set(param::kCustomWidth, custom.minWidth);
    db.Set(param::kCustomHeight, custom.minHeight);
    db.Set(param::kAreaMode, 0);
    if (!Numbers(db, key::kCustomArea, 4, area, error)) return false;
    custom.left = area[0];
    custom.top = area[2];
    // The four numbers are left margin, printable width, top margin and printable height, so the
    // far margins are what remains. With a smallest width of 10000, a left margin of 300 and a
    // printable width of 9400, the right margin is 300.
    custom.right = custom.minWidth - area[0] - area[1];
    custom.bottom = custom.minHeight - area[2] - area[3];
    custom.available = true;
    return true;
}

bool ReadPapers(Database& db, ModelSettings& out, std::string& error) {
    std::vector<ListItem> items;
    if (!List(db, key::kPrintablePapers, items, error)) return false;
    for (const ListItem& item : items) {
        const auto code = static_cast<int32_t>(item.optionValue);
        // The custom entry has no fixed size, so it fills the custom limits and is kept out of the
        // paper list. A database listing only this entry thus still fails the empty check below.
        if (code == vxhost::kCustomPaper) {
            if (!ReadCustom(db, out.custom, error)) return false;
            continue;
        }
        Paper paper;
        paper.code = code;
        db.Set(param::kPaper, code);
        std::vector<int32_t> size;
        if (!Numbers(db, key::kPaperSize, 2, size, error)) return false;
        paper.width = size[0];
        paper.height = size[1];
        db.Set(param::kAreaMode, 0);
        if (!ReadArea(db, paper.normal, error)) return false;
        db.Set(param::kAreaMode, vxhost::kFullAreaMode);
        if (!ReadArea(db, paper.full, error)) return false;
        // Back to normal mode, so that the next paper's size is not asked in full-area mode.
        db.Set(param::kAreaMode, 0);
        out.papers.push_back(paper);
    }
    db.Set(param::kPaper, 0);
    if (out.papers.empty()) {
        error = "the database lists no printable paper";
        return false;
    }
    return true;
}

// The qualities of the media set in `db`, in the colour mode set there.
bool ReadQualities(Database& db, Media& media, size_t mode, std::string& error) {
    // The list depends on the media and colour mode the caller has set; the quality is still 0
    // when it is asked.
    std::vector<ListItem> qualities;
    if (!List(db, key::kQualityList, qualities, error)) return false;
    auto& list = media.qualities[mode];
    for (const ListItem& qi : qualities) {
        QualityMode qm;
        qm.quality = static_cast<int32_t>(qi.optionValue);
        qm.rank = static_cast<int32_t>(qi.attr1);
        qm.resolutionClass = static_cast<int32_t>(qi.attr2);
        // The resolution key answers for the selected quality, so this must come before the query.
        db.Set(param::kQuality, qm.quality);
        std::vector<int32_t> dpi;
        if (!Numbers(db, key::kResolution, 2, dpi, error)) return false;
        if (dpi[0] <= 0 || dpi[1] <= 0) {
            error = "the resolution of media " + std::to_string(media.code) + " quality " + std::to_string(qm.quality) +
                    " is not two positive numbers";
            return false;
        }
        qm.dpiX = dpi[0];
        qm.dpiY = dpi[1];
        if (qi.defaultFlag != 0) media.defaultQuality[mode] = qm.quality;
        list.push_back(qm);
    }
    // Clears the last quality, so the next media's list is not asked under it.
    db.Set(param::kQuality, 0);
    if (list.empty()) {
        error = "media " + std::to_string(media.code) + " lists no quality";
        return false;
    }
    // A default of 0 means that no entry was flagged, and the first listed quality takes its
    // place.
    if (media.defaultQuality[mode] == 0) media.defaultQuality[mode] = list.front().quality;
    return true;
}

// Runs once for colour and once for monochrome and merges both lists by media code. A media listed
// in just one mode keeps an empty quality list and a default quality of 0 in the other.
bool ReadMedia(Database& db, ModelSettings& out, std::string& error) {
    std::vector<ListItem> items;
    for (size_t mode = 0; mode < 2; ++mode) {
        db.Set(param::kColourMode, static_cast<int32_t>(mode));
        std::vector<int32_t> bits;
        if (!Numbers(db, key::kBitsPerPixel, 1, bits, error)) return false;
        out.bitsPerPixel[mode] = bits[0];
        if (!List(db, key::kMediaList, items, error)) return false;
        for (const ListItem& item : items) {
            const auto code = static_cast<int32_t>(item.optionValue);
            auto it = std::find_if(out.media.begin(), out.media.end(), [&](const Media& m) { return m.code == code; });
            if (it == out.media.end()) {
                out.media.push_back(Media{});
                // Appending may move the vector's storage, so the iterator is taken afresh.
                it = out.media.end() - 1;
                it->code = code;
            }
            // Only the colour pass chooses the default media; a flag in the monochrome list is
            // ignored.
            if (mode == 0 && item.defaultFlag != 0) it->isDefault = true;
            db.Set(param::kMedia, code);
            if (!ReadQualities(db, *it, mode, error)) return false;
        }
    }
    db.Set(param::kColourMode, 0);
    db.Set(param::kMedia, 0);
    if (out.media.empty()) {
        error = "the database lists no media";
        return false;
    }
    if (std::none_of(out.media.begin(), out.media.end(), [](const Media& m) { return m.isDefault; }))
        out.media.front().isDefault = true;
    // Gathers the quality levels of both modes without repeats; the sort below then makes their
    // order independent of the media order.
    for (const Media& m : out.media)
        for (const auto& list : m.qualities)
            for (const QualityMode& qm : list)
                if (std::find(out.qualities.begin(), out.qualities.end(), qm.quality) == out.qualities.end())
                    out.qualities.push_back(qm.quality);
    std::sort(out.qualities.begin(), out.qualities.end());
    return true;
}

// The command set: the job-language name that frames the job start
// commands ("NAMESTART\n" ... "NAMEEND\n").
std::string CommandSetOf(const std::vector<uint8_t>& commands) {
    const std::string_view text(reinterpret_cast<const char*>(commands.data()), commands.size());
    // Finds the first "START\n" and walks back over the capital letters before it. In
    // "@ABCSTART\n" the walk stops at '@' and gives "ABC". With nothing but "START\n" the name is
    // empty, which the caller treats as an error.
    const size_t start = text.find("START\n");
    if (start == std::string_view::npos) return {};
    size_t begin = start;
    while (begin > 0 && text[begin - 1] >= 'A' && text[begin - 1] <= 'Z') --begin;
    return std::string(text.substr(begin, start - begin));
}

bool ReadDevice(Database& db, DeviceIdentity& device, std::string& error) {
    device.manufacturer = kManufacturer;
    for (std::string_view name : kModelNames) {
        // The model is recognised both by its own name and with the maker's before it.
        bool known = true;
        // The name check reads string 0, so the two spellings are set and asked one after the
        // other. Once one is refused, known stays false and the second is not fetched.
        for (const std::string& text : {std::string(name), device.manufacturer + " " + std::string(name)}) {
            db.SetStrings({text});
            std::vector<uint8_t> answer;
            // The answer must be the 32-bit number 1 with its low byte first; any other length or
            // value counts as not recognised.
            known = known && db.Fetch(vxhost::DbEntry::LM, kModelNameCheck, answer) == DB_OK && answer.size() == 4 &&
                    answer[0] == 1 && answer[1] == 0 && answer[2] == 0 && answer[3] == 0;
        }
        db.SetStrings({});
        if (known) {
            device.model = name;
            break;
        }
    }
    if (device.model.empty()) {
        error = "the database recognises none of the model names";
        return false;
    }
    std::vector<uint8_t> commands;
    const int32_t rc = db.Fetch(key::kJobStartCommands, commands);
    // A failed fetch and commands without a name both end as an empty string, so one check covers
    // them.
    device.commandSet = rc == DB_OK ? CommandSetOf(commands) : std::string();
    if (device.commandSet.empty()) {
        error = "the job start commands (key " + std::to_string(key::kJobStartCommands) + ") name no command set";
        return false;
    }
    return true;
}

}  // namespace

// The pointer refers into the media vector and is valid only until that vector changes.
const Media* ModelSettings::FindMedia(int32_t code) const {
    for (const Media& m : media)
        if (m.code == code) return &m;
    return nullptr;
}

// When this answers false, dpiX and dpiY are left untouched. The colour mode indexes a two-element
// array unchecked, so it must be 0 or 1.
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

// Copies the media's qualities into the form the shared chooser takes, so the ranking rule itself
// is not repeated here.
int32_t ModelSettings::QualityFor(int32_t mediaCode, int colourMode, PrintQuality wanted, int dpiX) const {
    const Media* m = FindMedia(mediaCode);
    if (m == nullptr) return 0;
    std::vector<vxhost::RankedQuality> listed;
    for (const QualityMode& q : m->qualities[static_cast<size_t>(colourMode)])
        listed.push_back({q.quality, q.rank, q.resolutionClass, q.dpiX});
    return vxhost::QualityFor(listed, m->defaultQuality[static_cast<size_t>(colourMode)], wanted, dpiX);
}

// Earlier contents of the result are discarded first. On failure it may hold what was read up to
// that point, so use it only when this answers true.
bool CollectModelSettings(ModelSettings& out, std::string& error) {
    Database db;
    out = ModelSettings{};
    return ReadPapers(db, out, error) && ReadMedia(db, out, error) && ReadDevice(db, out.device, error);
}

}  // namespace ppdgen
