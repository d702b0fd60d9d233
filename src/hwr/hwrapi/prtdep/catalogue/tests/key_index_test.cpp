// The production image's key index: how many keys each entry point's range
// holds, and the internal keys the list requests read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "image_checker.h"
#include "production_image.h"

namespace {

using prtdep::kDatabaseImage;

// Scans the whole index with both bounds included. The result keeps the order of the image and any
// duplicates, so comparing it with a full list checks the order as well.
std::vector<uint16_t> KeysIn(uint16_t first, uint16_t last) {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < kDatabaseImage.keyCount; ++i) {
        const uint16_t k = kDatabaseImage.keys[i];
        if (k >= first && k <= last) out.push_back(k);
    }
    return out;
}

TEST(CatalogueKeyIndex, CountsPerRange) {
    struct Range {
        uint16_t first, last;
        size_t count;
    } ranges[] = {
        {0x0001, 0x0FFF, 37}, {0x1001, 0x1FFF, 58}, {0x2001, 0x2FFF, 40}, {0x3001, 0x3FFF, 13},
        {0x4001, 0x4FFF, 6},  {0x5001, 0x5FFF, 12}, {0x6001, 0x6FFF, 20},
    };
    // The counts add up to 37 + 58 + 40 + 13 + 6 + 12 + 20 = 186. Since keyCount must equal that
    // sum, a key outside the seven ranges, such as 0x1000, would fail the test even if each range
    // count were right. A new key needs both its range count and the total updated.
    size_t total = 0;
    for (const Range& r : ranges) {
        EXPECT_EQ(KeysIn(r.first, r.last).size(), r.count) << "range " << r.first;
        total += r.count;
    }
    EXPECT_EQ(kDatabaseImage.keyCount, total);
    EXPECT_EQ(total, 186u);
}

TEST(CatalogueKeyIndex, ListKeysOfTheDispatcherAreNotIndexed) {
    const std::vector<uint16_t> drv = KeysIn(0x1001, 0x1FFF);
    for (uint16_t k : std::initializer_list<uint16_t>{4109, 4111, 4115, 4120, 4121, 4122, 4123, 4124, 4125, 4126, 4177, 4180})
        EXPECT_EQ(std::count(drv.begin(), drv.end(), k), 0) << k;
    const std::vector<uint16_t> internal = KeysIn(0x5001, 0x5FFF);
    // The whole list is compared, so the gaps count too: 20489, 20490 and 20495 must stay absent.
    EXPECT_EQ(internal, (std::vector<uint16_t>{20482, 20483, 20484, 20485, 20486, 20487, 20488, 20491, 20492, 20493,
                                               20494, 20496}));
}

TEST(CatalogueKeyIndex, ImageIsSoundAndPoolsHoldTheStatusWords) {
    const prtdep::ImageCheck check = prtdep::CheckImage(kDatabaseImage);
    ASSERT_TRUE(check.problems.empty()) << check.problems.front();
    // Families of keys share one decision tree; no path is deeper than 12 nodes.
    EXPECT_EQ(check.deepestPath, 12u);
    std::map<uint32_t, int> keysPerRoot;
    // Groups the keys by the index of their root node; a count above 1 means a shared tree.
    for (uint32_t i = 0; i < kDatabaseImage.keyCount; ++i) ++keysPerRoot[kDatabaseImage.keyNodes[i]];
    int sharing = 0;
    for (const auto& [root, n] : keysPerRoot)
        if (n > 1) sharing += n;
    // This counts keys, not trees: a root used by three keys adds 3.
    EXPECT_EQ(sharing, 33);
    ASSERT_EQ(kDatabaseImage.stringPoolSize, 175u);
    // The strings lie back to back with no separators, so the pool is read by its length and not
    // up to a NUL.
    EXPECT_EQ(std::string(kDatabaseImage.stringPool, kDatabaseImage.stringPoolSize),
              "SSRSFARDCRSTTLNFEPBSTECHPIDTRBCHDCILSPSOPTLVRMIDHCUDJSDBSDWSDOCDSCCIR"
              "CLNOCleaningRollerCleaningTestPrintChangeHeadChangeTankUKGAL,NGAL,WVX N5Q0N5Q0"
              "DSOFCCDPEJLDPRIDOBSLWUTCTPON");
}

}  // namespace
