#include "thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace vxhost {

ThreadPool::ThreadPool(int threads) {
    workers_.reserve(static_cast<size_t>(std::max(0, threads)));
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (ReusedThread& t : workers_) t.join();
}

void ThreadPool::Submit(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void ThreadPool::Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and nothing left to run
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

int ThreadsFor(int requested) {
    int n = requested;
    if (n <= 0) {
        // The processors this process may run on (taskset), not all the machine has.
        cpu_set_t set;
        CPU_ZERO(&set);
        n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                        : static_cast<int>(std::thread::hardware_concurrency());
    }
    // Sized to the machine, one processor is left to the thread that feeds
    // the pool (decoding or reading the page), which the job waits on.
    return std::clamp(requested <= 0 ? n - 1 : n, 1, 64);
}

}  // namespace vxhost
