// A sandbox service's background thread: made only when there is work for it (or on StartAll),
// tasks done in order, and what is queued done before it stops.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sandbox/service_thread.h"

namespace {

std::size_t ThreadsOfThisProcess() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// A joined thread may stay listed for a moment while the kernel finishes its exit (earlier tests'
// threads too): the count once it holds still.
std::size_t SettledThreadCount() {
    std::size_t n = ThreadsOfThisProcess();
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::size_t again = ThreadsOfThisProcess();
        if (again == n) break;
        n = again;
    }
    return n;
}

std::size_t ThreadsOnceSettledAt(std::size_t expected) {
    for (int i = 0; i < 2000 && ThreadsOfThisProcess() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ThreadsOfThisProcess();
}

TEST(ServiceThreadTest, StartsWithItsFirstTaskAndDoesWhatIsQueuedBeforeStopping) {
    const std::size_t before = SettledThreadCount();
    std::vector<int> done;
    std::mutex doneMutex;
    {
        sandbox::ServiceThread service;
        EXPECT_EQ(ThreadsOfThisProcess(), before) << "no thread before there is work";
        EXPECT_TRUE(service.Flush());  // nothing posted: caught up at once

        for (int i = 0; i < 3; ++i)
            service.Post([&, i] {
                std::lock_guard lock(doneMutex);
                done.push_back(i);
            });
        EXPECT_EQ(ThreadsOfThisProcess(), before + 1);
        ASSERT_TRUE(service.Flush());
        EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));

        service.Post([&] {
            service.Latency(0.05);
            std::lock_guard lock(doneMutex);
            done.push_back(3);
        });
    }
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3})) << "the queued task ran before the thread stopped";
    EXPECT_EQ(ThreadsOnceSettledAt(before), before);
}

TEST(ServiceThreadTest, StartAllStartsEveryIdleOneOnceAndNoneThatIsGone) {
    const std::size_t before = SettledThreadCount();
    auto first = std::make_unique<sandbox::ServiceThread>();
    auto second = std::make_unique<sandbox::ServiceThread>();
    { sandbox::ServiceThread gone; }
    second->Post([] {});
    ASSERT_TRUE(second->Flush());
    EXPECT_EQ(ThreadsOfThisProcess(), before + 1);

    sandbox::ServiceThread::StartAll();
    EXPECT_EQ(ThreadsOfThisProcess(), before + 2);
    sandbox::ServiceThread::StartAll();
    EXPECT_EQ(ThreadsOfThisProcess(), before + 2) << "a started one is not started again";

    bool ran = false;
    first->Post([&] { ran = true; });
    ASSERT_TRUE(first->Flush());
    EXPECT_TRUE(ran);
    first.reset();
    second.reset();
    EXPECT_EQ(ThreadsOnceSettledAt(before), before);
}

}  // namespace
