// The scheduler's output read backwards. The band sent at position n carries
// black band n and colour band n - (bandSlots - 1); a raster skip moves the
// position on; normal pages start at their job header. In continuous mode a
// page ends with a job header followed by its last bands, and colour bands
// still waiting at the page end travel in the first positions of the next
// page (or of the closing flush, which ends with the form feed).
#include "page_assembler.h"

#include <algorithm>
#include <limits>
#include <string>

#include "command_parser.h"
#include "line_decoder.h"

namespace vxdecode {
namespace {

constexpr size_t kLongestLine = 65535;  // leading zeros and span are each below 32768 bytes

class Assembler {
public:
    Assembler(std::span<const uint8_t> bytes, const StreamLayout& layout, const DecodeOptions& options, size_t spent,
              std::vector<Page>& pages)
        : bytes_(bytes), layout_(layout), options_(options), pages_(pages), decoded_(spent) {
        delay_ = layout.bandSlots - 1;
        lpb_ = layout.linesPerBand;
        for (int p = 0; p < 4; ++p) {
            const auto w = static_cast<size_t>(options.widthPixels[static_cast<size_t>(p)]);
            const auto d = static_cast<size_t>(layout.depth[static_cast<size_t>(p)]);
            maxLine_[static_cast<size_t>(p)] = w > 0 ? (w * d + 7) / 8 : kLongestLine;
        }
    }

    std::optional<DecodeError> Feed(Command& c) {
        if (layout_.continuous && jobOpen_) {
            while (nextStart_ < options_.pageStarts.size() && c.offset >= options_.pageStarts[nextStart_]) {
                if (groupPlane_ != 0) return Incomplete(c.offset);
                if (auto e = StartPage(c.offset)) return e;
                ++nextStart_;
            }
        }
        switch (c.kind) {
            case CommandKind::JobHeader: return JobHeader(c);
            case CommandKind::FormFeed: return FormFeed(c);
            case CommandKind::RasterSkip: return RasterSkip(c);
            case CommandKind::InkSelection: return InkSelection(c);
            case CommandKind::BandData: return BandData(c);
        }
        return std::nullopt;
    }

    std::optional<DecodeError> Finish() {
        if (groupPlane_ != 0) return Incomplete(bytes_.size());
        return std::nullopt;
    }

private:
    std::optional<DecodeError> Incomplete(size_t offset) const {
        return MakeError(ErrorCode::IncompleteBandGroup, offset,
                         "band of four inks ends after " + std::to_string(groupPlane_) + " plane blocks");
    }

    std::optional<DecodeError> NeedJob(const Command& c) const {
        if (!jobOpen_)
            return MakeError(ErrorCode::NoJobHeader, c.offset, std::string(CommandName(c.kind)) + " before the job header");
        if (groupPlane_ != 0 && c.kind != CommandKind::BandData) return Incomplete(c.offset);
        return std::nullopt;
    }

    std::optional<DecodeError> StartPage(size_t offset) {
        decoded_ += sizeof(Page);
        if (decoded_ > options_.maxDecodedBytes)
            return MakeError(ErrorCode::TooMuchData, offset, "decoded pages pass the size limit");
        pages_.emplace_back();
        pages_.back().offset = offset;
        pos_ = 0;
        pageHasOwnData_ = false;
        inTail_ = false;
        return std::nullopt;
    }

    // Page length in bands of page `page`, or -1 when no page length was given.
    int64_t PageBands(size_t page) const {
        if (options_.pageLines.empty()) return -1;
        const size_t i = std::min(page, options_.pageLines.size() - 1);
        return options_.pageLines[i] / lpb_;
    }

    // One past the last position a page closing from `first` can send.
    int64_t TailLimit(int64_t first) const {
        const int64_t bands = PageBands(pages_.size() - 1);
        return bands >= 0 ? std::min(first + delay_ + 1, bands) : first + delay_ + 1;
    }

    bool InferTails() const { return layout_.continuous && options_.pageStarts.empty(); }

