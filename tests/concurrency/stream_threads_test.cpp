// The print stream on a pool of threads: the bytes are the same for any
// number of them, and with the picture decoded while it is printed; the
// stream's writer, on its own thread with a pool, against sinks that fail,
// that are slow, and that check when the bytes come.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image.h"
#include "job_stream.h"
#include "job_writer.h"
#include "picture_feed.h"
#include "print_settings.h"
#include "test_chart.h"

namespace vxhost {
namespace {

PlaneCurves Identity() {
    PlaneCurves c;
    c.fill(IdentityCurve());
    return c;
}

Image Inked(int w, int h) {
    Image img(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.Row(y) + 3 * x;
            p[0] = static_cast<uint8_t>(40 + (x + y) % 90);
            p[1] = static_cast<uint8_t>(60 + x % 70);
            p[2] = static_cast<uint8_t>(30 + y % 100);
        }
    return img;
}

// One thread and many make the same stream, in every page mode and colour mode,
// for pictures that are reduced, enlarged and printed 1:1.
TEST(JobStream, AnyNumberOfThreadsGivesTheSameBytes) {
    for (bool continuous : {false, true})
        for (bool mono : {false, true}) {
            PrintChoices c;
            c.paper = "90x120";
            c.quality = 2;
            c.continuous = continuous;
            c.monochrome = mono;
            JobSettings job;
            std::string error;
            ASSERT_TRUE(ResolveJob(c, job, error)) << error;
            const Image chart = DrawTestChart(600, 800);
            const Image small = Inked(57, 41);
            const Image exact = Inked(job.areaWidth, job.areaHeight);
            std::vector<uint8_t> first;
            for (int threads : {1, 3}) {
                MemorySink sink;
                StreamOptions options;
                options.threads = threads;
                JobStream stream(job, Identity(), sink, options);
                ASSERT_TRUE(stream.Begin(error)) << error;
                for (const Image* p : {&chart, &small, &exact}) ASSERT_TRUE(StreamImage(stream, *p, error)) << error;
                ASSERT_TRUE(stream.End(error)) << error;
                // Enough for the writer's blocks to fill and go in turn.
                ASSERT_GT(sink.Bytes().size(), 2 * JobWriter::kBlockBytes);
                if (threads == 1)
                    first = sink.Bytes();
                else
                    EXPECT_TRUE(sink.Bytes() == first) << threads << " threads" << (mono ? " mono" : "")
                                                       << (continuous ? " continuous" : "");
            }
        }
}

// A picture decoded while its bands are made on other threads gives the
// bytes of the picture decoded first, whichever decoder reads it.
TEST(JobStream, DecodingWhilePrintingGivesTheSameBytes) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vxhost_feed_threads_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string png = (dir / "p.png").string();
    std::string error;
    ASSERT_TRUE(WritePng(png, Inked(500, 700), error)) << error;
    PrintChoices c;
    c.paper = "90x120";
    JobSettings job;
    ASSERT_TRUE(ResolveJob(c, job, error)) << error;
    StreamOptions options;
    options.threads = 3;
    MemorySink whole;
    {
        Image image;
        ASSERT_TRUE(ReadImage(png, image, error)) << error;
        JobStream stream(job, Identity(), whole, options);
        ASSERT_TRUE(stream.Begin(error) && StreamImage(stream, image, error) && stream.End(error)) << error;
    }
    // Each decoder: the host's two on threads of their own, libpng on the feed's.
    for (PngDecoder decoder : {PngDecoder::kWholePicture, PngDecoder::kStreaming, PngDecoder::kLibpng}) {
        MemorySink fed;
        JobStream stream(job, Identity(), fed, options);
        PictureReader picture;
        bool pictureFailed = false;
        ASSERT_TRUE(picture.Open(png, error, {decoder, 2})) << error;
        ASSERT_TRUE(stream.Begin(error) && StreamPicture(stream, picture, error, pictureFailed) && stream.End(error))
            << error;
        EXPECT_TRUE(fed.Bytes() == whole.Bytes()) << static_cast<int>(decoder);
    }
    fs::remove_all(dir);
}

JobSettings SmallJob(bool continuous) {
    PrintChoices c;
    c.paper = "90x120";
    c.quality = 2;
    c.continuous = continuous;
    JobSettings job;
    std::string error;
    EXPECT_TRUE(ResolveJob(c, job, error)) << error;
    return job;
}

// A sink that keeps what it is given and, from the write that would take it
// past `room` bytes on, refuses every write and counts those it is still
// asked for. It checks that no two calls overlap; the stream's bytes are read
// by the test's thread between the stream's calls, with no lock of the
// sink's own, so that the thread sanitizer sees whether the stream orders
// the sink's writes before its calls return.
class CheckingSink : public ByteSink {
public:
    explicit CheckingSink(size_t room = SIZE_MAX) : room_(room) {}
    bool Write(std::span<const uint8_t> bytes) override {
        if (inside_.fetch_add(1) != 0) overlapped_ = true;
        bool ok = !refused_ && bytes.size() <= room_ - bytes_.size();
        if (refused_) ++writesAfterRefusal_;
        if (ok)
            bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        else
            refused_ = true;
        inside_.fetch_sub(1);
        return ok;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    bool Refused() const { return refused_; }
    int WritesAfterRefusal() const { return writesAfterRefusal_; }
    bool Overlapped() const { return overlapped_; }

private:
    size_t room_;
    std::vector<uint8_t> bytes_;
    bool refused_ = false;
    int writesAfterRefusal_ = 0;
    std::atomic<int> inside_{0};
    std::atomic<bool> overlapped_{false};
};

// When EndPage returns, every byte the stream wrote for the page has reached
// the sink, the page's end last, with the writer on the pool's side or not;
// so has the job's end when End returns.
TEST(JobStream, EveryPageReachesTheSinkBeforeEndPageReturns) {
    const Image chart = DrawTestChart(600, 800);
    for (bool continuous : {false, true})
        for (int threads : {1, 4}) {
            const JobSettings job = SmallJob(continuous);
            CheckingSink sink;
            PrintStats stats;
            StreamOptions options;
            options.threads = threads;
            options.stats = &stats;
            JobStream stream(job, Identity(), sink, options);
            std::string error;
            ASSERT_TRUE(stream.Begin(error)) << error;
            for (int page = 0; page < 3; ++page) {
                ASSERT_TRUE(StreamImage(stream, chart, error)) << error;
                ASSERT_EQ(sink.Bytes().size(), stats.bytes) << "page " << page << ", " << threads << " threads";
                if (!continuous) {
                    ASSERT_TRUE(std::equal(job.pageEnd.rbegin(), job.pageEnd.rend(), sink.Bytes().rbegin()))
                        << "page " << page;
                }
            }
            ASSERT_TRUE(stream.End(error)) << error;
            EXPECT_EQ(sink.Bytes().size(), stats.bytes);
            EXPECT_TRUE(std::equal(job.reset.rbegin(), job.reset.rend(), sink.Bytes().rbegin()));
            EXPECT_FALSE(sink.Overlapped());
        }
}

// The sink refusing a write at the job's start, within the first page's
// first block, after some blocks of the second page, and at the job's end:
// the job fails with the stream's message no later than the EndPage (or End)
// of the page the refused bytes belong to, every later call answers the same,
// nothing more is asked of the sink, and the stream holds what came before.
TEST(JobStream, SinkRefusingAWriteFailsTheJobAndIsAskedNoMore) {
    const JobSettings job = SmallJob(false);
    const Image chart = DrawTestChart(600, 800);
    std::vector<uint8_t> whole;  // the job's stream, three pages
    std::vector<size_t> pageEnds;
    {
        MemorySink sink;
        JobStream stream(job, Identity(), sink);
        std::string error;
        ASSERT_TRUE(stream.Begin(error)) << error;
        for (int page = 0; page < 3; ++page) {
            ASSERT_TRUE(StreamImage(stream, chart, error)) << error;
            pageEnds.push_back(sink.Bytes().size());
        }
        ASSERT_TRUE(stream.End(error)) << error;
        whole = sink.Bytes();
    }
    ASSERT_GT(pageEnds[1] - pageEnds[0], 2 * JobWriter::kBlockBytes);
    const size_t rooms[] = {0, 1000, pageEnds[0] + JobWriter::kBlockBytes + 5000, whole.size() - 1};
    for (size_t room : rooms)
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(room) + " bytes of room, " + std::to_string(threads) + " threads");
            CheckingSink sink(room);
            StreamOptions options;
            options.threads = threads;
            JobStream stream(job, Identity(), sink, options);
            std::string error;
            int page = 0;
            bool ok = stream.Begin(error);
            for (; ok && page < 3; ++page) ok = StreamImage(stream, chart, error);
            ok = ok && stream.End(error);
            ASSERT_FALSE(ok);
            EXPECT_NE(error.find("cannot write the stream"), std::string::npos) << error;
            // The failing call came with the page of the first byte refused, or before it.
            const size_t failedPage = static_cast<size_t>(
                std::upper_bound(pageEnds.begin(), pageEnds.end(), room) - pageEnds.begin());
            EXPECT_LE(static_cast<size_t>(page), failedPage + 1) << "the failure was answered a page late";
            std::string again;
            EXPECT_FALSE(stream.EndPage(again));
            EXPECT_FALSE(stream.End(again));
            EXPECT_EQ(again, error);
            EXPECT_TRUE(sink.Refused());
            EXPECT_EQ(sink.WritesAfterRefusal(), 0);
            EXPECT_LE(sink.Bytes().size(), room);
            EXPECT_TRUE(std::equal(sink.Bytes().begin(), sink.Bytes().end(), whole.begin()));
            EXPECT_FALSE(sink.Overlapped());
        }
}

