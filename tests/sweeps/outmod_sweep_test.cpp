// Failure sweep of the raster output library: whole jobs (two normal-mode
// pages with the colour delay, and a continuous job of two pages) with the
// heap and the resource lookup failing from each of their uses on. The host
// stops at the first refused call. That call must answer the code the
// library documents for it; everything sent before it must be the start of
// the clean stream; a new OutputInit on the same session must then print the
// whole job exactly as a clean run does; and closing gives back every block.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "outmod.h"
#include "platform_control.h"
#include "sweep.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Job {
    explicit Job(bool mode, OutputContext* open = nullptr) : continuous(mode), session(open) {}
    bool continuous = false;
    OutputContext* session = nullptr;
    Bytes stream;
    uint32_t failure = OUTPUT_OK;  // the first refused call's code
    std::string failedCall;
};

OutputInitRecord Record(bool continuous) {
    OutputInitRecord record;
    std::memset(&record, 0x5A, sizeof record);
    record.interfaceVersion = 116;
    record.qualityCode = continuous ? 10 : 15;
    record.mediaCode = 0;
    record.modeFlagA = 1;
    record.modeFlagB = 0;
    record.resolution = continuous ? 360 : 600;
    record.continuousMode = continuous ? 1 : 0;
    record.moduleInstance = PlatformModuleInstance("outmod");
    return record;
}

// Runs the job from OutputInit on; false at the first refused call.
bool Print(Job& job) {
    const OutputInitRecord record = Record(job.continuous);
    auto step = [&](const char* name, uint32_t r, OutputItemList* list) {
        if ((r & 0xFFFFu) != OUTPUT_OK) {
            job.failure = r & 0xFFFFu;
            job.failedCall = name;
            return false;
        }
        for (uint16_t i = 0; list != nullptr && i < list->count; ++i)
            job.stream.insert(job.stream.end(), list->first[i].data, list->first[i].data + list->first[i].length);
        if (list != nullptr) OutputComplete(&job.session, 0);
        return true;
    };
    if (!step("OutputInit", OutputInit(&job.session, &record), nullptr)) return false;
    std::array<Bytes, 4> planes;
    for (int page = 0; page < 2; ++page) {
        if (!step("OutputInitPart", OutputInitPart(&job.session, &record), nullptr)) return false;
        for (int line = 0; line < 60; ++line) {
            if (line % 30 > 20) continue;
            RasterLineDescriptor d{};
            d.line = line;
            for (size_t p = 0; p < 4; ++p) {
                planes[p].assign(40, static_cast<uint8_t>(static_cast<size_t>(line) * 3 + p * 17));
                d.planes[p].data = (static_cast<size_t>(line) + p) % 4 == 0 ? nullptr : planes[p].data();
                d.planes[p].width = 160;
            }
            OutputItemList* list = nullptr;
            const uint32_t r = OutputProduce(&job.session, &d, &list);
            if (!step("OutputProduce", r, list)) return false;
        }
        OutputItemList* list = nullptr;
        const uint32_t r = job.continuous ? OutputFormFeed(&job.session, &list, 64) : OutputFlush(&job.session, &list);
        if (!step("end of page", r, list)) return false;
    }
    if (job.continuous) {
        OutputItemList* list = nullptr;
        const uint32_t r = OutputFlush(&job.session, &list);
        if (!step("OutputFlush", r, list)) return false;
    }
    return true;
}

void RunJob(Job& job) {
    job.stream.clear();
    job.failure = OUTPUT_OK;
    job.failedCall.clear();
    const uint32_t opened = OutputOpen(&job.session);
    if (opened != OPEN_OK) {
        job.failure = opened;
        job.failedCall = "OutputOpen";
        return;
    }
    Print(job);
}

TEST(OutmodSweep, EveryPlatformCallFailingAtEveryUse) {
    int total = 0;
    for (const bool continuous : {false, true}) {
        Job clean(continuous);
        RunJob(clean);
        ASSERT_EQ(clean.failure, OUTPUT_OK) << clean.failedCall;
        ASSERT_GT(clean.stream.size(), 500u);
        OutputClose(&clean.session);
        std::printf(" %s job:\n", continuous ? "continuous" : "normal");
        for (const char* call : {"GlobalAlloc", "FindResourceW"}) {
            const int32_t heap = PlatformLiveCount("heap");
            Job job(continuous);
            total += sweep::Sweep(
                call, [&] { RunJob(job); },
                [&](int n) {
                    const std::string where = std::string(call) + " #" + std::to_string(n) +
                                              (continuous ? " continuous " : " normal ") + job.failedCall;
                    const bool harmed = job.failure != OUTPUT_OK;
                    if (harmed) {
                        if (job.failedCall == "OutputOpen") {
                            EXPECT_EQ(job.failure, OPEN_FAILED) << where;
                        } else if (job.failedCall == "OutputInit" || job.failedCall == "OutputInitPart") {
                            EXPECT_EQ(job.failure, OUTPUT_NO_MEMORY) << where;
                        } else {
                            EXPECT_TRUE(job.failure == OUTPUT_NO_MEMORY || job.failure == OUTPUT_NOT_READY) << where;
                        }
                        EXPECT_LE(job.stream.size(), clean.stream.size()) << where;
                        EXPECT_TRUE(std::equal(job.stream.begin(), job.stream.end(), clean.stream.begin()))
                            << where << ": what was sent before the failure is not the clean stream's start";
                        if (job.session != nullptr && job.failedCall != "OutputOpen") {
                            // The host starts the job again on the same session.
                            Job again(continuous, job.session);
                            EXPECT_TRUE(Print(again)) << where << ": again " << again.failedCall;
                            EXPECT_TRUE(again.stream == clean.stream) << where << ": the job printed again differs";
                            job.session = again.session;
                        }
                    } else {
                        EXPECT_TRUE(job.stream == clean.stream) << where;
                    }
                    OutputClose(&job.session);
                    EXPECT_EQ(job.session, nullptr);
                    EXPECT_EQ(PlatformLiveCount("heap"), heap) << where;
                    return !harmed && job.stream == clean.stream;
                });
        }
    }
    EXPECT_GT(total, 0);
    sweep::Report("outmod", total);
}

}  // namespace
