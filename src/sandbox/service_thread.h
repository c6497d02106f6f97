#pragma once
// The background thread of a sandbox service library: work is posted from the main thread
// and done in order; Flush waits until everything posted so far is done. The thread starts with
// the first task posted (most sessions use only some of the services, and making a thread and
// ending it again costs a fraction of a millisecond), or at StartAll.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace engine {
class ReusedThread;
}

namespace sandbox {

class ServiceThread {
public:
    ServiceThread();
    // Does what is still queued, then stops.
    ~ServiceThread();
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    void Post(std::function<void()> task);
    // Starts the thread of every service thread alive that has none yet. For a program about to
    // load a library on another thread: while a library loads, glibc's loader holds a lock that
    // the making of any thread waits for.
    static void StartAll();
    // Returns false (and logs) when the thread has not caught up within 5 s.
    bool Flush();
    // A task's stand-in for the network's latency: waits `seconds`, or less once the
    // application is closing (Hurry): what is still in flight then completes at once.
    void Latency(double seconds);
    // The application is closing: latencies from now on, and the one under way, end at once.
    void Hurry();

private:
    void Loop();
    void StartLocked();  // under mutex_
    std::mutex mutex_;
    std::condition_variable ready_, idle_, hurry_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool stop_ = false;
    bool hurrying_ = false;
    std::unique_ptr<engine::ReusedThread> thread_;  // under mutex_ until the destructor joins it
};

}  // namespace sandbox
