// The line coder and its neighbour marks at every scan level the machine
// runs, against the straightforward coder of reference_coder.h: crafted
// lines at the code's limits and at the places where the scans change step,
// and random lines. Every line is coded twice: with its span and code buffer
// heap blocks of exactly their size, so that a sanitizer build catches a read
// or write past either, and with both ending where an inaccessible page
// begins, so that any move past their ends faults, even the masked and
// vector moves that no sanitizer follows.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "line_coder.h"
#include "neighbour_marks.h"
#include "reference_coder.h"
#include "scan_level.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<vxo::ScanLevel> MachineLevels() {
    std::vector<vxo::ScanLevel> levels;
    for (int l = 0; l <= static_cast<int>(vxo::MachineScanLevel()); ++l) levels.push_back(static_cast<vxo::ScanLevel>(l));
    return levels;
}

std::string Name(vxo::ScanLevel level) {
    switch (level) {
        case vxo::ScanLevel::kPortable: return "portable";
        case vxo::ScanLevel::kSse2: return "SSE2";
        case vxo::ScanLevel::kAvx2: return "AVX2";
        default: return "AVX-512";
    }
}

// n bytes that end where an inaccessible page begins.
class GuardedBlock {
public:
    explicit GuardedBlock(std::size_t n) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        size_ = (n + page - 1) / page * page + page;
        void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(map);
        if (mprotect(base_ + size_ - page, page, PROT_NONE) != 0) return;
        data_ = base_ + size_ - page - n;
    }
    ~GuardedBlock() {
        if (base_ != nullptr) munmap(base_, size_);
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    uint8_t* data() const { return data_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Codes the span at the level into a block of exactly PackRunBound bytes:
// heap blocks, or blocks before a guard page.
Bytes PackAt(vxo::ScanLevel level, const Bytes& span, bool guarded) {
    const std::size_t bound = vxo::PackRunBound(span.size());
    std::unique_ptr<uint8_t[]> heapSource, heapCode;
    std::unique_ptr<GuardedBlock> guardedSource, guardedCode;
    uint8_t* source = nullptr;
    uint8_t* code = nullptr;
    if (guarded) {
        guardedSource = std::make_unique<GuardedBlock>(span.size());
        guardedCode = std::make_unique<GuardedBlock>(bound);
        source = guardedSource->data();
        code = guardedCode->data();
        if (source == nullptr || code == nullptr) {
            ADD_FAILURE() << "no guarded block";
            return {};
        }
    } else {
        heapSource = std::make_unique<uint8_t[]>(span.size());
        heapCode = std::make_unique<uint8_t[]>(bound);
        source = heapSource.get();
        code = heapCode.get();
    }
    std::copy(span.begin(), span.end(), source);
    const std::size_t n = vxo::PackRun(level, code, source, span.size());
    EXPECT_LE(n, bound);
    return Bytes(code, code + std::min(n, bound));
}

void ExpectLikeReference(const Bytes& span, const std::string& what) {
    const Bytes expected = vxo::reference::PackRun(span);
    for (const vxo::ScanLevel level : MachineLevels())
        for (const bool guarded : {false, true})
            ASSERT_EQ(PackAt(level, span, guarded), expected)
                << what << ", " << Name(level) << (guarded ? ", before a guard page" : "") << ", " << span.size()
                << " bytes";
}

// n bytes none of which equals its neighbour, avoiding `avoid` at both ends.
Bytes Singles(std::size_t n, uint8_t avoid) {
    Bytes bytes;
    for (std::size_t i = 0; i < n; ++i) {
        auto b = static_cast<uint8_t>(0x10 + i % 5);
        if ((i == 0 || i + 1 == n) && b == avoid) b = 0x20;
        bytes.push_back(b);
    }
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(ScanLevels, RunsAndLiteralsAtTheirLimitsCodeAsTheReference) {
    // Run lengths around the code's limits and the scans' word of 64; lead
    // lengths that put the run at every offset of a word and around the
    // literal's 128 bytes; then the span's end, singles, a pair or a run.
    const std::size_t runs[] = {1, 2, 3, 4, 5, 31, 32, 33, 62, 63, 64, 65, 66, 127, 128, 129, 130, 131, 192, 255, 256, 257, 258};
    std::vector<std::size_t> leads;
    for (std::size_t n = 0; n <= 70; ++n) leads.push_back(n);
    for (std::size_t n : {123u, 124u, 125u, 126u, 127u, 128u, 129u, 130u, 191u, 192u, 193u}) leads.push_back(n);
    const uint8_t v = 0xAA;
    for (const std::size_t r : runs)
        for (const std::size_t lead : leads) {
            const Bytes run(r, v);
            const Bytes before = Singles(lead, v);
            const std::string what = "run of " + std::to_string(r) + " after " + std::to_string(lead);
            ExpectLikeReference(Join({before, run}), what + ", span end");
            ExpectLikeReference(Join({before, run, Singles(3, v)}), what + ", singles");
            ExpectLikeReference(Join({before, run, {0x33, 0x33}}), what + ", pair");
            ExpectLikeReference(Join({before, run, {0x33, 0x33, 0x44}}), what + ", pair then single");
            ExpectLikeReference(Join({before, run, Bytes(r, 0x55), {0x01}}), what + ", second run");
            ExpectLikeReference(Join({{0x77, 0x77}, before, run}), what + ", pair first");
        }
}

TEST(ScanLevels, PairsAtLiteralEndsCodeAsTheReference) {
    // Literals of 1..130 singles with a pair at, just before and just past
    // the 125..128 limits, pairs in a row, and lines ending in a pair.
    for (std::size_t n = 1; n <= 130; ++n) {
        const Bytes singles = Singles(n, 0xC8);
        const std::string what = std::to_string(n) + " singles";
        ExpectLikeReference(Join({singles, {0xC8, 0xC8}}), what + ", pair at the end");
        ExpectLikeReference(Join({singles, {0xC8, 0xC8, 0x01}}), what + ", pair, single");
        ExpectLikeReference(Join({singles, {0xC8, 0xC8, 0xC9, 0xC9, 0xCA, 0xCA}}), what + ", three pairs");
        ExpectLikeReference(Join({singles, {0xC8, 0xC8}, Singles(n, 0xC8)}), what + ", pair, singles");
        ExpectLikeReference(Join({{0xC8, 0xC8}, singles, {0xC8, 0xC8, 0xC8}}), what + ", between pair and run");
        ExpectLikeReference(Join({Bytes(129, 0xC8), singles}), what + ", after a run of 129");
    }
}

TEST(ScanLevels, RunsAcrossTheCodersChunksCodeAsTheReference) {
    // Runs of 3, 4, 130 and 5000 bytes that start, or end, a few places
    // either side of where the coder takes its next 4096 places, after
    // singles or a pair; the line ends in singles, a pair or the run itself.
    for (const std::size_t run : {3u, 4u, 130u, 5000u})
        for (const std::size_t boundary : {4096u, 8192u})
            for (int d = -4; d <= 4; ++d) {
                const std::string what = "run of " + std::to_string(run) + " at " + std::to_string(boundary) + "+" +
                                         std::to_string(d);
                const auto at = static_cast<std::size_t>(static_cast<long>(boundary) + d);
                const Bytes run_bytes(run, 0xC8);
                ExpectLikeReference(Join({Singles(at, 0xC8), run_bytes, Singles(5, 0xC8)}), what + ", starting");
                ExpectLikeReference(Join({Singles(at - 2, 0xC8), {0x33, 0x33}, run_bytes}), what + ", after a pair");
                if (at > run) ExpectLikeReference(Join({Singles(at - run, 0xC8), run_bytes, {0x44, 0x44}}), what + ", ending");
            }
}

TEST(ScanLevels, GapsBeforeARunCodeAsTheReference) {
    // A gap of 0..9 pairs, then singles with a pair among them or not, before
    // a run: gaps of every shape the coder takes in fixed moves and just past
    // them (8 pairs, a literal of 64/65 and 127/128 bytes, runs that leave 0,
    // 1 or 2 bytes after repeats of 128), the run followed by a line end that
    // leaves those moves room or not, at the line's start or after a run.
    const uint8_t v = 0xC8;
    Bytes pairs;
    for (std::size_t k = 0; k <= 9; ++k) {
        for (const std::size_t singles : {0u, 1u, 2u, 5u, 63u, 64u, 65u, 66u, 126u, 127u, 128u})
            for (const bool innerPair : {false, true}) {
                if (innerPair && singles < 2) continue;
                Bytes gap = Join({pairs, Singles(singles, v)});
                if (innerPair) gap[pairs.size() + singles / 2] = gap[pairs.size() + singles / 2 - 1];
                for (const std::size_t run : {3u, 128u, 129u, 130u, 257u, 258u})
                    for (const std::size_t tail : {0u, 40u, 78u, 80u, 82u, 200u}) {
                        const std::string what = std::to_string(k) + " pairs, " + std::to_string(singles) +
                                                 " singles" + (innerPair ? " with a pair" : "") + ", run of " +
                                                 std::to_string(run) + ", " + std::to_string(tail) + " after";
                        const Bytes after = Singles(tail, v);
                        ExpectLikeReference(Join({gap, Bytes(run, v), after}), what);
                        ExpectLikeReference(Join({Bytes(5, 0x01), gap, Bytes(run, v), after}), what + ", after a run");
                    }
            }
        pairs.push_back(static_cast<uint8_t>(0x60 + k));
        pairs.push_back(static_cast<uint8_t>(0x60 + k));
    }
}

TEST(ScanLevels, DenseAndSparseRunsCodeAsTheReference) {
    // Runs of exactly three (the most starts and ends a word of places or a
    // chunk of the coder can hold), a leading single or pair shifting them
    // against the words; all-zero lines; and zero lines with one set byte
    // near the ends, the word edges and the chunk edge.
    for (const std::size_t length : {3u, 64u, 200u, 4095u, 4096u, 4097u, 4098u, 8200u})
        for (std::size_t lead = 0; lead < 3; ++lead) {
            Bytes line(lead, 0x77);
            for (std::size_t k = 0; line.size() < length; ++k) line.insert(line.end(), 3, static_cast<uint8_t>(k % 2));
            line.resize(length);
            ExpectLikeReference(line, "runs of three after " + std::to_string(lead));
        }
    for (const std::size_t length : {1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 130u, 4095u, 4096u, 4097u, 4160u}) {
        ExpectLikeReference(Bytes(length, 0), "zeros");
        std::vector<std::size_t> places;
        for (std::size_t p = 0; p < 4 && p < length; ++p) places.push_back(p);
        for (std::size_t p = length > 4 ? length - 4 : 0; p < length; ++p) places.push_back(p);
        for (const std::size_t edge : {64u, 128u, 4096u})
            for (std::size_t p = edge - 3; p < edge + 3 && p < length; ++p) places.push_back(p);
        for (const std::size_t p : places) {
            Bytes line(length, 0);
            line[p] = 0x5A;
            ExpectLikeReference(line, "zeros with one byte at " + std::to_string(p));
        }
    }
}

TEST(ScanLevels, RunsAndLiteralsInTheSpansLastBytesCodeAsTheReference) {
    // The last run, the gap before it (singles, perhaps after two pairs) and
    // the singles or pair after it placed in the span's last bytes, where the
    // fixed moves would reach past the span or the code's bound; lines led by
    // singles (the code grows past its bytes) or by runs of three (it
    // shrinks), at lengths around the moves' reach.
    const uint8_t v = 0xC8;
    for (const std::size_t length : {1u, 2u, 3u, 4u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 79u, 80u, 81u,
                                     127u, 128u, 129u, 143u, 144u, 145u, 160u, 161u, 255u, 256u, 257u})
        for (const std::size_t after : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u,
                                        40u, 64u, 65u, 100u, 127u})
            for (const std::size_t gap : {0u, 1u, 2u, 5u, 6u, 7u, 15u, 16u, 17u, 64u, 65u, 66u, 80u, 127u})
                for (const std::size_t run : {3u, 130u})
                    for (const bool pairsFirst : {false, true})
                        for (const bool runsLead : {false, true}) {
                            if (gap + run + after > length || (pairsFirst && gap < 6)) continue;
                            const std::size_t lead = length - gap - run - after;
                            Bytes line;
                            if (runsLead)
                                for (std::size_t k = 0; line.size() < lead; ++k)
                                    line.insert(line.end(), 3, static_cast<uint8_t>(0x30 + k % 2));
                            else
                                line = Singles(lead, v);
                            line.resize(lead);
                            Bytes gapBytes = Singles(gap, v);
                            if (pairsFirst) gapBytes = Join({{0x41, 0x41, 0x42, 0x42}, Singles(gap - 4, v)});
                            // A pair to end the line where there is room for one.
                            Bytes last = Singles(after, v);
                            if (after >= 3 && after % 2 == 1) last[after - 1] = last[after - 2];
                            line = Join({line, gapBytes, Bytes(run, v), last});
                            ExpectLikeReference(line, "gap " + std::to_string(gap) + (pairsFirst ? " after pairs" : "") +
                                                          ", run of " + std::to_string(run) + ", " +
                                                          std::to_string(after) + " after" +
                                                          (runsLead ? ", led by runs" : ""));
                        }
}

TEST(ScanLevels, RunsWithGapsOfOneByteOrNoneCodeAsTheReference) {
    // Smooth tones: long runs with no byte or one between them, at random,
    // among which a few longer gaps (a pair, singles, a literal past 128)
    // and runs of 128 and more; lines that start and end on a run or a gap.
    std::mt19937 rng(7);
    for (const unsigned longer : {0u, 16u, 4u})
        for (const std::size_t runLength : {3u, 40u, 129u, 300u})
            for (int round = 0; round < 20; ++round) {
                Bytes line;
                if (round % 2 != 0) line.push_back(0x11);
                uint8_t value = 0x20;
                while (line.size() < 2000) {
                    line.insert(line.end(), 3 + rng() % runLength, value);
                    value = static_cast<uint8_t>(value == 0x20 ? 0x21 : 0x20);
                    const unsigned pick = longer == 0 ? 2 : static_cast<unsigned>(rng() % longer);
                    if (pick == 0)
                        line.insert(line.end(), {0x50, 0x50, 0x51});
                    else if (pick == 1)
                        line = Join({line, Singles(1 + rng() % 140, value)});
                    else if (rng() % 2 != 0)
                        line.push_back(0x42);
                }
                if (round % 4 >= 2) line.push_back(0x43);
                ExpectLikeReference(line, "runs up to " + std::to_string(runLength) + ", longer gaps 1 in " +
                                              std::to_string(longer) + ", round " + std::to_string(round));
            }
}

// Lines of runs of 1..n bytes in a few values, as halftoned tones give.
Bytes RandomRuns(std::mt19937& rng, std::size_t length, unsigned longest, unsigned values) {
    Bytes line;
    while (line.size() < length) line.insert(line.end(), 1 + rng() % longest, static_cast<uint8_t>(rng() % values));
    line.resize(length);
    return line;
}

TEST(ScanLevels, RandomLinesCodeAsTheReference) {
    std::mt19937 rng(116);
    // Lengths around the coder's chunks of 4096 places, as well as short ones.
    const std::size_t lengths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 129, 1200, 4095,
                                   4096, 4097, 6143, 6144, 8191, 8192, 8193, 8194, 10240, 16385, 20000};
    for (const std::size_t length : lengths)
        for (int round = 0; round < 6; ++round) {
            const unsigned longest[] = {2, 4, 8, 40, 300, 3000};
            Bytes line = RandomRuns(rng, length, longest[round], round % 2 ? 2 : 200);
            ExpectLikeReference(line, "runs up to " + std::to_string(longest[round]));
        }
    for (int round = 0; round < 300; ++round) {
        const std::size_t length = 1 + rng() % 3000;
        ExpectLikeReference(RandomRuns(rng, length, 1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 4)), "random runs");
    }
}

