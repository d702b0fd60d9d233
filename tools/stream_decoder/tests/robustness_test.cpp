// The decoder must survive any bytes: truncations and random mutations of
// valid streams either decode or fail with an offset inside the stream.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "stream_builder.h"
#include "stream_decoder.h"

namespace vxdecode {
namespace {

using testing::Bytes;
using testing::StreamBuilder;

// Two valid streams that cover both modes: 16 lines per band with a skip and full four-plane
// groups, and 8 lines per band with repeated headers, late cyan and a closing form feed.
std::vector<Bytes> Seeds() {
    const Bytes code = {0xFF, 0x00, 0xFE, 0xFF};
    StreamBuilder normal;
    normal.JobHeader(16).InkK().BandWith(16, {{0, code}}).Skip(3).InkKYMC();
    normal.BandWith(16, {{2, code}}).EmptyBand().BandWith(16, {{5, {0x81, 0x33, 0x00, 0x01}}}).EmptyBand();
    StreamBuilder continuous;
    continuous.JobHeader(8).JobHeader(8).InkK().BandWith(8, {{0, code}}).JobHeader(8).InkKYMC();
    continuous.EmptyBand().EmptyBand().EmptyBand().BandWith(8, {{1, code}}).FormFeed();
    return {normal.bytes(), continuous.bytes()};
}

std::vector<DecodeOptions> OptionSets() {
    DecodeOptions plain;
    DecodeOptions delayed;
    delayed.bandSlots = 21;
    delayed.pageLines = {8, 160};
    delayed.depth = {2, 2, 4, 1};
    // Eight pixels are one byte at one bit each, so the seeds' five-byte lines press on the width
    // check.
    DecodeOptions narrow;
    narrow.widthPixels = {8, 8, 8, 8};
    narrow.bandSlots = 11;
    return {plain, delayed, narrow};
}

void ExpectSane(const DecodeResult& r, size_t size) {
    if (!r.ok()) {
        // An error may sit exactly at the end, as when the stream stops inside a band group, hence
        // less-or-equal.
        EXPECT_LE(r.error->offset, size) << r.error->message;
    }
    // Runs for failed decodes too: commands gathered before the error must also lie inside the
    // stream.
    for (const auto& c : r.commands) EXPECT_LE(c.offset + c.length, size);
}

TEST(Robustness, EveryPrefixDecodesOnlyAtACommandBoundary) {
    for (const auto& seed : Seeds()) {
        DecodeOptions o;
        // Cyan in the continuous seed waits 20 bands, 160 lines at 8 per band, and placing carried
        // colour needs a page length.
        o.pageLines = {160};
        const auto full = DecodeStream(seed, o);
        ASSERT_TRUE(full.ok()) << full.error->message;
        std::set<size_t> boundaries = {0};
        for (const auto& c : full.commands) boundaries.insert(c.offset + c.length);
        for (size_t n = 0; n <= seed.size(); ++n) {
            const auto r = DecodeStream(std::span(seed).first(n), o);
            ExpectSane(r, n);
            // A cut at a boundary may decode or fail, since it can still split a band group, so
            // only cuts inside a command must fail.
            if (!boundaries.count(n)) {
                EXPECT_FALSE(r.ok()) << "prefix of " << n << " bytes decoded";
            }
        }
    }
}

TEST(Robustness, SurvivesRandomMutations) {
    // A fixed seed and raw generator output, with no distribution objects, give the same mutations
    // on every run, so a failure can be repeated.
    std::mt19937 random(1160);
    const auto options = OptionSets();
    for (const auto& seed : Seeds()) {
        for (int round = 0; round < 20000; ++round) {
            Bytes b = seed;
            const int edits = 1 + static_cast<int>(random() % 4);
            // Erasing can shrink the buffer, and the modulo below needs a size above zero.
            for (int e = 0; e < edits && !b.empty(); ++e) {
                const size_t at = random() % b.size();
                switch (random() % 4) {
                    case 0: b[at] = static_cast<uint8_t>(random()); break;
                    case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random())); break;
                    case 2: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
                    default: b[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
                }
            }
            // Rotates through the option sets by round. Success isn't checked, because a mutation
            // may leave the stream valid.
            ExpectSane(DecodeStream(b, options[static_cast<size_t>(round) % options.size()]), b.size());
        }
    }
}

}  // namespace
}  // namespace vxdecode
