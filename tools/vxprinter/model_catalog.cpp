/*
 * Reads what the printer model offers (papers, media, qualities, resolutions) out of the host's
 * database into a Catalog, and answers lookups on it. The database is asked in steps: a parameter
 * such as paper, colour mode or media is set first, and the next query is answered for that
 * setting, so the order of Set and query calls matters. CollectCatalog reads papers and then media
 * through one Database object; SharedCatalog does this once per process and keeps the result. The
 * Find methods return pointers into the catalog's own vectors, which hold only while those vectors
 * are unchanged.
 */
#include "model_catalog.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "database.h"

namespace vxprinter {

namespace {

using vxhost::Database;
namespace key = vxhost::key;
namespace param = vxhost::param;

constexpr uint32_t kMaxCustomSize = 4101;  // width, length
constexpr uint32_t kMinCustomSize = 4102;  // width, length

// Media type keywords of the database's media codes: the two media IPP has a
// word for; every other media gets a vendor keyword carrying its code.
struct NamedMedia {
    int32_t code;
    const char* keyword;
};
constexpr NamedMedia kMediaKeywords[] = {{1, "stationery"}, {2, "transparency"}};

// Succeeds only if the key holds exactly two numbers; otherwise a and b keep their old values.
bool TwoNumbers(const Database& db, uint32_t k, int& a, int& b) {
    std::vector<int32_t> v;
    if (!db.Numbers(k, v) || v.size() != 2) return false;
    a = v[0];
    b = v[1];
    return true;
}

// Width and length come from one key, top and left from another. If the second is missing, the
// area is left half filled, so callers must not use it after a false result.
bool ReadArea(const Database& db, Area& area) {
    return TwoNumbers(db, key::kPrintableArea, area.width, area.length) &&
           TwoNumbers(db, key::kMargins, area.top, area.left);
}

bool ReadPapers(Database& db, Catalog& out, std::string& error) {
    std::vector<ListItem> items;
    if (!db.List(key::kPrintablePapers, items) || items.empty()) {
        error = "the database lists no printable paper";
        return false;
    }
    for (const ListItem& item : items) {
        const auto code = static_cast<int32_t>(item.optionValue);
        // The custom paper has limits instead of a fixed size, so it goes to out.custom and gets
        // no entry in out.papers.
        if (code == vxhost::kCustomPaper) {
            CustomLimits& c = out.custom;
            if (!TwoNumbers(db, kMaxCustomSize, c.maxWidth, c.maxLength) ||
                !TwoNumbers(db, kMinCustomSize, c.minWidth, c.minLength)) {
                error = "the database lists the custom paper but gives no size limits";
                return false;
            }
            // Limits that make no sense, such as a minimum of 0 or one above the maximum, only
            // switch custom sizes off; missing limits fail the whole read.
            c.available = c.minWidth > 0 && c.minLength > 0 && c.minWidth <= c.maxWidth && c.minLength <= c.maxLength;
            continue;
        }
        Paper p;
        p.code = code;
        // Paper and area mode must be set before the size and area are read, because the answers
        // depend on them.
        db.Set(param::kPaper, code);
        db.Set(param::kAreaMode, 0);
        if (!TwoNumbers(db, key::kPaperSize, p.width, p.length) || p.width <= 0 || p.length <= 0 ||
            !ReadArea(db, p.normal)) {
            error = "the database gives no size or printable area for paper " + std::to_string(code);
            return false;
        }
        db.Set(param::kAreaMode, vxhost::kFullAreaMode);
        // The full area is optional. The whole normal area is copied, which also replaces whatever
        // a half-successful read left in p.full.
        if (!ReadArea(db, p.full)) p.full = p.normal;
        db.Set(param::kAreaMode, 0);
        p.pwgName = PaperPwgName(code, p.width, p.length);
        out.papers.push_back(p);
    }
    // Puts the parameter back so that ReadMedia, which uses the same Database, does not start with
    // the last paper selected.
    db.Set(param::kPaper, 0);
    // A list holding nothing but the custom paper ends here. DefaultPaper relies on at least one
    // entry.
    if (out.papers.empty()) {
        error = "the database lists no printable paper of a fixed size";
        return false;
    }
    return true;
}

// Walks colour mode, then media, then quality, setting each parameter before asking for the next
// level. Index 0 or 1 of the per-mode arrays is the value given to the colour mode parameter.
bool ReadMedia(Database& db, Catalog& out, std::string& error) {
    for (int mode = 0; mode < 2; ++mode) {
        db.Set(param::kColourMode, mode);
        std::vector<int32_t> bits;
        if (!db.Numbers(key::kBitsPerPixel, bits) || bits.size() != 1) {
            error = "the database gives no bits per pixel";
            return false;
        }
        out.bitsPerPixel[static_cast<size_t>(mode)] = bits[0];
        std::vector<ListItem> items;
        if (!db.List(key::kMediaList, items)) {
            error = "the database lists no media";
            return false;
        }
        for (const ListItem& item : items) {
            const auto code = static_cast<int32_t>(item.optionValue);
            // A media listed in both modes gets one entry: the second pass finds the one made in
            // the first and fills its other quality list.
            auto it = std::find_if(out.media.begin(), out.media.end(), [&](const MediaType& m) { return m.code == code; });
            if (it == out.media.end()) {
                MediaType m;
                m.code = code;
                m.keyword = MediaKeyword(code);
                out.media.push_back(m);
                // push_back may move the vector's storage, so the iterator is taken again
                // afterwards.
                it = out.media.end() - 1;
            }
            // Only the list for mode 0 decides the default media; flags in mode 1 are ignored.
            if (mode == 0 && item.defaultFlag != 0) it->isDefault = true;
            db.Set(param::kMedia, code);
            std::vector<ListItem> qualities;
            if (!db.List(key::kQualityList, qualities) || qualities.empty()) {
                error = "the database lists no quality for media " + std::to_string(code);
                return false;
            }
            // This reference stays good for the loop below because nothing is added to out.media
            // until the next media.
            auto& list = it->qualities[static_cast<size_t>(mode)];
            for (const ListItem& q : qualities) {
                QualityMode qm;
                qm.quality = static_cast<int32_t>(q.optionValue);
                qm.rank = static_cast<int32_t>(q.attr1);
                qm.resolutionClass = static_cast<int32_t>(q.attr2);
                db.Set(param::kQuality, qm.quality);
                if (!TwoNumbers(db, key::kResolution, qm.dpiX, qm.dpiY) || qm.dpiX <= 0 || qm.dpiY <= 0) {
                    error = "the database gives no resolution for media " + std::to_string(code) + " quality " +
                            std::to_string(qm.quality);
                    return false;
                }
                // If several qualities are flagged, the last one wins.
                if (q.defaultFlag != 0) it->defaultQuality[static_cast<size_t>(mode)] = qm.quality;
                list.push_back(qm);
                const std::array<int, 2> dpi{qm.dpiX, qm.dpiY};
                if (std::find(out.resolutions.begin(), out.resolutions.end(), dpi) == out.resolutions.end())
                    out.resolutions.push_back(dpi);
            }
            // Zero means no quality was flagged, so the first listed one is used. The list cannot
            // be empty here, since an empty answer has already returned an error.
            if (it->defaultQuality[static_cast<size_t>(mode)] == 0)
                it->defaultQuality[static_cast<size_t>(mode)] = list.front().quality;
            // Cleared before the next media, whose quality list would otherwise be asked for with
            // this media's quality still set.
            db.Set(param::kQuality, 0);
        }
    }
    db.Set(param::kColourMode, 0);
    db.Set(param::kMedia, 0);
    if (out.media.empty()) {
        error = "the database lists no media";
        return false;
    }
    // A media listed in one colour mode only takes the other mode's qualities.
    for (MediaType& m : out.media)
        for (size_t mode = 0; mode < 2; ++mode)
            if (m.qualities[mode].empty()) {
                // The other mode is sure to have entries: a media is only added while reading a
                // mode, and that mode then fills its list or the read fails.
                m.qualities[mode] = m.qualities[1 - mode];
                m.defaultQuality[mode] = m.defaultQuality[1 - mode];
            }
    // Guarantees at least one default, the first listed if none was flagged.
    if (std::none_of(out.media.begin(), out.media.end(), [](const MediaType& m) { return m.isDefault; }))
        out.media.front().isDefault = true;
    // Orders by horizontal and then vertical resolution: 300 x 300, 600 x 300, 600 x 600.
    std::sort(out.resolutions.begin(), out.resolutions.end());
    return true;
}

}  // namespace

std::string PaperPwgName(int32_t code, int width, int length) {
    // A standard size has its PWG name; a size of the model family's own gets
    // a name of the "om" class (metric, other) that carries its code.
    pwg_media_t* media = pwgMediaForSize(width, length);
    // Sizes are in hundredths of a millimetre, so 100 allows 1 mm of difference on each side;
    // 21000 x 29700 gives iso_a4_210x297mm. Names starting with custom_ are made up by CUPS for
    // sizes it does not know, and are passed over.
    if (media != nullptr && media->pwg != nullptr && std::strncmp(media->pwg, "custom_", 7) != 0 &&
        std::abs(media->width - width) <= 100 && std::abs(media->length - length) <= 100)
        return media->pwg;
    // For example, code 300 at 12300 x 20000 with no standard match becomes
    // om_paper-300_123x200mm. If the name cannot be formatted, plain paper-300 is returned.
    char name[128];
    const std::string self = "paper-" + std::to_string(code);
    if (!pwgFormatSizeName(name, sizeof name, "om", self.c_str(), width, length, "mm")) return self;
    return name;
}

// Code 1 gives stationery and code 7 gives vx-media-7. Different codes must give different
// keywords, since FindMediaKeyword finds the media again by this text.
std::string MediaKeyword(int32_t code) {
    for (const NamedMedia& m : kMediaKeywords)
        if (m.code == code) return m.keyword;
    return "vx-media-" + std::to_string(code);
}

const Paper* Catalog::FindPaper(const std::string& pwgName) const {
    for (const Paper& p : papers)
        if (p.pwgName == pwgName) return &p;
    return nullptr;
}

// Returns the first paper in database order that fits, not the nearest. Both sides must be within
// the tolerance, and a size with its sides swapped does not match. With a tolerance of 100, 20950
// x 29790 still finds a 21000 x 29700 paper.
const Paper* Catalog::FindPaperBySize(int width, int length, int tolerance) const {
    for (const Paper& p : papers)
        if (std::abs(p.width - width) <= tolerance && std::abs(p.length - length) <= tolerance) return &p;
    return nullptr;
}

const MediaType* Catalog::FindMedia(int32_t code) const {
    for (const MediaType& m : media)
        if (m.code == code) return &m;
    return nullptr;
}

const MediaType* Catalog::FindMediaKeyword(const std::string& keyword) const {
    for (const MediaType& m : media)
        if (m.keyword == keyword) return &m;
    return nullptr;
}

// Several media may be flagged, and the first one counts. Needs a catalog that was read
// successfully, as front() on an empty list is undefined.
const MediaType& Catalog::DefaultMedia() const {
    for (const MediaType& m : media)
        if (m.isDefault) return m;
    return media.front();
}

// A4 is found by its PWG name, so this depends on PaperPwgName having given it the standard one.
// Without A4 the first listed paper is used.
const Paper& Catalog::DefaultPaper() const {
    for (const Paper& p : papers)
        if (p.pwgName == "iso_a4_210x297mm") return p;
    return papers.front();
}

bool CollectCatalog(Catalog& out, std::string& error) {
    // Starts from an empty catalog, so a repeated call does not add to old entries. After a
    // failure, out may hold part of the data.
    out = Catalog{};
    Database db;
    return ReadPapers(db, out, error) && ReadMedia(db, out, error);
}

const Catalog* SharedCatalog(std::string& error) {
    static std::once_flag once;
    static Catalog catalog;
    static std::string failure;
    static bool ok = false;
    // Threads that arrive during the first read wait for it to finish. A failed read is remembered
    // too: later calls get the same error text and the database is not asked again. The catalog is
    // static, so the returned pointer can be kept.
    std::call_once(once, [] { ok = CollectCatalog(catalog, failure); });
    if (!ok) {
        error = failure;
        return nullptr;
    }
    return &catalog;
}

}  // namespace vxprinter
