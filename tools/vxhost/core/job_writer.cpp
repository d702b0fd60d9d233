/*
 * Gathers small byte runs into large blocks and passes each full one to the sink, either directly
 * on the caller's thread or through a queue that a second thread empties. Blocks circulate: filled
 * by the caller, queued in full_, written, cleared, and returned through free_ for refilling. A
 * shortage of free blocks is what holds the caller back. Drain pushes out a part-filled block too,
 * and once failed_ is set, Write and Drain refuse further work.
 */
#include "job_writer.h"

#include <algorithm>
#include <chrono>

namespace vxhost {

namespace {
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
}  // namespace

JobWriter::JobWriter(ByteSink& sink, PrintStats* stats)
    : sink_(sink), stats_(stats), filling_(std::make_unique<Block>()) {
    filling_->reserve(kBlockBytes);
}

JobWriter::~JobWriter() { Stop(); }

void JobWriter::StartThread() {
    if (thread_.joinable() || failed_.load()) return;
    // The block already in filling_ counts towards kBlocks, so with 4 this leaves three spares. No
    // further blocks are made later; they only change hands.
    while (free_.size() + 1 < kBlocks) {
        free_.push_back(std::make_unique<Block>());
        free_.back()->reserve(kBlockBytes);
    }
    thread_ = ReusedThread([this] { WriteInOrder(); });
}

void JobWriter::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Set under the mutex so that a thread between testing its wait condition and going to
        // sleep cannot miss the change.
        failed_ = true;
    }
    if (!thread_.joinable()) return;
    toWriter_.notify_all();
    toCaller_.notify_all();
    // A sink write already in progress is finished first, so this can take as long as that write
    // does.
    thread_.join();
}

bool JobWriter::Write(std::span<const uint8_t> bytes) {
    // Acquire: a failure seen here orders the sink's refused write before
    // whatever the caller does next with the sink.
    if (failed_.load(std::memory_order_acquire)) return false;
    if (stats_ != nullptr) stats_->bytes += bytes.size();
    while (!bytes.empty()) {
        // With 262,000 bytes in the block and 500 arriving, n is 144: that fills the block to
        // 262,144, it is handed over, and the other 356 start the next one. Since a full block
        // leaves at once, there is room on every pass and n is never zero.
        const size_t n = std::min(kBlockBytes - filling_->size(), bytes.size());
        filling_->insert(filling_->end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        bytes = bytes.subspan(n);
        if (filling_->size() == kBlockBytes && !HandOver()) return false;
    }
    return true;
}

bool JobWriter::Pieces(const OutputItemList* list) {
    if (list == nullptr) return true;
    const unsigned count = std::min<unsigned>(list->count, OUTPUT_MAX_ITEMS);
    for (unsigned i = 0; i < count; ++i) {
        const OutputItem& item = list->items[i];
        if (item.length == 0) continue;
        if (item.data == nullptr || !Write({item.data, item.length})) return false;
    }
    return true;
}

bool JobWriter::WriteBlock(const Block& block) {
    const double start = stats_ != nullptr ? Now() : 0;
    const bool ok = sink_.Write(block);
    if (stats_ != nullptr) {
        const double seconds = Now() - start;
        stats_->writeSeconds += seconds;
        blockedSeconds_ += seconds;
    }
    return ok;
}

bool JobWriter::HandOver() {
    if (filling_->empty()) return true;
    if (!thread_.joinable()) {
        const bool ok = WriteBlock(*filling_);
        filling_->clear();
        if (!ok) failed_ = true;
        return ok;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    full_.push_back(std::move(filling_));
    // Both wait flags change only under the mutex, so skipping the notify when nobody waits loses
    // no wakeup.
    if (writerWaits_) toWriter_.notify_one();
    if (free_.empty() && !failed_) {
        const double start = stats_ != nullptr ? Now() : 0;
        callerWaits_ = true;
        toCaller_.wait(lock, [&] { return !free_.empty() || failed_; });
        callerWaits_ = false;
        if (stats_ != nullptr) blockedSeconds_ += Now() - start;
    }
    if (failed_) return false;  // filling_ stays empty: every later call stops at failed_
    filling_ = std::move(free_.front());
    free_.pop_front();
    return true;
}

bool JobWriter::Drain() {
    if (failed_.load()) return false;
    if (!thread_.joinable()) return HandOver();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!filling_->empty()) {
        full_.push_back(std::move(filling_));
        if (writerWaits_) toWriter_.notify_one();
    }
    callerWaits_ = true;
    // An empty queue is not enough, because the writer takes a block off full_ before writing it;
    // writing_ covers that last block.
    toCaller_.wait(lock, [&] { return (full_.empty() && writing_ == 0) || failed_; });
    callerWaits_ = false;
    // The writer's thread only adds to sinkSeconds_, and the total is moved here under the lock,
    // so the stats are changed on the caller's side alone.
    if (stats_ != nullptr) stats_->writeSeconds += sinkSeconds_;
    sinkSeconds_ = 0;
    if (failed_) return false;
    if (filling_ == nullptr) {  // every block is free once all are written
        filling_ = std::move(free_.front());
        free_.pop_front();
    }
    return true;
}

void JobWriter::WriteInOrder() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (full_.empty() && !stopping_) {
            writerWaits_ = true;
            toWriter_.wait(lock, [&] { return stopping_ || !full_.empty(); });
            writerWaits_ = false;
        }
        if (stopping_) return;  // what is left is dropped
        std::unique_ptr<Block> block = std::move(full_.front());
        full_.pop_front();
        ++writing_;
        // The lock is released for the slow sink call so the caller can go on queueing and taking
        // free blocks. Order holds because this one thread takes blocks from the front.
        lock.unlock();
        const double start = stats_ != nullptr ? Now() : 0;
        const bool ok = sink_.Write(*block);
        const double seconds = stats_ != nullptr ? Now() - start : 0;
        block->clear();
        lock.lock();
        --writing_;
        sinkSeconds_ += seconds;
        free_.push_back(std::move(block));
        if (!ok) {
            // Nothing more reaches the sink: the blocks queued are dropped.
            failed_ = true;
            while (!full_.empty()) {
                free_.push_back(std::move(full_.front()));
                full_.pop_front();
            }
        }
        if (callerWaits_) toCaller_.notify_all();
        if (!ok) return;
    }
}

}  // namespace vxhost
