#pragma once
// The background thread of a sandbox service library: work is posted from the main thread
// and done in order; Flush waits until everything posted so far is done.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sandbox {

class ServiceThread {
public:
    ServiceThread();
    // Does what is still queued, then stops.
    ~ServiceThread();
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    void Post(std::function<void()> task);
    // Returns false (and logs) when the thread has not caught up within 5 s.
    bool Flush();
    // A task's stand-in for the network's latency: waits `seconds`, or less once the
    // application is closing (Hurry): what is still in flight then completes at once.
    void Latency(double seconds);
    // The application is closing: latencies from now on, and the one under way, end at once.
    void Hurry();

private:
    void Loop();
    std::mutex mutex_;
    std::condition_variable ready_, idle_, hurry_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool stop_ = false;
    bool hurrying_ = false;
    std::thread thread_;
};

}  // namespace sandbox