TEST(ScanLevels, NeighbourMarksAtEveryLevelMarkEqualNeighbours) {
    std::mt19937 rng(5);
    for (std::size_t n = 1; n <= 300; ++n) {
        const Bytes bytes = RandomRuns(rng, n, 3, 3);
        auto exact = std::make_unique<uint8_t[]>(n);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        for (const vxo::ScanLevel level : MachineLevels()) {
            std::vector<uint64_t> words((n + 62) / 64 + 1, 0x5A5A5A5A5A5A5A5Aull);
            vxo::MarkEqualNeighbours(level, exact.get(), n, words.data());
            for (std::size_t j = 0; j < (n + 62) / 64 * 64; ++j) {
                const bool marked = (words[j / 64] >> (j % 64) & 1) != 0;
                const bool equal = j + 1 < n && bytes[j] == bytes[j + 1];
                ASSERT_EQ(marked, equal) << Name(level) << ", " << n << " bytes, place " << j;
            }
            // Nothing past the words that hold the marks is written.
            ASSERT_EQ(words.back(), 0x5A5A5A5A5A5A5A5Aull) << Name(level) << ", " << n << " bytes";
            if (n >= 17) {
                const uint32_t marks16 = vxo::EqualNeighbours16(level, exact.get() + n - 17);
                for (std::size_t j = 0; j < 16; ++j)
                    ASSERT_EQ((marks16 >> j & 1) != 0, bytes[n - 17 + j] == bytes[n - 16 + j])
                        << Name(level) << ", 16 marks at " << n - 17 << ", place " << j;
            }
        }
    }
}

}  // namespace
