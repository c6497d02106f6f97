#pragma once
// A thread of its own for a long-lived loop (a service library's worker, a server, the network
// thread), like std::thread, but made from a thread that an earlier one has finished with when
// one is parked. A program that plays session after session in one process (the farm) starts
// and ends the same few threads at every launch; making a thread and ending it again costs the
// kernel a stack to map, fault in and unmap each time.
//
// Each ReusedThread still has a thread to itself from its start until its body returns: the body
// runs exactly as it would on a new std::thread, and join() returns once it has returned and the
// body (with what it holds) is destroyed. What differs is only what outlives the body on the
// thread: thread_local values are those a previous body left. A thread waits parked for the next
// start; the number parked is capped, those parked when the process exits are ended and joined
// then, and a process forked from this one has none of them.
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace engine {

class ReusedThread {
public:
    ReusedThread() = default;
    explicit ReusedThread(std::function<void()> body);
    ReusedThread(ReusedThread&&) noexcept = default;
    ReusedThread& operator=(ReusedThread&& other) noexcept;  // joins the body held before
    ~ReusedThread();                                         // joins (lets go instead when its own body drops it)
    ReusedThread(const ReusedThread&) = delete;
    ReusedThread& operator=(const ReusedThread&) = delete;

    [[nodiscard]] bool joinable() const { return job_ != nullptr; }
    // Waits until the body has returned and is destroyed.
    void join();
    // Lets the body go on by itself (it may end at any time later).
    void detach() { job_.reset(); }
    // Whether the calling thread is the one running this body.
    [[nodiscard]] bool runsHere() const;
    // Bodies started in this process that have not returned yet.
    [[nodiscard]] static std::size_t Busy();

    struct Job;

private:
    std::shared_ptr<Job> job_;
};

}  // namespace engine
