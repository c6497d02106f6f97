// Threads for long-lived loops, taken from those an earlier one has finished with.
#include "runtime/reused_thread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

TEST(ReusedThreadTest, JoinWaitsForTheBodyAndWhatItHeldAndTheNextOneTakesTheParkedThread) {
    std::thread::id first;
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    {
        engine::ReusedThread t([&first, held = std::move(held)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            first = std::this_thread::get_id();
        });
        EXPECT_TRUE(t.joinable());
        t.join();
        EXPECT_FALSE(t.joinable());
    }
    EXPECT_NE(first, std::thread::id());
    EXPECT_TRUE(watch.expired()) << "what the body held is gone once join returns";
    EXPECT_NE(first, std::this_thread::get_id());

    std::thread::id second;
    engine::ReusedThread([&second] { second = std::this_thread::get_id(); }).join();
    EXPECT_EQ(second, first) << "the parked thread ran the next body";
    EXPECT_EQ(engine::ReusedThread::Busy(), 0u);
}

TEST(ReusedThreadTest, ABodyMayDropItsOwnThreadAndAForkedChildMakesItsOwn) {
    // A body that lets its own handle go (the last owner of what holds it) neither waits for
    // itself nor is cut short.
    std::atomic<bool> finished{false};
    auto self = std::make_shared<engine::ReusedThread>();
    std::atomic<bool> go{false};
    *self = engine::ReusedThread([&finished, &go, &self] {
        while (!go) std::this_thread::yield();
        self.reset();
        finished = true;
    });
    go = true;
    for (int i = 0; i < 5000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(finished);

    // Threads are parked in this process now; a child has none of them and must make its own.
    engine::ReusedThread([] {}).join();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ran = false;
        engine::ReusedThread([&ran] { ran = true; }).join();
        _exit(ran ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
