// A continuous page whose length ends inside the band of its last lines:
// the page is sent in whole bands, so that band would be dropped (black
// and colour alike) while every call answered OUTPUT_OK. The form feed is
// refused instead, changing nothing, and a page length of whole bands then
// sends every line.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "outmod.h"
#include "platform_control.h"
#include "stream_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(OutmodPartialBand, AFormFeedInsideTheLastBandIsRefused) {
    OutputContext* s = nullptr;
    ASSERT_EQ(OutputOpen(&s), OPEN_OK);
    OutputInitRecord record;
    std::memset(&record, 0x5A, sizeof record);
    record.interfaceVersion = 116;
    record.qualityCode = 5;  // with media 2 and resolution 300: 21 slots, 8 lines, 2 bits per pixel
    record.mediaCode = 2;
    record.modeFlagA = 1;
    record.modeFlagB = 0;
    record.resolution = 300;
    record.continuousMode = 1;
    record.moduleInstance = PlatformModuleInstance("outmod");
    Bytes stream;
    auto take = [&](uint32_t code, OutputItemList* list) {
        ASSERT_EQ(code, OUTPUT_OK);
        for (uint16_t i = 0; i < list->count; ++i)
            stream.insert(stream.end(), list->first[i].data, list->first[i].data + list->first[i].length);
        ASSERT_EQ(OutputComplete(&s, 0), OUTPUT_OK);
    };
    ASSERT_EQ(OutputInit(&s, &record), OUTPUT_OK);
    ASSERT_EQ(OutputInitPart(&s, &record), OUTPUT_OK);
    for (int32_t line = 0; line < 45; ++line) {
        std::array<Bytes, 4> planes;
        RasterLineDescriptor d{};
        d.line = line;
        for (size_t p = 0; p < 4; ++p) {
            planes[p].assign(12, static_cast<uint8_t>(0x41 + line));
            d.planes[p].data = planes[p].data();
            d.planes[p].width = 48;
        }
        OutputItemList* list = nullptr;
        const uint32_t code = OutputProduce(&s, &d, &list);
        take(code, list);
    }
    OutputItemList* list = nullptr;
    for (const int32_t cut : {45, 41, 47}) {
        EXPECT_EQ(OutputFormFeed(&s, &list, cut), OUTPUT_BAD_LINE) << cut;
    }
    vxdecode::DecodeOptions options;
    const uint32_t fed = OutputFormFeed(&s, &list, 48);
    take(fed, list);
    options.pageStarts.push_back(stream.size());
    options.pageLines.push_back(48);
    const uint32_t flushed = OutputFlush(&s, &list);
    take(flushed, list);
    OutputClose(&s);

    options.depth = {2, 2, 2, 2};
    options.continuous = 1;
    options.bandSlots = 21;
    const vxdecode::DecodeResult decoded = vxdecode::DecodeStream(stream, options);
    ASSERT_TRUE(decoded.ok()) << decoded.error->message;
    // Yellow, magenta and cyan are sent as they are: every line comes back.
    for (int plane = 1; plane < 4; ++plane) {
        for (int32_t line = 0; line < 45; ++line) {
            const Bytes row = decoded.Row(0, plane, line);
            ASSERT_GE(row.size(), 12u);
            EXPECT_EQ(row[11], static_cast<uint8_t>(0x41 + line)) << "plane " << plane << " line " << line;
        }
    }
}

}  // namespace
