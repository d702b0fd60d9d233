// Threads taken from the parked ones: each task has a thread of its own,
// join waits for the task, a joined thread is used again, and a forked
// child starts its own.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "reused_thread.h"

namespace vxhost {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST(ReusedThread, JoinWaitsForTheTaskAndTheThreadIsUsedAgain) {
    std::thread::id first, second;
    std::atomic<int> steps{0};
    {
        ReusedThread t([&] {
            first = std::this_thread::get_id();
            for (int i = 0; i < 1000; ++i) steps.fetch_add(1, std::memory_order_relaxed);
        });
        t.join();
        EXPECT_FALSE(t.joinable());
        EXPECT_EQ(steps.load(), 1000);  // all of the task ran before join returned
    }
    EXPECT_NE(first, std::this_thread::get_id());
    const int parked = ParkedThreadCount();
    EXPECT_GE(parked, 1);
    ReusedThread t([&] { second = std::this_thread::get_id(); });
    t.join();
    // Only this test starts threads here, so the one parked is the one taken.
    EXPECT_EQ(second, first);
    EXPECT_EQ(ParkedThreadCount(), parked);
}

TEST(ReusedThread, EveryTaskHasAThreadOfItsOwnEvenWhenSomeAreParked) {
    // More tasks than are parked, all waiting for one another: they can
    // only all pass the barrier if each runs on a thread of its own.
    for (int round = 0; round < 3; ++round) {
        constexpr int kTasks = 24;
        std::barrier meet(kTasks);
        std::atomic<int> passed{0};
        std::vector<ReusedThread> team;
        for (int i = 0; i < kTasks; ++i)
            team.emplace_back([&] {
                meet.arrive_and_wait();
                passed.fetch_add(1);
            });
        for (ReusedThread& t : team) t.join();
        EXPECT_EQ(passed.load(), kTasks);
        EXPECT_GE(ParkedThreadCount(), kTasks);
    }
}

TEST(ReusedThread, MovedAndDestroyedThreadsAreJoined) {
    std::atomic<int> ran{0};
    {
        ReusedThread a([&] { ran.fetch_add(1); });
        ReusedThread b(std::move(a));
        EXPECT_FALSE(a.joinable());
        EXPECT_TRUE(b.joinable());
        ReusedThread c([&] { ran.fetch_add(1); });
        c = std::move(b);  // c's own task is joined first
        EXPECT_GE(ran.load(), 1);
    }  // c is joined here
    EXPECT_EQ(ran.load(), 2);
}

TEST(ReusedThread, AForkedChildStartsThreadsOfItsOwn) {
    // ThreadSanitizer ends a child of a threaded process that starts a thread.
    if (kThreadSanitizer) GTEST_SKIP() << "threads after fork are not supported under ThreadSanitizer";
    {
        ReusedThread warm([] {});
    }
    ASSERT_GE(ParkedThreadCount(), 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent's parked threads are not in the child: handing a task
        // to one of them would never run it.
        int ran = 0;
        if (ParkedThreadCount() != 0) ::_exit(2);
        ReusedThread t([&] { ran = 1; });
        t.join();
        ::_exit(ran == 1 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vxhost
