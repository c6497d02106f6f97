// A sandbox service's background thread: made only when there is work for it (or on StartAll),
// tasks done in order, and what is queued done before it stops.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "runtime/reused_thread.h"
#include "sandbox/service_thread.h"

namespace {

// Threads are taken from those parked by earlier ones and parked again when done
// (engine::ReusedThread), so a service's own thread is counted as a body running, not as a
// thread of the process.
std::size_t BusyThreads() { return engine::ReusedThread::Busy(); }

TEST(ServiceThreadTest, StartsWithItsFirstTaskAndDoesWhatIsQueuedBeforeStopping) {
    const std::size_t before = BusyThreads();
    std::vector<int> done;
    std::mutex doneMutex;
    {
        sandbox::ServiceThread service;
        EXPECT_EQ(BusyThreads(), before) << "no thread before there is work";
        EXPECT_TRUE(service.Flush());  // nothing posted: caught up at once

        for (int i = 0; i < 3; ++i)
            service.Post([&, i] {
                std::lock_guard lock(doneMutex);
                done.push_back(i);
            });
        EXPECT_EQ(BusyThreads(), before + 1);
        ASSERT_TRUE(service.Flush());
        EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));

        service.Post([&] {
            service.Latency(0.05);
            std::lock_guard lock(doneMutex);
            done.push_back(3);
        });
    }
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3})) << "the queued task ran before the thread stopped";
    EXPECT_EQ(BusyThreads(), before);
}

TEST(ServiceThreadTest, StartAllStartsEveryIdleOneOnceAndNoneThatIsGone) {
    const std::size_t before = BusyThreads();
    auto first = std::make_unique<sandbox::ServiceThread>();
    auto second = std::make_unique<sandbox::ServiceThread>();
    { sandbox::ServiceThread gone; }
    second->Post([] {});
    ASSERT_TRUE(second->Flush());
    EXPECT_EQ(BusyThreads(), before + 1);

    sandbox::ServiceThread::StartAll();
    EXPECT_EQ(BusyThreads(), before + 2);
    sandbox::ServiceThread::StartAll();
    EXPECT_EQ(BusyThreads(), before + 2) << "a started one is not started again";

    bool ran = false;
    first->Post([&] { ran = true; });
    ASSERT_TRUE(first->Flush());
    EXPECT_TRUE(ran);
    first.reset();
    second.reset();
    EXPECT_EQ(BusyThreads(), before);
}

}  // namespace
