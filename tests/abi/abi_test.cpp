/*
 * Checks the layouts and result codes of the public headers as C++ sees them. Records that carry
 * addresses are checked relative to the pointer size, and byte records against fixed numbers, so
 * one test fits both 32-bit and 64-bit builds.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "calmod.h"
#include "outmod.h"
#include "prtdep.h"

namespace {

TEST(BinaryInterface, RecordsThatCarryAddressesUseNativeWidthAndAlignment) {
    EXPECT_EQ(offsetof(AccessContext, reserved), sizeof(void*));
    EXPECT_EQ(offsetof(AccessContext, strings) % alignof(void*), 0u);
    EXPECT_EQ(offsetof(PlaneLine, width), sizeof(void*));
    EXPECT_EQ(offsetof(RasterLineDescriptor, planes) % alignof(void*), 0u);
    EXPECT_EQ(offsetof(OutputItem, length), sizeof(void*));
    // The list starts at the first pointer-aligned offset: 8 with 8-byte alignment, otherwise 4.
    EXPECT_EQ(offsetof(OutputItemList, first), alignof(void*) > 4 ? alignof(void*) : 4);
    EXPECT_EQ(sizeof(OutputItemList::items) / sizeof(OutputItem), 88u);
}

TEST(BinaryInterface, ByteLayoutsMatchTheirRecords) {
    EXPECT_EQ(sizeof(OutputInitRecord), 192u);
    EXPECT_EQ(offsetof(OutputInitRecord, qualityCode), 94u);
    EXPECT_EQ(offsetof(OutputInitRecord, moduleInstance), 148u);
    EXPECT_EQ(sizeof(ListItem), 20u);
    EXPECT_EQ(sizeof(CalibrationKey), 16u);
    EXPECT_EQ(offsetof(CalibrationKey, key3), 12u);
    EXPECT_EQ(sizeof(TableNames), 37u);
    // Needed for the record to be copied as plain bytes.
    EXPECT_TRUE(std::is_trivially_copyable_v<OutputInitRecord>);
}

TEST(BinaryInterface, ResultCodesHaveTheirValues) {
    EXPECT_EQ(DB_NO_CONTEXT, -4);
    EXPECT_EQ(static_cast<int16_t>(OUTPUT_UNSUPPORTED), -108);
    EXPECT_EQ(static_cast<int16_t>(OPEN_FAILED) < 0, true);
    // As a signed 16-bit number this is -138.
    EXPECT_EQ(static_cast<uint16_t>(CAL_ERR_FILE), 0xFF76u);
}

}  // namespace
