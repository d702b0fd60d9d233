/*
 * Turns the job's `overrides` attribute into a checked list of page changes and answers, page by
 * page, which colour mode and calibration values hold. Parse walks the collections and hands each
 * member to ReadMember, which fills one PageOverride; the list is stored only once every
 * collection has passed. The queries then scan that list front to back without changing it, so a
 * later override wins over an earlier one. Vendor values go through ApplyVendorValue twice: as a
 * trial while parsing and for real in ApplyVendor.
 */
#include "page_overrides.h"

#include <cstring>

namespace vxprinter {

namespace {

constexpr int kDocument = 1;  // the job's one document

// An empty list sets no limit, so an override without `pages` covers every page. Both ends count
// and order or overlap does not matter: with 7-7 and 2-4, n matches at 2, 3, 4 and 7.
bool InRanges(const std::vector<PageRange>& ranges, int n) {
    if (ranges.empty()) return true;
    for (const PageRange& r : ranges)
        if (n >= r.first && n <= r.last) return true;
    return false;
}

// Takes null because ippGetName may return it, and building a std::string from null is undefined.
std::string Quoted(const char* name) { return std::string("'") + (name != nullptr ? name : "") + "'"; }

// A member of 1setOf rangeOfInteger (an integer is taken as a range of one):
// every range from 1 up, its end not before its start.
bool ReadRanges(ipp_attribute_t* member, std::vector<PageRange>& out, std::string& error) {
    const char* name = ippGetName(member);
    const ipp_tag_t tag = ippGetValueTag(member);
    const int count = static_cast<int>(ippGetCount(member));
    // The count is checked before the loop, so a request over the cap stores nothing. Ranges are
    // appended to `out`, which lets `document-numbers` and `document-number` in one override add
    // up.
    if ((tag != IPP_TAG_RANGE && tag != IPP_TAG_INTEGER) || count < 1 || count > kMaxRanges) {
        error = Quoted(name) + " must be 1 to " + std::to_string(kMaxRanges) + " ranges of numbers";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        PageRange r;
        if (tag == IPP_TAG_RANGE) {
            int upper = 0;
            r.first = ippGetRange(member, i, &upper);
            r.last = upper;
        } else {
            r.first = r.last = ippGetInteger(member, i);
        }
        // 0-3 fails on its start and 5-2 on its end, while 3-3 passes. An integer has equal ends,
        // so only the first test can refuse it.
        if (r.first < 1 || r.last < r.first) {
            error = Quoted(name) + " holds the range " + std::to_string(r.first) + "-" + std::to_string(r.last) +
                    ", which names no pages counted from 1";
            return false;
        }
        out.push_back(r);
    }
    return true;
}

bool IsSelector(const char* name) {
    for (const char* s : kOverrideSelectors)
        if (std::strcmp(name, s) == 0) return true;
    return false;
}

// ReadMember asks this before it calls ApplyVendorValue, so a vendor setting outside these names
// is refused for pages even if the job itself may carry it.
bool IsVendorOverridable(const char* name) {
    if (std::strcmp(name, kCalibrationAttr) == 0) return true;
    for (const char* a : kAdjustAttrs)
        if (std::strcmp(name, a) == 0) return true;
    return false;
}

// Built from OverridesSupported so that the error text names the same attributes the printer
// advertises. Selectors are left out because they choose pages and change nothing on them.
std::string OverridableList() {
    std::string text;
    for (const std::string& name : OverridesSupported()) {
        if (IsSelector(name.c_str())) continue;
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// Reads one member into `out`, chosen by name. The error carries no position, since Parse puts the
// collection's number in front.
bool ReadMember(ipp_attribute_t* member, PageOverride& out, std::string& error) {
    const char* name = ippGetName(member);
    if (name == nullptr) {
        error = "a member without a name";
        return false;
    }
    if (std::strcmp(name, "pages") == 0) return ReadRanges(member, out.pages, error);
    // `pages` was handled above, so only the two document spellings get here.
    if (IsSelector(name)) return ReadRanges(member, out.documents, error);
    if (std::strcmp(name, kColorModeAttr) == 0) {
        const char* value = ippGetString(member, 0, nullptr);
        // A wrong tag, several values and an unknown keyword all fall through to the same error
        // below.
        if (ippGetValueTag(member) == IPP_TAG_KEYWORD && ippGetCount(member) == 1 && value != nullptr)
            for (const ColorModeName& m : kColorModes)
                if (std::strcmp(value, m.keyword) == 0) {
                    out.colorMode = m.mode;
                    return true;
                }
        error = Quoted(kColorModeAttr) + " must be one of auto, color or monochrome";
        return false;
    }
    if (IsVendorOverridable(name)) {
        const bool boolean = std::strcmp(name, kCalibrationAttr) == 0;
        if (ippGetCount(member) != 1 || ippGetValueTag(member) != (boolean ? IPP_TAG_BOOLEAN : IPP_TAG_INTEGER)) {
            error = Quoted(name) + (boolean ? " must be one boolean" : " must be one integer");
            return false;
        }
        // ApplyVendorValue takes its value as text; 64 bytes are ample for one boolean or one
        // integer.
        char value[64];
        ippAttributeString(member, value, sizeof value);
        // A trial run on throwaway settings: a value out of range is refused while the attribute
        // is read, not halfway through the printed job.
        VendorSettings scratch;
        if (!ApplyVendorValue(name, value, scratch, error)) return false;
        out.vendor.emplace_back(name, value);
        return true;
    }
    error = Quoted(name) + " cannot change from page to page (a page may override " + OverridableList() + ")";
    return false;
}

}  // namespace

// Combined from the same table ReadMember matches keywords against, so the mask and the accepted
// keywords cannot drift apart.
pappl_color_mode_t SupportedColorModes() {
    pappl_color_mode_t modes = 0;
    for (const ColorModeName& m : kColorModes) modes |= m.mode;
    return modes;
}

std::vector<std::string> OverridesSupported() {
    std::vector<std::string> names(kOverrideSelectors.begin(), kOverrideSelectors.end());
    names.emplace_back(kColorModeAttr);
    names.emplace_back(kCalibrationAttr);
    names.insert(names.end(), kAdjustAttrs.begin(), kAdjustAttrs.end());
    return names;
}

bool PageOverride::Covers(int document, int page) const { return InRanges(documents, document) && InRanges(pages, page); }

// With monochrome for 1-10 followed by color for 3-3, page 3 gets color, page 4 monochrome and
// page 11 no value, which leaves the job's own mode in force.
std::optional<pappl_color_mode_t> PageOverrides::ColorMode(int page) const {
    std::optional<pappl_color_mode_t> mode;
    for (const PageOverride& o : list_)
        if (o.colorMode && o.Covers(kDocument, page)) mode = o.colorMode;
    return mode;
}

// Page ranges are not looked at, so an override for a page the document never reaches still
// counts. `auto` counts as asking for colour too.
bool PageOverrides::AsksForColour() const {
    for (const PageOverride& o : list_)
        if (o.colorMode && *o.colorMode != PAPPL_COLOR_MODE_MONOCHROME && InRanges(o.documents, kDocument))
            return true;
    return false;
}

// Changes `settings` in place, so the caller passes a copy of the job's settings for each page.
// After a failure the values applied so far remain in it.
bool PageOverrides::ApplyVendor(int page, VendorSettings& settings, std::string& error) const {
    for (const PageOverride& o : list_) {
        if (!o.Covers(kDocument, page)) continue;
        for (const auto& [name, value] : o.vendor)
            if (!ApplyVendorValue(name, value, settings, error)) return false;
    }
    return true;
}

bool PageOverrides::Parse(ipp_attribute_t* attr, PageOverrides& out, std::string& error) {
    // Cleared before any check, so each failing return leaves `out` empty. A missing attribute is
    // a success with no overrides.
    out.list_.clear();
    if (attr == nullptr) return true;
    const int count = static_cast<int>(ippGetCount(attr));
    if (ippGetValueTag(attr) != IPP_TAG_BEGIN_COLLECTION || count < 1 || count > kMaxOverrides) {
        error = std::string(kOverridesAttr) + " must be 1 to " + std::to_string(kMaxOverrides) + " collections";
        return false;
    }
    std::vector<PageOverride> list;
    for (int i = 0; i < count; ++i) {
        ipp_t* col = ippGetCollection(attr, i);
        PageOverride o;
        bool selected = false;
        for (ipp_attribute_t* m = ippFirstAttribute(col); m != nullptr; m = ippNextAttribute(col)) {
            if (!ReadMember(m, o, error)) {
                error = std::string(kOverridesAttr) + " " + std::to_string(i + 1) + ": " + error;
                return false;
            }
            const char* name = ippGetName(m);
            selected = selected || (name != nullptr && IsSelector(name));
        }
        // A collection that selects nothing is refused instead of being applied to every page. One
        // that only selects pages passes and changes nothing.
        if (!selected) {
            error = std::string(kOverridesAttr) + " " + std::to_string(i + 1) +
                    ": names neither pages nor document-numbers";
            return false;
        }
        list.push_back(std::move(o));
    }
    out.list_ = std::move(list);
    return true;
}

bool OverridesOf(pappl_job_t* job, PageOverrides& out, std::string& error) {
    return PageOverrides::Parse(papplJobGetAttribute(job, kOverridesAttr), out, error);
}

}  // namespace vxprinter
