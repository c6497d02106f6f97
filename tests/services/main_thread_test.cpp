// The main-loop call queue: work handed over from other threads runs once, on the main thread,
// in each producer's order.
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/object.h"
#include "platform/time.h"
#include "services/main_thread.h"
#include "test_support.h"

using engine::GameObject;

namespace {

class MainThreadTest : public testing_support::RunTest {
protected:
    void StartQueue() {
        StartRun([] { GameObject::Create("PluginManager")->AddComponent<MainThread>(); });
        Frames(1);
    }
};

}  // namespace

TEST_F(MainThreadTest, ProducersOnManyThreadsEachKeepTheirOrder) {
    StartQueue();
    constexpr int kProducers = 6;
    constexpr int kEach = 400;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(kProducers);  // touched on the main thread only
    std::atomic<int> offMain{0};
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            ++ready;
            while (ready < kProducers) std::this_thread::yield();  // start together, mid-drain
            for (int i = 0; i < kEach; ++i) {
                auto note = [&, p](int value) {
                    if (std::this_thread::get_id() != mainThread) ++offMain;
                    seen[p].push_back(value);
                };
                // Half the producers use each kind of entry.
                if (p % 2 == 0) MainThread::Call([note, i] { note(i); });
                else MainThread::Call([note](std::any v) { note(std::any_cast<int>(v)); }, i);
            }
            ++finished;
        });
    }
    // The main loop keeps draining while the producers queue.
    for (int f = 0; f < 100000 && (finished < kProducers || MainThread::PendingCount() > 0); ++f) Frames(1);
    for (auto& t : producers) t.join();
    Frames(3);

    EXPECT_EQ(offMain, 0);
    EXPECT_EQ(MainThread::PendingCount(), 0u);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kEach)) << "producer " << p;
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
    }
}

TEST_F(MainThreadTest, WorkQueuedByQueuedWorkRunsInTheNextPassNeverTwice) {
    StartQueue();
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        MainThread::Call(again);  // would never let a pass end if drained in the same pass
    };
    MainThread::Call(again);
    Frames(1);
    EXPECT_EQ(runs, 1);
    Frames(1);
    EXPECT_EQ(runs, 2);
}

TEST_F(MainThreadTest, DrainsWhileTheGameIsPaused) {
    StartQueue();
    engine::Time::SetTimeScale(0);
    bool ran = false;
    std::thread([&] { MainThread::Call([&] { ran = true; }); }).join();
    Frames(2);
    EXPECT_TRUE(ran);
}

TEST_F(MainThreadTest, AFailingEntryIsLoggedAndTheQueueGoesOn) {
    StartQueue();
    std::vector<int> order;
    MainThread::Call([](std::any v) { (void)std::any_cast<std::string>(v); }, 5);  // wrong parameter type
    MainThread::Call([] { throw std::runtime_error("boom"); });
    MainThread::Call([&](std::any v) { order.push_back(std::any_cast<int>(v)); }, 1);
    MainThread::Call([&] { order.push_back(2); });
    Frames(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(engine::LogBook::Count("MainThread: queued work failed"), 2);
    MainThread::Call([&] { order.push_back(3); });
    Frames(2);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainThreadTest, NothingIsCarriedIntoTheNextRunButEarlyWorkOfARunIsKept) {
    bool stale = false, early = false;
    MainThread::Call([&] { stale = true; });  // left over from an earlier run
    StartRun([] { GameObject::Create("PluginManager")->AddComponent<MainThread>(); });
    MainThread::Call([&] { early = true; });  // before the queue's component has started
    Frames(2);
    EXPECT_FALSE(stale);
    EXPECT_TRUE(early);
}
