#include "table_curves.h"

#include "separation.h"

#include <gtest/gtest.h>

#include "table_writer.h"

namespace vxhost {
namespace {

TEST(TableCurves, ReadsPlainAndTaggedTablesOfTheSample) {
    const tblwrite::TableSpec spec = tblwrite::SampleTableSpec();
    TableCurves curves;
    std::string error;
    ASSERT_TRUE(ReadTableCurves(tblwrite::BuildTable(spec), curves, error)) << error;
    EXPECT_EQ(curves.ident, spec.ident);
    // The tables in the order the VXDB records name them, each once; chunk 1019 is
    // not among the VXDB chunks read, so its table 1299 is not either.
    EXPECT_EQ(curves.order, (std::vector<int32_t>{1200, 1201, 1203, 1202, 1205, 1206, 1207, 1204, 1208, 1209,
                                                  1217, 1300, 1400}));
    for (int32_t id : {1208, 1205, 1217, 1300, 1400}) {  // plain, tagged, tagged out of order, 6 and 7 planes
        const HalftoneTable& t = curves.tables.at(id);
        const size_t slots = id == 1300 ? 6 : id == 1400 ? 7 : 4;
        ASSERT_EQ(t.slots.size(), slots) << id;
        for (size_t k = 0; k < slots; ++k)
            EXPECT_EQ(t.slots[k], tblwrite::SampleCurve(id, static_cast<int>(k))) << id << " slot " << k;
    }
    const HalftoneTable* q4 = TableForQuality(curves, 4);
    ASSERT_NE(q4, nullptr);
    EXPECT_EQ(q4->id, 1208);
    const auto planes = PlaneCurvesOf(q4);
    EXPECT_EQ(planes[kCyan], q4->slots[0]);
    EXPECT_EQ(planes[kBlack], q4->slots[3]);
}

TEST(TableCurves, RefusesDamagedFiles) {
    const std::vector<uint8_t> good = tblwrite::BuildTable(tblwrite::SampleTableSpec());
    TableCurves curves;
    std::string error;
    for (size_t cut : {size_t{3}, size_t{40}, good.size() / 2, good.size() - 1}) {
        const std::vector<uint8_t> shorter(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(ReadTableCurves(shorter, curves, error)) << "cut at " << cut;
    }
    tblwrite::TableSpec spec;  // a VXDB record names a table without its VXHT chunk
    spec.ident = "x";
    const int32_t ids[] = {1207};
    spec.chunks.push_back({tblwrite::kDbSlot, 1000, tblwrite::DbChunk(0, ids), {}, {}});
    EXPECT_FALSE(ReadTableCurves(tblwrite::BuildTable(spec), curves, error));
    EXPECT_NE(error.find("1207"), std::string::npos) << error;
}

}  // namespace
}  // namespace vxhost
