// Dot conversion at every scan level the machine runs, against a plain
// converter written from the pattern rules: crafted spans at the places where
// the wide converter changes step (32-byte chunks, groups of eight bytes, the
// refill of its run of choices) and random spans of every kind of tone. Every
// span is a heap block of exactly its length, so that a sanitizer build
// catches a read or write past either end.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dot_conversion.h"
#include "scan_level.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The patterns of every level, per type, in the order their numbers count.
const std::vector<std::vector<uint8_t>>& Patterns(int type) {
    static const std::vector<std::vector<uint8_t>> kType1 = {
        {0x0}, {0x1, 0x3}, {0x2}, {0x3}, {0x4, 0xC}, {0x5, 0x7, 0xD, 0xF}, {0x6, 0xE}, {0x7, 0xF},
        {0x8}, {0x9, 0xB}, {0xA}, {0xB}, {0xC},      {0xD, 0xF},           {0xE},      {0xF}};
    static const std::vector<std::vector<uint8_t>> kType2 = {
        {0x0}, {0x1, 0x2, 0x4, 0x8}, {0x3, 0x5, 0x6, 0x9, 0xA, 0xC}, {0x7, 0xB, 0xD, 0xE}, {0xF}};
    static const std::vector<std::vector<uint8_t>> kType3 = {
        {0x0}, {0x1, 0x4}, {0x2, 0x5, 0x8}, {0x3, 0x6, 0x9, 0xC}, {0x7, 0xA, 0xD}, {0xB, 0xE}, {0xF}};
    return type == 1 ? kType1 : type == 2 ? kType2 : kType3;
}

uint8_t ReferenceNibble(unsigned v, int type, uint32_t& state) {
    const auto& levels = Patterns(type);
    if (v >= levels.size()) return 0;
    const auto& patterns = levels[v];
    const auto n = static_cast<unsigned>(patterns.size());
    if (n == 1) return patterns[0];
    const unsigned r = vxo::NextPatternChoice(state);
    return patterns[r / (32767u / n + 1u)];
}

void ReferenceConvert(Bytes& span, int type, uint32_t& state) {
    for (uint8_t& byte : span) {
        if (byte == 0) continue;
        const uint8_t high = ReferenceNibble(byte >> 4u, type, state);
        const uint8_t low = ReferenceNibble(byte & 15u, type, state);
        byte = static_cast<uint8_t>(high << 4 | low);
    }
}

std::vector<vxo::ScanLevel> MachineLevels() {
    std::vector<vxo::ScanLevel> levels;
    for (int l = 0; l <= static_cast<int>(vxo::MachineScanLevel()); ++l) levels.push_back(static_cast<vxo::ScanLevel>(l));
    return levels;
}

void ExpectLikeReference(const Bytes& span, int type, uint32_t seed, const std::string& what) {
    Bytes expected = span;
    uint32_t expectedState = seed;
    ReferenceConvert(expected, type, expectedState);
    for (const vxo::ScanLevel level : MachineLevels()) {
        auto block = std::make_unique<uint8_t[]>(span.size());
        std::copy(span.begin(), span.end(), block.get());
        uint32_t state = seed;
        vxo::ConvertDots(level, block.get(), static_cast<std::ptrdiff_t>(span.size()), type, state);
        ASSERT_EQ(Bytes(block.get(), block.get() + span.size()), expected)
            << what << ", type " << type << ", level " << static_cast<int>(level) << ", " << span.size() << " bytes";
        ASSERT_EQ(state, expectedState) << what << ", type " << type << ", level " << static_cast<int>(level);
    }
}

// Levels of a tone: the nibbles of every byte drawn from `levels`.
Bytes Tone(std::size_t n, const std::vector<uint8_t>& levels, std::mt19937& rng) {
    Bytes span(n);
    std::uniform_int_distribution<std::size_t> pick(0, levels.size() - 1);
    for (auto& b : span) b = static_cast<uint8_t>(levels[pick(rng)] << 4 | levels[pick(rng)]);
    return span;
}

TEST(DotLevels, CraftedSpansMatchTheRules) {
    std::mt19937 rng(7);
    // Lengths around the wide converter's 32-byte chunks and the refill of
    // its choices (every byte of a full tone takes two draws).
    const std::size_t lengths[] = {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 511, 512, 513, 1000, 1023, 1024, 1025, 3000};
    for (int type = 1; type <= 3; ++type) {
        const std::vector<uint8_t> allLevels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        for (const std::size_t n : lengths) {
            ExpectLikeReference(Bytes(n, 0x11), type, 1, "every nibble at level 1");
            ExpectLikeReference(Bytes(n, 0x22), type, 1, "every nibble at level 2");
            ExpectLikeReference(Tone(n, allLevels, rng), type, 12345u + static_cast<uint32_t>(n), "every level");
        }
        // A drawing nibble in one byte among zero bytes and levels that do
        // not draw, at every place of a 64-byte span and with either nibble.
        for (std::size_t at = 0; at < 64; ++at)
            for (const uint8_t byte : {uint8_t{0x10}, uint8_t{0x01}, uint8_t{0x15}, uint8_t{0x5F}}) {
                Bytes span(64, 0);
                for (std::size_t i = 0; i < span.size(); i += 3) span[i] = 0xF0;  // beyond types 2, 3; one pattern in 1
                span[at] = byte;
                ExpectLikeReference(span, type, 99, "one drawing byte at " + std::to_string(at));
            }
        // Chunks whose nibbles all draw, after a first chunk that takes
        // every count of draws from 0 to 63, so that they take their choices
        // from every place in the run; a span's last bytes too, whose last
        // 32 overlap bytes converted already.
        const uint8_t full = type == 1 ? 0x55 : 0x13;
        for (std::size_t before = 0; before < 64; ++before) {
            Bytes span(32 + 96 + before % 32 + 1, full);
            for (std::size_t k = 0; k < 64; ++k)
                if (k >= before) span[k / 2] = static_cast<uint8_t>(k % 2 ? span[k / 2] & 0xF0 : span[k / 2] & 0x0F);
            ExpectLikeReference(span, type, 3 + static_cast<uint32_t>(before), std::to_string(before) + " draws before full chunks");
        }
        // A zero 32-byte chunk between drawing ones: the run of choices goes
        // on where it was.
        Bytes gap = Tone(96, {1, 2, 3}, rng);
        std::fill(gap.begin() + 32, gap.begin() + 64, 0);
        ExpectLikeReference(gap, type, 5, "zero chunk between tones");
    }
}

TEST(DotLevels, RandomSpansMatchTheRules) {
    std::mt19937 rng(2027);
    // Tones as the halftoner makes them: the levels that draw, the ones that
    // do not, and mixes with zero bytes.
    const std::vector<std::vector<uint8_t>> tones = {
        {1, 2, 3}, {0, 1, 2, 3, 4}, {0, 4}, {2, 3, 4, 5, 6}, {0, 0, 0, 1}, {5}, {6, 7, 15}};
    std::uniform_int_distribution<std::size_t> length(1, 5000);
    for (int round = 0; round < 40; ++round)
        for (int type = 1; type <= 3; ++type)
            for (const auto& levels : tones) {
                const std::size_t n = length(rng);
                ExpectLikeReference(Tone(n, levels, rng), type, static_cast<uint32_t>(rng()),
                                    "random round " + std::to_string(round));
            }
}

}  // namespace
