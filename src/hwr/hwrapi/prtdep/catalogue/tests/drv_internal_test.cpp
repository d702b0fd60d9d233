// The internal sub-request keys (20481-24575) on the production image. No
// export accepts them, so they are looked up and read as the list requests
// do, with a context of the driver database's shape.
#include <gtest/gtest.h>

#include <vector>

#include "conformance.h"

namespace {

using namespace conformance;

// Looks the key up and reads its leaf: the values as 32-bit words, or the failing code.
std::pair<int32_t, std::vector<int32_t>> Internal(uint32_t key, const Settings& s) {
    Context ctx(Entry::Drv, s);
    prtdep::RuleNode leaf{0, 0};
    // The lookup fills leaf and ReadLeaf takes it from there, so the order is fixed. A failing
    // lookup returns at once with its own code and no words.
    int32_t rc = prtdep::LookupKey(prtdep::kDatabaseImage, key, ctx.get(), &leaf);
    if (rc != DB_OK) return {rc, {}};
    std::vector<uint8_t> buffer(64);
    uint32_t size = 0;
    rc = prtdep::ReadLeaf(prtdep::kDatabaseImage, ctx.get(), static_cast<uint32_t>(buffer.size()), buffer.data(),
                          &size, &leaf);
    if (rc != DB_OK) return {rc, {}};
    // ReadLeaf reports the length of the answer in size. Without this cut the unused rest of the
    // 64 bytes would come out of Words as extra zero values and no row would match.
    buffer.resize(size);
    return {rc, Words(buffer)};
}

// One request and its outcome. As an empty list stands for a refusal, a row cannot ask for a leaf
// that is found but holds no values.
struct Row {
    uint32_t key;
    Settings settings;
    std::vector<int32_t> values;  // empty: DB_NOT_FOUND
};

// Parameters 4 and 81 are pinned to 1 and 0, the values under which print modes are found.
// Mode(271, 0, 1) asks for media 271 with quality 0 and colour 1.
Settings Mode(int32_t media, int32_t q, int32_t colour = 0) {
    return Settings{{{4, 1}, {9, colour}, {5, media}, {81, 0}, {8, q}}};
}

TEST(CatalogueDrvInternal, SubRequestKeys) {
    // Accepted and refused settings of a key stand together, so each condition shows from both
    // sides. Key 20485 gives the default quality of a medium: media 1 answers 4 although parameter
    // 8 is 0. Keys 20486 and 20487 give the two attributes of a mode, 3 and -2 for media 1 at
    // quality 5.
    const std::vector<Row> rows = {
        {20482, Settings{{{52, 5}, {5, 999}}}, {7, 1}},
        {20482, Settings{{{5, 263}}}, {7, 1}},
        {20482, Settings{{{5, 999}}}, {}},
        {20483, {}, {1, 1}},
        {20484, Settings{{{4, 1}, {9, 0}}}, {1, 1}},
        {20484, Settings{{{4, 1}, {9, 1}}}, {1, 1}},
        {20484, Settings{{{4, 1}, {9, 2}}}, {}},
        {20484, Settings{{{4, 0}, {9, 0}}}, {}},
        {20485, Mode(1, 0), {4, 1}},
        {20485, Mode(271, 0, 1), {2, 1}},
        {20485, Mode(281, 0), {3, 1}},
        {20485, Mode(273, 0), {3, 1}},
        {20485, Mode(2, 0), {2, 1}},
        {20485, Mode(263, 0), {3, 1}},
        {20485, Mode(258, 0), {}},
        {20485, Settings{{{4, 1}, {9, 0}, {5, 1}, {81, 1}}}, {}},
        {20486, Mode(1, 5), {3}},
        {20487, Mode(1, 5), {-2}},
        {20486, Mode(263, 4, 1), {0}},
        {20487, Mode(263, 4, 1), {-3}},
        {20486, Mode(1, 1), {}},
        {20491, Settings{{{4, 1}}}, {1}},
        {20491, Settings{{{4, 0}}}, {}},
        {20492, Settings{{{4, 1}}}, {20001}},
        {20492, Settings{{{4, 2}}}, {}},
        {20493, Mode(1, 4), {3, 1}},
        {20493, Mode(277, 1, 1), {3, 1}},
        {20493, Mode(277, 4), {}},
        {20496, Settings{{{4, 1}, {9, 0}, {5, 279}}}, {0, 1}},
        {20496, Settings{{{4, 1}, {9, 0}, {5, 258}}}, {}},
        {20494, Settings{{{28, 10}}}, {}},
    };
    for (const Row& r : rows) {
        // Describe takes a case with a 16-bit key. The keys here are far below 65536, so the cast
        // loses nothing.
        SCOPED_TRACE(Describe({static_cast<uint16_t>(r.key), r.settings, {}}));
        const auto [rc, values] = Internal(r.key, r.settings);
        if (r.values.empty()) {
            EXPECT_EQ(rc, DB_NOT_FOUND);
        } else {
            EXPECT_EQ(rc, DB_OK);
            EXPECT_EQ(values, r.values);
        }
    }
    // Paper identifiers of every paper size.
    const std::pair<int32_t, int32_t> papers[] = {
        {11, 15712}, {9, 15710}, {13, 15717}, {1, 15701}, {5, 15705}, {20, 15747}, {27, 15748},
        {275, 15742}, {256, 15744}, {8, 15708}, {66, 15707}, {12, 15715}, {257, 15714}, {3, 15719},
        {24, 15743}, {262, 15732}, {272, 15739}, {273, 15740}, {274, 15741}};
    // Parameter 28 alone selects the identifier, so no other setting is passed. Code 10, which is
    // not in this list, is refused in the rows above.
    for (const auto& [code, id] : papers) {
        const auto [rc, values] = Internal(20494, Settings{{{28, code}}});
        EXPECT_EQ(rc, DB_OK) << code;
        EXPECT_EQ(values, std::vector<int32_t>{id}) << code;
    }
    // No export answers an internal key.
    Context ctx(Entry::Drv, {});
    uint32_t size = 0;
    EXPECT_EQ(HWR_AccessDrvDataBase(20494, ctx.get(), 0, nullptr, &size), DB_NOT_FOUND);
}

}  // namespace
