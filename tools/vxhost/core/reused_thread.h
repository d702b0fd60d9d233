// A thread for one task, as std::thread, taken from the process's parked
// threads when one is free. A page starts some fifty threads (the decoder's,
// the inflate's, the band pool's, the sender and the writer) and starting
// one costs a stack mapping and its guard, which waits behind any thread
// faulting memory in: milliseconds per page on a busy many-core machine.
// A thread whose task is joined parks for the next one instead of ending.
//
// Each task still has a thread of its own, so tasks may wait for one
// another as they would on their own threads. Thread-local objects live on
// from one task to the next on the same thread.
#pragma once

#include <functional>
#include <memory>

namespace vxhost {

class ReusedThread {
public:
    ReusedThread() noexcept = default;
    // Runs `task` on a parked thread, or on a new one; throws
    // std::system_error as std::thread does when no thread can be had.
    // A task that throws ends the process, as on a std::thread.
    explicit ReusedThread(std::function<void()> task);
    ReusedThread(ReusedThread&& other) noexcept;
    ReusedThread& operator=(ReusedThread&& other) noexcept;
    ReusedThread(const ReusedThread&) = delete;
    ReusedThread& operator=(const ReusedThread&) = delete;
    // Joins the task if it was not joined.
    ~ReusedThread();

    bool joinable() const noexcept { return worker_ != nullptr; }
    // Waits until the task has ended; its thread parks for another.
    void join();

    struct Worker;

private:
    std::shared_ptr<Worker> worker_;
};

// How many threads are parked now (for tests).
int ParkedThreadCount();

}  // namespace vxhost