// The writer stopped while the sink's write is in progress and the blocks
// behind it are full, their writer waiting for one to be free: the stop
// waits for the write in progress and then writes nothing more; the waiting
// writer is answered false, and so is every later write.
TEST(JobWriter, StoppedWhileTheSinkIsSlowWritesNothingMore) {
    struct SlowSink : ByteSink {
        std::atomic<bool> open{false};
        std::atomic<int> writes{0};
        bool Write(std::span<const uint8_t>) override {
            ++writes;
            while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        }
    } sink;
    JobWriter writer(sink, nullptr);
    writer.StartThread();
    std::atomic<bool> refused{false};
    std::thread producer([&] {
        const std::vector<uint8_t> block(JobWriter::kBlockBytes, 7);
        bool ok = true;
        for (size_t i = 0; i < 3 * JobWriter::kBlocks && ok; ++i) ok = writer.Write(block);
        refused = !ok;
    });
    while (sink.writes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the producer fills the blocks and waits
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sink.open = true;
    });
    writer.Stop();
    producer.join();
    opener.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(sink.writes.load(), 1);
    EXPECT_FALSE(writer.Write(std::vector<uint8_t>(10)));
    EXPECT_FALSE(writer.Drain());
}

// A stream destroyed in the middle of a page, its bands and blocks in
// flight, ends its threads; what reached the sink is the start of the job's
// stream and not all of it.
TEST(JobStream, DestroyedMidPageEndsItsThreads) {
    const JobSettings job = SmallJob(false);
    const Image page = Inked(job.areaWidth, job.areaHeight);
    std::string error;
    MemorySink whole;
    {
        JobStream stream(job, Identity(), whole);
        ASSERT_TRUE(stream.Begin(error) && StreamImage(stream, page, error) && stream.End(error)) << error;
    }
    for (int rows : {1, page.height / 2, page.height}) {
        CheckingSink sink;
        {
            StreamOptions options;
            options.threads = 4;
            JobStream stream(job, Identity(), sink, options);
            ASSERT_TRUE(stream.Begin(error)) << error;
            ASSERT_TRUE(stream.BeginPage(page.width, page.height, 3, error)) << error;
            for (int y = 0; y < rows; ++y) ASSERT_TRUE(stream.PushRow({page.Row(y), page.RowBytes()}, error)) << error;
        }
        EXPECT_LT(sink.Bytes().size(), whole.Bytes().size()) << rows << " rows";
        EXPECT_TRUE(std::equal(sink.Bytes().begin(), sink.Bytes().end(), whole.Bytes().begin())) << rows << " rows";
    }
}

}  // namespace
}  // namespace vxhost