    std::optional<DecodeError> JobHeader(const Command& c) {
        if (groupPlane_ != 0) return Incomplete(c.offset);
        if (c.value != lpb_)
            return MakeError(ErrorCode::LayoutMismatch, c.offset + 11,
                             "job header names " + std::to_string(c.value) + " lines per band, the stream uses " +
                                 std::to_string(lpb_));
        if (!layout_.continuous || !jobOpen_) {
            jobOpen_ = true;
            selection_ = 0;
            jobFirstPage_ = pages_.size();
            return StartPage(c.offset);
        }
        if (!InferTails()) return std::nullopt;
        // A header while a page's last bands are being read: that page is done, and this header
        // closes the next one, which sent nothing before it.
        if (inTail_) {
            if (auto e = StartPage(c.offset)) return e;
        }
        inTail_ = true;
        tailLimit_ = TailLimit(pos_);
        tailGroups_ = 0;
        skipInTail_ = 0;
        nextPageOffset_ = c.offset + c.length;
        return std::nullopt;
    }

    std::optional<DecodeError> FormFeed(const Command& c) {
        if (auto e = NeedJob(c)) return e;
        // The closing flush only sends colour data still waiting for the last page; the page its
        // job header opened has nothing of its own.
        if (pages_.size() > jobFirstPage_ + 1 && !pageHasOwnData_) pages_.pop_back();
        jobOpen_ = false;
        inTail_ = false;
        return std::nullopt;
    }

    std::optional<DecodeError> Advance(size_t offset, int64_t bands) {
        pos_ += bands;
        if (inTail_) skipInTail_ += bands;
        // Past this position no band, black or delayed colour, can reach a row number.
        if (pos_ > std::numeric_limits<int32_t>::max() + delay_ + 1)
            return MakeError(ErrorCode::PositionOutOfRange, offset, "band position passes the last addressable row");
        return std::nullopt;
    }

    std::optional<DecodeError> RasterSkip(const Command& c) {
        if (auto e = NeedJob(c)) return e;
        return Advance(c.offset, c.value);
    }

    std::optional<DecodeError> InkSelection(const Command& c) {
        if (auto e = NeedJob(c)) return e;
        selection_ = c.value;
        return std::nullopt;
    }

    std::optional<DecodeError> BandData(Command& c) {
        if (auto e = NeedJob(c)) return e;
        if (selection_ == 0) return MakeError(ErrorCode::NoInkSelection, c.offset, "band data before any ink selection");
        const int plane = selection_ == 1 ? 0 : groupPlane_;
        const auto planeIndex = static_cast<size_t>(plane);
        c.plane = plane;

        lines_.clear();
        const auto data = bytes_.subspan(c.offset + 5, static_cast<size_t>(c.value));
        if (auto e = DecodeBandLines(data, c.offset + 5, maxLine_[planeIndex], static_cast<size_t>(lpb_), lines_))
            return e;
        c.lines = static_cast<int32_t>(lines_.size());
        if (!lines_.empty() && lines_.size() != static_cast<size_t>(lpb_))
            return MakeError(ErrorCode::BandLineCount, c.offset,
                             "band block holds " + std::to_string(lines_.size()) + " lines, expected " +
                                 std::to_string(lpb_));
        const bool ink = std::any_of(lines_.begin(), lines_.end(), [](const DecodedLine& l) {
            return std::any_of(l.bytes.begin(), l.bytes.end(), [](uint8_t b) { return b != 0; });
        });

        if (plane == 0 && inTail_) {
            // A closing page sends black ink only at its first tail position, the band of its
            // last line; past that, and past the last position it can send, the next page has
            // begun, and the skips since the page's last band belong to it.
            if (pos_ >= tailLimit_ || (ink && tailGroups_ > 0)) {
                const int64_t skip = skipInTail_;
                if (auto e = StartPage(nextPageOffset_)) return e;
                pos_ = skip;
            } else if (ink) {
                tailLimit_ = TailLimit(pos_);
            }
        }
        c.position = pos_;

        size_t page = pages_.size() - 1;
        int64_t band = plane == 0 ? pos_ : pos_ - delay_;
        if (band < 0 && layout_.continuous) {
            // Colour data still waiting at the end of earlier pages: with a page shorter than the
            // delay it can wait through more than one page.
            size_t back = page;
            int64_t earlier = band;
            // Every page with a band shortens the wait by at least one band.
            for (int64_t steps = 0; earlier < 0 && back > jobFirstPage_ && steps <= delay_; ++steps) {
                const int64_t bands = PageBands(back - 1);
                if (bands < 0) {
                    if (ink)
                        return MakeError(ErrorCode::MissingPageLength, c.offset,
                                         "colour data carried from the previous page, but its page length is not known");
                    break;
                }
                --back;
                earlier += bands;
            }
            if (earlier >= 0) {
                page = back;
                band = earlier;
            }
        }
        if (band < 0 && ink)
            return MakeError(ErrorCode::ColourAheadOfDelay, c.offset,
                             "colour data at band position " + std::to_string(pos_) + ", ahead of the delay of " +
                                 std::to_string(delay_) + " bands");
        c.page = static_cast<int32_t>(page);
        c.band = band;
        if (ink) {
            if (page == pages_.size() - 1) pageHasOwnData_ = true;
            if (auto e = Store(pages_[page].planes[planeIndex], band)) return e;
        }

        if (selection_ == 1 || ++groupPlane_ == 4) {
            groupPlane_ = 0;
            if (inTail_) {
                ++tailGroups_;
                nextPageOffset_ = c.offset + c.length;
            }
            auto error = Advance(c.offset, 1);
            skipInTail_ = 0;  // counts only the skips since the last band
            return error;
        }
        return std::nullopt;
    }

