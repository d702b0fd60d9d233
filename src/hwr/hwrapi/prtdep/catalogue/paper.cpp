// Paper keys: sheet sizes, printable areas, page lengths, paper identifiers
// and the stored page-format commands, all selected by the paper size
// (parameter 28) and the page-area mode (parameter 52).
#include <vector>

#include "catalogue_parts.h"
#include "page_format_records.h"
#include "paper_table.h"

namespace prtdep::catalogue {
namespace {

using namespace build;

constexpr uint16_t kPaperParam = 28;
constexpr uint16_t kAreaModeParam = 52;

// Sizes above 32767 do not fit a signed 16-bit element; such pairs are stored unsigned.
Rule SizePair(int32_t a, int32_t b) {
    if (a > 32767 || b > 32767) return u16({a, b});
    return i16({a, b});
}

const AreaRow* AreaOf(int32_t code) {
    for (const AreaRow& a : kAreas)
        if (a.code == code) return &a;
    return nullptr;
}

Rule PageFormatLeaf(int32_t code, bool full) {
    for (const PageFormatRow& r : kPageFormats) {
        if (r.code == code && r.full == full) {
            const auto b = PageFormatBytes(r);
            return forKey(20488, bytes(std::vector<uint8_t>(b.begin(), b.end())));
        }
    }
    return nullptr;  // a printable size without a record: the build reports the missing rule
}

Rule PaperCase(const PaperRow& paper) {
    const Rule id = forKey(20494, i16({paper.paperId}));
    if (paper.code == kCustomPaper) {
        return seq({id, forKey(4100, computed(Kind::PaperPrintableArea)), forKey(4147, computed(Kind::PageLength)),
                    forKey(20488, computed(Kind::PageFormatCommand))});
    }
    const Rule size = forKey(4099, SizePair(paper.width, paper.height));
    const AreaRow* area = AreaOf(paper.code);
    if (!paper.printable || area == nullptr) return seq({id, size});
    const Rule full = seq({forKey(4097, SizePair(area->fullWidth, area->fullLength)),
                           forKey(4098, i16({area->fullTop, area->fullLeft})),
                           forKey(4147, i16({area->fullPageLength60})), PageFormatLeaf(paper.code, true)});
    const Rule normal = seq({forKey(4097, SizePair(area->normalWidth, area->normalLength)),
                             forKey(4098, i16({area->normalTop, area->normalLeft})),
                             PageFormatLeaf(paper.code, false)});
    return seq({id, size, sw(kAreaModeParam, {on(kFullAreaMode, full), otherwise(normal)})});
}

}  // namespace

Rule PaperTree() {
    static const Rule tree = [] {
        std::vector<Case> cases;
        for (const PaperRow& paper : kPapers) cases.push_back(on(paper.code, PaperCase(paper)));
        return sw(kPaperParam, cases);
    }();
    return tree;
}

void DefinePaperKeys(Catalogue& c) {
    c.keys({4097, 4098, 4099, 4100, 4147, 20494}, PaperTree());

    std::vector<int32_t> all, printable;
    for (const PaperRow& paper : kPapers) {
        all.push_back(paper.code);
        if (paper.printable) printable.push_back(paper.code);
    }
    c.key(4112, i16(printable));
    c.key(4113, i16(all));

    c.key(4101, u16({21590, 58420}));  // no printable paper is wider or longer
    c.key(4102, i16({9000, 12000}));   // no printable paper is narrower or shorter
    c.key(4132, u16({42000, 59400}));
    c.key(4146, computed(Kind::AltPrintableArea));

    // Page-area mode: flag and the identifiers of the area choices.
    c.keys({4138, 4141, 4142},
           sw(kAreaModeParam, {on(kFullAreaMode, seq({forKey(4138, i8({1})), forKey(4141, i16({21003})),
                                                      forKey(4142, i16({21067}))})),
                               otherwise(seq({forKey(4138, i8({0})), forKey(4141, i16({21001, 21002})),
                                              forKey(4142, i16({21041, 21042}))}))}));
}

}  // namespace prtdep::catalogue
