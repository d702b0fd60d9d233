// A small pool of worker threads that run submitted tasks in the order given.
// Destroying the pool runs what is queued and then joins the workers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "reused_thread.h"

namespace vxhost {

class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void Submit(std::function<void()> task);
    int Size() const { return static_cast<int>(workers_.size()); }

private:
    void Work();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<ReusedThread> workers_;
};

// The threads for a requested count: 0 asks for one per processor the
// process may run on but one; at least 1, at most 64.
int ThreadsFor(int requested);

}  // namespace vxhost
