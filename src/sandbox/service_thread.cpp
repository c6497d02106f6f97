/*
 * Runs posted tasks one at a time, in order, on a lazily started thread. Post queues a task and
 * wakes Loop, which runs it unlocked; Flush waits for an empty queue with no task running. Hurry
 * is permanent: it cuts short the current Latency and those to come. A global set of live objects
 * lets StartAll reach them.
 */
#include "sandbox/service_thread.h"

#include <chrono>
#include <unordered_set>

#include "platform/log.h"
#include "runtime/reused_thread.h"

namespace sandbox {

namespace {
// Every service thread alive, for StartAll.
std::mutex& LiveMutex() {
    static std::mutex m;
    return m;
}
std::unordered_set<ServiceThread*>& Live() {
    static std::unordered_set<ServiceThread*> live;
    return live;
}
}  // namespace

ServiceThread::ServiceThread() {
    std::lock_guard lock(LiveMutex());
    Live().insert(this);
}

ServiceThread::~ServiceThread() {
    {
        // Unregistered first, so that StartAll cannot reach an object being torn down.
        std::lock_guard lock(LiveMutex());
        Live().erase(this);
    }
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    ready_.notify_all();
    // Null when nothing was posted and StartAll did not run.
    if (thread_) thread_->join();
}

void ServiceThread::StartLocked() {
    if (!thread_ && !stop_) thread_ = std::make_unique<engine::ReusedThread>([this] { Loop(); });
}

void ServiceThread::StartAll() {
    std::lock_guard live(LiveMutex());
    for (ServiceThread* t : Live()) {
        std::lock_guard lock(t->mutex_);
        t->StartLocked();
    }
}

void ServiceThread::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        StartLocked();
    }
    ready_.notify_one();
}

bool ServiceThread::Flush() {
    std::unique_lock lock(mutex_);
    // Nearly always caught up already: asked first, since a timed wait reads the clock even then.
    const auto caughtUp = [&] { return tasks_.empty() && !busy_; };
    if (caughtUp() || idle_.wait_for(lock, std::chrono::seconds(5), caughtUp)) return true;
    engine::Debug::LogError("[service] a sandbox service thread did not catch up within 5 s");
    return false;
}

void ServiceThread::Latency(double seconds) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so Post and Hurry can get in meanwhile.
    hurry_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return hurrying_; });
}

void ServiceThread::Hurry() {
    {
        std::lock_guard lock(mutex_);
        hurrying_ = true;
    }
    hurry_.notify_all();
}

void ServiceThread::Loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping with nothing left
            task = std::move(tasks_.front());
            tasks_.pop_front();
            // Set under the same lock as the pop, or Flush could see an empty queue before the
            // task has run.
            busy_ = true;
        }
        // Run unlocked, because tasks may call Latency, which takes the mutex.
        task();
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

}  // namespace sandbox
