// Eight output sessions on eight threads, each printing the same two-page
// job in colour with the colour delay: every session's stream is byte for
// byte the stream of one session alone.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include "outmod.h"
#include "platform_control.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One job through one session: two pages of 200 lines with gaps.
Bytes PrintJob(uint16_t quality) {
    OutputContext* s = nullptr;
    Bytes stream;
    if (OutputOpen(&s) != OPEN_OK) return stream;
    OutputInitRecord record;
    // Every field not set below holds the same 0x5A pattern in each session, so leftover stack
    // bytes cannot make two streams differ.
    std::memset(&record, 0x5A, sizeof record);
    record.interfaceVersion = 116;
    record.qualityCode = quality;
    record.mediaCode = 0;
    record.modeFlagA = 1;
    record.modeFlagB = 0;
    record.resolution = 600;
    record.continuousMode = 0;
    record.moduleInstance = PlatformModuleInstance("outmod");
    // Appends the bytes of every item that has data, in list order, and only then calls
    // OutputComplete, so nothing reads the items after completion. A failed call leaves its marker
    // and skips completion.
    auto take = [&](uint32_t r, OutputItemList* list) {
        if (r != OUTPUT_OK) {
            stream.push_back(0xEE);  // a failure shows as a difference
            return;
        }
        for (uint16_t i = 0; list != nullptr && i < list->count; ++i) {
            const OutputItem& item = list->first[i];
            if (item.data != nullptr) stream.insert(stream.end(), item.data, item.data + item.length);
        }
        OutputComplete(&s, 0);
    };
    // Each failure has its own marker byte: 0xEF here, 0xED for OutputInitPart, 0xEE for producing
    // or flushing. The job goes on after any of them.
    if (OutputInit(&s, &record) != OUTPUT_OK) stream.push_back(0xEF);
    std::array<Bytes, 4> planes;
    for (int page = 0; page < 2; ++page) {
        if (OutputInitPart(&s, &record) != OUTPUT_OK) stream.push_back(0xED);
        for (int line = 0; line < 200; ++line) {
            if (line % 50 > 40) continue;  // blank bands make raster skips
            RasterLineDescriptor d{};
            d.line = line;
            for (size_t p = 0; p < 4; ++p) {
                planes[p].assign(90, static_cast<uint8_t>((static_cast<size_t>(line) * 5 + p * 11 +
                                                           static_cast<size_t>(page)) & 0xFF));
                for (size_t b = 0; b < planes[p].size(); b += 7) planes[p][b] = 0;
                d.planes[p].data = (line + static_cast<int>(p)) % 5 == 0 ? nullptr : planes[p].data();
                d.planes[p].width = 360;
            }
            OutputItemList* list = nullptr;
            const uint32_t r = OutputProduce(&s, &d, &list);
            take(r, list);
        }
        OutputItemList* list = nullptr;
        const uint32_t r = OutputFlush(&s, &list);
        take(r, list);
    }
    OutputClose(&s);
    return stream;
}

TEST(OutmodThreads, EightSessionsGiveTheBytesOfOne) {
    for (const uint16_t quality : {uint16_t{15}, uint16_t{0}}) {
        // Counted before the lone session too, so the check after the joins covers its memory as
        // well as the threads'.
        const int32_t heap = PlatformLiveCount("heap");
        const Bytes alone = PrintJob(quality);
        ASSERT_GT(alone.size(), 1000u);
        std::array<Bytes, 8> streams;
        std::vector<std::thread> threads;
        for (size_t t = 0; t < streams.size(); ++t)
            threads.emplace_back([&, t] {
                // Stops at the first differing round, which leaves the wrong stream in place for
                // the check after the joins. Each thread writes only its own element and reads the
                // shared reference.
                for (int round = 0; round < 3 && (round == 0 || streams[t] == alone); ++round) streams[t] = PrintJob(quality);
            });
        for (std::thread& th : threads) th.join();
        for (size_t t = 0; t < streams.size(); ++t) EXPECT_TRUE(streams[t] == alone) << "session " << t;
        EXPECT_EQ(PlatformLiveCount("heap"), heap);
    }
}

}  // namespace
