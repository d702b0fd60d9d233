#include "reused_thread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vxhost {

// One thread and the task it is given: `task` is set by the starter, and
// `ended` by the thread once the task has returned; `quit` tells a parked
// thread to end.
struct ReusedThread::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> task;
    bool hasTask = false, ended = false, quit = false;
};

namespace {

using Worker = ReusedThread::Worker;

// More parked threads than this end instead: a process that once ran many
// jobs at once keeps no more than it is likely to need again.
constexpr size_t kMostParked = 256;

struct Parked {
    std::mutex mutex;
    std::vector<std::shared_ptr<Worker>> workers;
};

// Never destroyed: parked threads may outlive the process's statics.
Parked* parked = nullptr;
std::once_flag parkedOnce;

// A child made by fork has none of its parent's other threads: it starts
// with none parked. The old list is left as it is (its lock may be held by
// a thread that is not in the child).
void ForgetParked() { parked = new Parked; }

Parked& TheParked() {
    std::call_once(parkedOnce, [] {
        parked = new Parked;
        pthread_atfork(nullptr, nullptr, ForgetParked);
    });
    return *parked;
}

void Serve(const std::shared_ptr<Worker>& w) {
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        w->changed.wait(lock, [&] { return w->hasTask || w->quit; });
        if (!w->hasTask) return;
        std::function<void()> task = std::move(w->task);
        w->task = nullptr;
        w->hasTask = false;
        lock.unlock();
        task();
        task = nullptr;  // what it holds is released before the joiner goes on
        lock.lock();
        w->ended = true;
        w->changed.notify_all();
    }
}

}  // namespace

ReusedThread::ReusedThread(std::function<void()> task) {
    std::shared_ptr<Worker> w;
    {
        Parked& p = TheParked();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.workers.empty()) {
            w = std::move(p.workers.back());
            p.workers.pop_back();
        }
    }
    if (w == nullptr) {
        w = std::make_shared<Worker>();
        std::thread(Serve, w).detach();  // throws std::system_error when the system declines
    }
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->task = std::move(task);
        w->hasTask = true;
        w->changed.notify_all();
    }
    worker_ = std::move(w);
}

ReusedThread::ReusedThread(ReusedThread&& other) noexcept : worker_(std::move(other.worker_)) {}

ReusedThread& ReusedThread::operator=(ReusedThread&& other) noexcept {
    if (this != &other) {
        if (joinable()) join();
        worker_ = std::move(other.worker_);
    }
    return *this;
}

ReusedThread::~ReusedThread() {
    if (joinable()) join();
}

void ReusedThread::join() {
    std::shared_ptr<Worker> w = std::move(worker_);
    if (w == nullptr) return;
    {
        std::unique_lock<std::mutex> lock(w->mutex);
        w->changed.wait(lock, [&] { return w->ended; });
        w->ended = false;
    }
    {
        Parked& p = TheParked();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.workers.size() < kMostParked) {
            p.workers.push_back(std::move(w));
            return;
        }
    }
    std::lock_guard<std::mutex> lock(w->mutex);
    w->quit = true;
    w->changed.notify_all();
}

int ParkedThreadCount() {
    Parked& p = TheParked();
    std::lock_guard<std::mutex> lock(p.mutex);
    return static_cast<int>(p.workers.size());
}

}  // namespace vxhost