    std::optional<DecodeError> Store(PlaneRows& rows, int64_t band) {
        for (size_t i = 0; i < lines_.size(); ++i) {
            auto& bytes = lines_[i].bytes;
            while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
            if (bytes.empty()) continue;
            const int64_t row = band * lpb_ + static_cast<int64_t>(i);
            if (row > std::numeric_limits<int32_t>::max())
                return MakeError(ErrorCode::PositionOutOfRange, lines_[i].offset,
                                 "row " + std::to_string(row) + " passes the last addressable row");
            decoded_ += bytes.size() + 64;  // the row and roughly what the map spends on it
            if (decoded_ > options_.maxDecodedBytes)
                return MakeError(ErrorCode::TooMuchData, lines_[i].offset, "decoded rows pass the size limit");
            if (!rows.emplace(static_cast<int32_t>(row), std::move(bytes)).second)
                return MakeError(ErrorCode::RowDecodedTwice, lines_[i].offset,
                                 "row " + std::to_string(row) + " is decoded twice");
        }
        return std::nullopt;
    }

    std::span<const uint8_t> bytes_;
    const StreamLayout& layout_;
    const DecodeOptions& options_;
    std::vector<Page>& pages_;
    std::array<size_t, 4> maxLine_{};
    std::vector<DecodedLine> lines_;
    int64_t delay_ = 0;
    int32_t lpb_ = 1;
    bool jobOpen_ = false;
    size_t jobFirstPage_ = 0;  // continuous mode: colour carries only between pages of one job
    int32_t selection_ = 0;
    int groupPlane_ = 0;
    int64_t pos_ = 0;
    bool pageHasOwnData_ = false;
    size_t nextStart_ = 0;
    size_t decoded_ = 0;
    // Continuous mode, inferring page ends: reading the bands after a page's closing header.
    bool inTail_ = false;
    int64_t tailLimit_ = 0;
    int64_t tailGroups_ = 0;
    int64_t skipInTail_ = 0;
    size_t nextPageOffset_ = 0;
};

}  // namespace

std::optional<DecodeError> AssemblePages(std::span<const uint8_t> bytes, std::vector<Command>& commands,
                                         const StreamLayout& layout, const DecodeOptions& options, size_t spent,
                                         std::vector<Page>& pages) {
    Assembler assembler(bytes, layout, options, spent, pages);
    for (auto& c : commands) {
        if (auto e = assembler.Feed(c)) return e;
    }
    return assembler.Finish();
}

}  // namespace vxdecode
