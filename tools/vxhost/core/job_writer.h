// The writer of a job's stream to its sink. The bytes are gathered in blocks
// and a full block goes to the sink in one write, so that outmod's many small
// pieces cost one sink call a block rather than one each. With a thread of
// its own (StartThread) the writer hands full blocks to the sink on that
// thread while the stream goes on making the next ones; a few blocks are in
// flight at most, so the memory held stays the same for any length of job.
//
// The bytes reach the sink in the order written and unchanged. Drain is the
// point where every byte written so far has reached the sink: the stream
// drains at every page's end and at the job's end. One thread at a time
// calls the sink: the caller's (Write, Drain) without the thread; with it,
// the writer's thread only, and Drain's return orders the sink's last write
// before the caller's next use of it.
//
// When the sink refuses a write, nothing more is written to it: that Write
// or Drain answers false, or, with the thread, the next Write or Drain after
// the writer's thread saw the failure, and every later one does too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "outmod.h"
#include "print_job.h"
#include "reused_thread.h"

namespace vxhost {

class JobWriter {
public:
    // The bytes of a block, and the blocks in flight with the writer's thread at most.
    static constexpr size_t kBlockBytes = size_t{256} << 10;
    static constexpr size_t kBlocks = 4;

    JobWriter(ByteSink& sink, PrintStats* stats);
    // Stops and joins the writer's thread; bytes not yet handed to the sink are dropped.
    ~JobWriter();
    JobWriter(const JobWriter&) = delete;
    JobWriter& operator=(const JobWriter&) = delete;

    // From now on full blocks go to the sink on a thread of the writer's own;
    // called by the only thread that writes, the bytes written so far kept.
    void StartThread();
    // Stops the writer's thread, if any, writing nothing more: every later
    // Write and Drain answers false.
    void Stop();

    bool Write(std::span<const uint8_t> bytes);
    bool Pieces(const OutputItemList* list);
    // Every byte written so far to the sink; false when the sink has failed.
    // The sink's time goes into the stats' writeSeconds here.
    bool Drain();

    // The time Write has spent waiting for the sink rather than taking bytes in:
    // writing a block without the thread, or waiting for a free block with it.
    double BlockedSeconds() const { return blockedSeconds_; }

private:
    using Block = std::vector<uint8_t>;
    // Hands the block being filled to the sink (itself or to the thread) and
    // takes an empty one.
    bool HandOver();
    bool WriteBlock(const Block& block);  // on the thread that calls the sink
    void WriteInOrder();                  // the writer's thread

    ByteSink& sink_;
    PrintStats* stats_;
    std::unique_ptr<Block> filling_;  // the block being filled, the caller's side's own
    double blockedSeconds_ = 0;
    std::atomic<bool> failed_{false};  // the sink refused a write, or the writer stopped

    // Shared with the writer's thread, guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable toWriter_, toCaller_;
    std::deque<std::unique_ptr<Block>> full_, free_;
    int writing_ = 0;  // blocks taken from full_ and not yet written
    bool stopping_ = false;
    bool writerWaits_ = false, callerWaits_ = false;
    double sinkSeconds_ = 0;  // the sink's time on the writer's thread, not yet in the stats
    ReusedThread thread_;
};

}  // namespace vxhost
