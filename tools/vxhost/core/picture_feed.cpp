#include "picture_feed.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "reused_thread.h"

namespace vxhost {

namespace {

// Rows decoded ahead of the stream at most, and the rows each side waits for
// at once: waking the other thread for every row would cost more than the row.
constexpr int kRowsAhead = 128;
constexpr int kBatch = 16;

// A ring of decoded rows between the decoding thread and the stream's.
class RowRing {
public:
    RowRing(size_t rowBytes, int rows) : rowBytes_(rowBytes), buffer_(rowBytes * kRowsAhead), rows_(rows) {}

    // The decoding side: every row in order, until done, a failure or a stop.
    void Decode(PictureReader& picture) {
        for (int y = 0; y < rows_; ++y) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopped_ || decoded_ - taken_ < kRowsAhead; });  // a batch frees up
                if (stopped_) return;
            }
            std::string error;
            const bool ok = picture.NextRow(Slot(y), error);  // the slot is this side's until published
            std::lock_guard<std::mutex> lock(mutex_);
            if (!ok) {
                error_ = error;
                failed_ = true;
            } else {
                ++decoded_;
            }
            if (!ok || decoded_ % kBatch == 0 || decoded_ == rows_) changed_.notify_all();
            if (!ok) return;
        }
    }
    // The stream's side: row y once decoded, or nullptr when decoding failed.
    const uint8_t* Wait(int y, std::string& error) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (decoded_ <= y) {
            const int enough = std::min(rows_, y + kBatch);
            changed_.wait(lock, [&] { return failed_ || decoded_ >= enough; });
        }
        if (decoded_ > y) return Slot(y);
        error = error_;
        return nullptr;
    }
    void Done(int y) {
        std::lock_guard<std::mutex> lock(mutex_);
        taken_ = y + 1;
        if (taken_ % kBatch == 0) changed_.notify_all();
    }
    void Stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    uint8_t* Slot(int y) { return buffer_.data() + static_cast<size_t>(y % kRowsAhead) * rowBytes_; }
    size_t rowBytes_;
    std::vector<uint8_t> buffer_;
    int rows_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int decoded_ = 0, taken_ = 0;
    bool stopped_ = false, failed_ = false;
    std::string error_;
};

}  // namespace

bool StreamPicture(JobStream& stream, PictureReader& picture, std::string& error, bool& pictureFailed) {
    pictureFailed = false;
    if (!stream.BeginPage(picture.Width(), picture.Height(), picture.Channels(), error)) return false;
    if (picture.DecodesDirectly()) {
        // The host's decoders decode on threads of their own: the rows are
        // taken straight from them, and whatever each does to hand a row out
        // is done on this thread.
        std::vector<uint8_t> row(picture.RowBytes());
        for (int y = 0; y < picture.Height(); ++y) {
            if (!picture.NextRow(row.data(), error)) {
                pictureFailed = true;
                return false;
            }
            if (!stream.PushRow(row, error)) return false;
        }
        return stream.EndPage(error);
    }
    RowRing ring(picture.RowBytes(), picture.Height());
    ReusedThread decoder([&] { ring.Decode(picture); });
    bool ok = true;
    for (int y = 0; y < picture.Height() && ok; ++y) {
        const uint8_t* row = ring.Wait(y, error);
        pictureFailed = row == nullptr;
        ok = row != nullptr && stream.PushRow({row, picture.RowBytes()}, error);
        ring.Done(y);
    }
    ring.Stop();
    decoder.join();
    return ok && stream.EndPage(error);
}

}  // namespace vxhost
