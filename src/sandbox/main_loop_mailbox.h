#pragma once
// How the social stand-ins answer: like their real client libraries they do the work on a
// thread of their own (files, the network) and hand the answer to the game on the main loop,
// no earlier than the frame after the call and after the delay the profile gives (the time a
// player spends on a sign-in sheet, a share dialog). An answer that is held back ("wait") stays
// pending until it is released or the mailbox goes away. An answer arrives in the frame its
// delay ends in (the main loop waits for the library's thread if it is not done by then), so the
// frames a run sees its answers in do not depend on thread timing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {
class WebRequest;
}

namespace sandbox {

class ServiceThread;

class MainLoopMailbox {
public:
    MainLoopMailbox();
    ~MainLoopMailbox();
    MainLoopMailbox(const MainLoopMailbox&) = delete;
    MainLoopMailbox& operator=(const MainLoopMailbox&) = delete;

    // Main thread. `answer` runs on the main loop after `delay` seconds of unscaled time.
    void Answer(double delay, std::function<void()> answer);
    // Main thread. `work` runs on the library's thread; the answer it returns then runs on the
    // main loop, no earlier than `delay` seconds after this call.
    void Work(double delay, std::function<std::function<void()>()> work);
    // Main thread. `then` runs on the main loop once the request has completed.
    void WhenDone(std::shared_ptr<engine::WebRequest> request, std::function<void(const engine::WebRequest&)> then);
    // An answer kept until Release: returns its id.
    std::uint64_t Hold(std::function<void()> answer);
    bool Release(std::uint64_t id);

    // Main loop, every frame (the frame system calls it): runs the answers that are due.
    void DeliverDue();
    // Waits until the library's thread has done everything asked of it so far.
    void Flush();
    [[nodiscard]] std::size_t Pending();

private:
    struct Item {
        std::uint64_t id = 0;
        std::int64_t postedFrame = 0;
        double due = 0;
        bool held = false;
        bool ready = true;  // false while the library's thread is still at it
        std::shared_ptr<engine::WebRequest> request;
        std::function<void()> answer;
        std::function<void(const engine::WebRequest&)> then;
    };
    std::shared_ptr<std::mutex> mutex_;
    std::shared_ptr<std::vector<Item>> items_;
    std::uint64_t nextId_ = 1;
    std::unique_ptr<ServiceThread> thread_;
};

}  // namespace sandbox
