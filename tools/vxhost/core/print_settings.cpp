/*
 * Turns a user's print choices into the complete settings of a job by questioning the database in
 * a fixed order. Each step reads an answer, checks it and stores it in the job; media, quality and
 * paper are also written back as database parameters, because later answers depend on them. The
 * last two steps ask the database nothing more and work from the initialisation record fetched
 * before them. The first step to fail ends the chain with its message in `error`, leaving the job
 * partly filled.
 */
#include "print_settings.h"

#include <array>
#include <cmath>
#include <cstring>

#include "band_layout.h"
#include "init_record_mode.h"

namespace vxhost {

namespace {

// Pairs a database code with the name a user may type for it and messages show.
struct Named {
    int32_t code;
    const char* name;
};
// Paper names of the database's paper codes (the platform's standard codes).
constexpr std::array<Named, 16> kPapers = {{
    {11, "A5"}, {9, "A4"}, {13, "B5"}, {1, "Letter"}, {5, "Legal"}, {20, "Env10"}, {27, "DL"}, {8, "A3"},
    {66, "A2"}, {12, "B4"}, {3, "Tabloid"}, {24, "C"}, {256, "custom"}, {275, "275"}, {257, "257"}, {262, "262"},
}};
// These names must stay in lower case: ResolveMedia lowers only the user's text before comparing,
// while ResolvePaper lowers both sides.
constexpr std::array<Named, 2> kMedia = {{{1, "plain"}, {2, "transparency"}}};

// Changes only ASCII letters, whatever the locale; other bytes pass as they are.
std::string Lower(const std::string& s) {
    std::string out;
    for (char c : s) out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return out;
}

// Takes digits only, so no sign or space, and at most six of them, which keeps the value at 999999
// or less and clear of overflow. `code` is left alone on failure.
bool ParseCode(const std::string& text, int32_t& code) {
    if (text.empty() || text.size() > 6) return false;
    int32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    code = v;
    return true;
}

// "210x297" or "100.5x148" millimetres, to hundredths of a millimetre.
bool ParseCustomSize(const std::string& text, int& w, int& h) {
    // Text without an x is no size, and ResolvePaper then tries it as a name or a code.
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    auto mm = [](const std::string& s, int& out) {
        if (s.empty() || s.size() > 8) return false;
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        // Anything left after the number fails, so "210mm" is refused. Writing the test as !(v >
        // 0) also turns away NaN, which a test for v <= 0 would let through.
        if (end == nullptr || *end != '\0' || !(v > 0) || v > 10000) return false;
        out = static_cast<int>(std::lround(v * 100));
        return true;
    };
    // `w` may already be set when the height turns out bad, so both are meaningful only on true.
    return mm(text.substr(0, x), w) && mm(text.substr(x + 1), h);
}

// PaperName and MediaName answer an unnamed code with its own digits, and such a code is printed
// once: 9 becomes "A4 (9)", 262 stays "262".
std::string Choices(const std::vector<int32_t>& codes, std::string (*name)(int32_t)) {
    std::string out;
    for (int32_t c : codes) {
        if (!out.empty()) out += ", ";
        const std::string n = name(c);
        out += n == std::to_string(c) ? n : n + " (" + std::to_string(c) + ")";
    }
    return out;
}

std::vector<int32_t> Values(const std::vector<ListItem>& items) {
    std::vector<int32_t> out;
    for (const ListItem& i : items) out.push_back(static_cast<int32_t>(i.optionValue));
    return out;
}

bool Contains(const std::vector<int32_t>& v, int32_t x) {
    for (int32_t e : v)
        if (e == x) return true;
    return false;
}

// Only the result code is checked: an empty answer with DB_OK counts as success, and a caller that
// needs a certain size must test it.
bool FetchList(const Database& db, uint32_t key, std::vector<uint8_t>& out, const char* what, std::string& error) {
    const int32_t rc = db.Fetch(key, out);
    if (rc != DB_OK) {
        error = std::string("the database answers ") + DbResultName(rc) + " to key " + std::to_string(key) + " (" +
                what + ")";
        return false;
    }
    return true;
}

}  // namespace

// An unnamed code comes back as digits, which the user can type as the paper choice, since
// ResolvePaper also accepts codes.
std::string PaperName(int32_t code) {
    for (const Named& p : kPapers)
        if (p.code == code) return p.name;
    return std::to_string(code);
}

std::string MediaName(int32_t code) {
    for (const Named& m : kMedia)
        if (m.code == code) return m.name;
    return std::to_string(code);
}

// An inch is 2540 hundredths of a millimetre, and a part of a pixel counts as a whole one: 21000
// at 600 dpi is 4960.6, so 4961. The product is 64-bit because a length of 1000000 at 2400 dpi
// would overflow 32 bits.
int PixelsOf(int mm100, int dpi) {
    const int64_t v = int64_t{mm100} * dpi;
    return static_cast<int>((v + 2539) / 2540);
}

namespace {

// Media: a name or a code of the media list.
bool ResolveMedia(const PrintChoices& choices, JobSettings& job, std::string& error) {
    std::vector<ListItem> items;
    if (!job.db.List(key::kMediaList, items) || items.empty()) {
        error = "the database lists no media";
        return false;
    }
    const std::vector<int32_t> media = Values(items);
    // ParseCode cannot produce -1, so it marks text that is neither a known name nor a number.
    int32_t mediaCode = -1;
    for (const Named& m : kMedia)
        if (Lower(choices.media) == m.name) mediaCode = m.code;
    if (mediaCode < 0 && !ParseCode(choices.media, mediaCode)) mediaCode = -1;
    // Knowing the name is not enough: the database must list the code too, or the choice is
    // refused with the listed ones.
    if (!Contains(media, mediaCode)) {
        error = "media '" + choices.media + "' is not listed; choose one of: " + Choices(media, MediaName);
        return false;
    }
    job.mediaCode = mediaCode;
    job.db.Set(param::kMedia, mediaCode);
    return true;
}

// Quality: one the media lists; the default is the one the list marks.
bool ResolveQuality(const PrintChoices& choices, JobSettings& job, std::string& error) {
    std::vector<ListItem> items;
    if (!job.db.List(key::kQualityList, items) || items.empty()) {
        error = "the database lists no quality for media " + MediaName(job.mediaCode);
        return false;
    }
    const std::vector<int32_t> qualities = Values(items);
    int32_t quality = choices.quality;
    // Zero asks for the default. It starts as the first quality listed, so a list with no mark
    // still gives one; if several are marked, the last wins, as the loop runs to the end.
    if (quality == 0) {
        quality = qualities.front();
        for (const ListItem& i : items)
            if (i.defaultFlag != 0) quality = static_cast<int32_t>(i.optionValue);
    }
    if (!Contains(qualities, quality)) {
        std::string list;
        for (int32_t q : qualities) list += (list.empty() ? "" : ", ") + std::to_string(q);
        error = "quality " + std::to_string(quality) + " is not listed for media " + MediaName(job.mediaCode) +
                "; choose one of: " + list;
        return false;
    }
    job.quality = quality;
    job.db.Set(param::kQuality, quality);
    return true;
}

// A custom size within the database's limits, where it gives them.
bool SetCustomPaper(const std::string& text, int width, int height, Database& db, std::string& error) {
    // Limits are width then height in 1/100 mm, compared with the size as typed, without trying it
    // turned round. If either limit is missing or is not a pair, the size is accepted as it
    // stands. The message shows whole millimetres, cut off: 8890 reads as 88.
    std::vector<int32_t> maxSize, minSize;
    if (db.Numbers(key::kLargestPaper, maxSize) && db.Numbers(key::kSmallestPaper, minSize) && maxSize.size() == 2 &&
        minSize.size() == 2 &&
        (width < minSize[0] || height < minSize[1] || width > maxSize[0] || height > maxSize[1])) {
        error = "custom paper " + text + " mm is outside the sizes the printer takes: " +
                std::to_string(minSize[0] / 100) + "x" + std::to_string(minSize[1] / 100) + " to " +
                std::to_string(maxSize[0] / 100) + "x" + std::to_string(maxSize[1] / 100) + " mm";
        return false;
    }
    db.Set(param::kCustomWidth, width);
    db.Set(param::kCustomHeight, height);
    return true;
}

// Paper: a printable paper of the list, or a custom size.
bool ResolvePaper(const PrintChoices& choices, JobSettings& job, std::string& error) {
    std::vector<ListItem> items;
    if (!job.db.List(key::kPrintablePapers, items) || items.empty()) {
        error = "the database lists no printable paper";
        return false;
    }
    const std::vector<int32_t> papers = Values(items);
    int32_t paper = -1;
    int customW = 0, customH = 0;
    // The WxH form is tried first, and its width and height go to the database before the paper
    // code does.
    if (ParseCustomSize(choices.paper, customW, customH)) {
        paper = kCustomPaper;
        if (!SetCustomPaper(choices.paper, customW, customH, job.db, error)) return false;
    } else {
        // The entry for kCustomPaper is skipped because the name alone brings no width and height.
        for (const Named& p : kPapers)
            if (Lower(choices.paper) == Lower(p.name) && p.code != kCustomPaper) paper = p.code;
        if (paper < 0 && !ParseCode(choices.paper, paper)) paper = -1;
    }
    // A custom size has to pass here as well, so kCustomPaper must be among the papers listed.
    if (!Contains(papers, paper)) {
        error = "paper '" + choices.paper + "' is not printable; choose one of: " + Choices(papers, PaperName) +
                " (custom: WxH in millimetres)";
        return false;
    }
    job.paperCode = paper;
    job.db.Set(param::kPaper, paper);
    return true;
}

// Resolution and bits per pixel of the media and quality.
bool ResolveResolution(JobSettings& job, std::string& error) {
    std::vector<int32_t> numbers;
    // Exactly two positive numbers are needed, horizontal then vertical: ResolveArea multiplies by
    // them, and a zero would leave no pixels.
    if (!job.db.Numbers(key::kResolution, numbers) || numbers.size() != 2 || numbers[0] <= 0 || numbers[1] <= 0) {
        error = "the database gives no resolution for media " + MediaName(job.mediaCode) + " quality " +
                std::to_string(job.quality);
        return false;
    }
    job.dpiX = numbers[0];
    job.dpiY = numbers[1];
    if (!job.db.Numbers(key::kBitsPerPixel, numbers) || numbers.size() != 1) {
        error = "the database gives no bits per pixel";
        return false;
    }
    // Kept as the database gives it; the depth of each plane is settled separately in
    // ResolvePlaneFormats.
    job.bitsPerPixel = numbers[0];
    return true;
}

// Printable area of the paper, in 1/100 mm and in pixels at the resolution.
bool ResolveArea(const PrintChoices& choices, JobSettings& job, std::string& error) {
    if (job.paperCode == kCustomPaper) {
        std::vector<uint8_t> bytes;
        // The answer is read as four 32-bit numbers, of which the second is the width and the
        // fourth the length. The exact size test keeps the copy within the fetched bytes.
        if (job.db.Fetch(key::kCustomArea, bytes) != DB_OK || bytes.size() != 16) {
            error = "the database computes no printable area for custom paper " + choices.paper;
            return false;
        }
        int32_t area[4];
        std::memcpy(area, bytes.data(), sizeof area);
        job.areaWidthMm100 = area[1];
        job.areaLengthMm100 = area[3];
    } else {
        std::vector<int32_t> numbers;
        if (!job.db.Numbers(key::kPrintableArea, numbers) || numbers.size() != 2) {
            error = "the database gives no printable area for paper " + PaperName(job.paperCode);
            return false;
        }
        job.areaWidthMm100 = numbers[0];
        job.areaLengthMm100 = numbers[1];
    }
    // Each direction has its own resolution, so the pixels need not keep the paper's proportions:
    // 20000 is 4725 pixels at 600 dpi but 9449 at 1200.
    job.areaWidth = PixelsOf(job.areaWidthMm100, job.dpiX);
    job.areaHeight = PixelsOf(job.areaLengthMm100, job.dpiY);
    // Only the width has an upper bound: 32767 pixels pass and 32768 fail.
    if (job.areaWidth <= 0 || job.areaHeight <= 0 || job.areaWidth > 32767) {
        error = "printable area " + std::to_string(job.areaWidth) + " x " + std::to_string(job.areaHeight) +
                " pixels is not printable";
        return false;
    }
    return true;
}

// The name must have 1 to 15 characters; an empty one fails just as a missing one does.
bool ResolveTableFile(JobSettings& job, std::string& error) {
    if (!job.db.WideText(key::kTableFileName, job.tableFileName) || job.tableFileName.empty() ||
        job.tableFileName.size() > 15) {
        error = "the database names no usable table file";
        return false;
    }
    return true;
}

// The output initialisation record, with the job's page mode.
bool ResolveInitRecord(JobSettings& job, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!FetchList(job.db, key::kInitRecord, bytes, "output initialisation record", error)) return false;
    // The bytes are copied straight over the struct, so the sizes must agree exactly. The 192 in
    // the message is written by hand and has to follow if the struct changes.
    if (bytes.size() != sizeof(OutputInitRecord)) {
        error = "the output initialisation record has " + std::to_string(bytes.size()) + " bytes, not 192";
        return false;
    }
    std::memcpy(&job.init, bytes.data(), sizeof job.init);
    // The job's choice replaces the page mode that came with the record. This has to happen before
    // the plane formats and band layout are worked out from it.
    job.init.continuousMode = job.continuous ? 1 : 2;
    return true;
}

// Fetching stops at the first list that fails, and those after it keep their earlier contents. Two
// lists share the words "end commands" in their messages; the key number tells them apart.
bool ResolveCommandLists(JobSettings& job, std::string& error) {
    const Database& db = job.db;
    return FetchList(db, key::kJobStartCommands, job.jobStart, "job start commands", error) &&
           FetchList(db, key::kPageSetupCommands, job.pageSetup, "page setup commands", error) &&
           FetchList(db, key::kEndCommandsQ, job.endQ, "end commands", error) &&
           FetchList(db, key::kResetCommand, job.reset, "reset command", error) &&
           FetchList(db, key::kEndCommandsB, job.endB, "end commands", error) &&
           FetchList(db, key::kPageEndCommands, job.pageEnd, "page end commands", error);
}

// Plane formats from outmod's own mode table.
bool ResolvePlaneFormats(JobSettings& job, std::string& error) {
    // Held locally until all planes pass, so job.planes never receives an unusable depth. Depths
    // of 1, 2 and 4 fit whole pixels into a byte, and 4 bits give at most the 16 values
    // RenderPreview has room for.
    const std::array<PlaneFormat, kPlaneCount> formats = PlaneFormatsOf(job.init);
    for (int p = 0; p < kPlaneCount; ++p) {
        const int depth = formats[static_cast<size_t>(p)].depth;
        if (depth != 1 && depth != 2 && depth != 4) {
            error = "the mode table gives plane " + std::string(1, kPlaneLetters[static_cast<size_t>(p)]) +
                    " an unusable depth " + std::to_string(depth);
            return false;
        }
    }
    job.planes = formats;
    return true;
}

// Band layout as outmod sets it up; a band of coded lines must fit its band slot.
bool ResolveBandLayout(JobSettings& job, std::string& error) {
    // Slots and lines per band depend on the page mode as well as the record. One capacity serves
    // all planes, so a single plane whose worst case exceeds it refuses the job, even if its real
    // data might have coded smaller.
    job.bandSlots = BandSlotsOf(job.init, job.continuous);
    job.linesPerBand = LinesPerBandOf(job.init, job.continuous);
    const uint32_t capacity = vxo::SlotCapacity(job.bandSlots);
    for (int p = 0; p < kPlaneCount; ++p) {
        const int bytesPerLine = PackedBytes(job.planes[static_cast<size_t>(p)], job.areaWidth);
        if (vxo::WorstBand(job.linesPerBand, static_cast<size_t>(bytesPerLine)) > capacity) {
            error = "a band of " + std::to_string(job.areaWidth) + " pixels at " +
                    std::to_string(job.planes[static_cast<size_t>(p)].depth) +
                    " bits per pixel may not fit outmod's band buffer of " + std::to_string(capacity) + " bytes";
            return false;
        }
    }
    return true;
}

}  // namespace

bool ResolveJob(const PrintChoices& choices, JobSettings& job, std::string& error) {
    job.monochrome = choices.monochrome;
    job.continuous = choices.continuous;
    job.adjust = choices.adjust;
    // Colour and area mode go in before the first question, so that every answer is given with
    // them set.
    job.db.Set(param::kColourMode, choices.monochrome ? 1 : 0);
    job.db.Set(param::kAreaMode, choices.fullArea ? kFullAreaMode : 0);
    // Each step sets the database's settings the next one's answers depend on.
    return ResolveMedia(choices, job, error) && ResolveQuality(choices, job, error) &&
           ResolvePaper(choices, job, error) && ResolveResolution(job, error) && ResolveArea(choices, job, error) &&
           ResolveTableFile(job, error) && ResolveInitRecord(job, error) && ResolveCommandLists(job, error) &&
           ResolvePlaneFormats(job, error) && ResolveBandLayout(job, error);
}

}  // namespace vxhost
