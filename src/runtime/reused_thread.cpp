#include "runtime/reused_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace engine {

struct ReusedThread::Job {
    std::function<void()> body;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread::id runner;
};

namespace {

constexpr std::size_t kMaxParked = 32;
std::atomic<std::size_t> g_busy{0};

struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<ReusedThread::Job> job;  // under mutex
    bool quit = false;                       // under mutex
    std::thread thread;
};

// Never destroyed. The threads parked when the process exits are ended and joined then, so that
// what they keep per thread is released as any ended thread's is.
struct Pool {
    std::mutex mutex;
    std::vector<Worker*> parked;
    bool exiting = false;
    Pool() {
        // A forked child has none of the parent's threads: it must not hand work to their records.
        pthread_atfork([] { Instance().mutex.lock(); }, [] { Instance().mutex.unlock(); },
                       [] {
                           Pool& p = Instance();
                           p.parked.clear();  // their threads do not exist here; the records are left
                           p.mutex.unlock();
                       });
        std::atexit(EndParked);
    }
    static Pool& Instance() {
        static Pool* pool = new Pool;
        return *pool;
    }
    static void EndParked() {
        Pool& p = Instance();
        std::vector<Worker*> ending;
        {
            std::lock_guard lock(p.mutex);
            p.exiting = true;
            ending.swap(p.parked);
        }
        for (Worker* w : ending) {
            {
                std::lock_guard lock(w->mutex);
                w->quit = true;
            }
            w->wake.notify_one();
            w->thread.join();
            delete w;
        }
    }
};

void Run(const std::shared_ptr<ReusedThread::Job>& job) {
    {
        std::function<void()> body;
        {
            std::lock_guard lock(job->mutex);
            body.swap(job->body);
            job->runner = std::this_thread::get_id();
        }
        body();
    }  // the body and what it holds are gone before a join returns, as with std::thread
    g_busy.fetch_sub(1);
    {
        std::lock_guard lock(job->mutex);
        job->done = true;
    }
    job->finished.notify_all();
}

void Serve(Worker* w) {
    for (;;) {
        std::shared_ptr<ReusedThread::Job> job;
        {
            std::unique_lock lock(w->mutex);
            w->wake.wait(lock, [&] { return w->job != nullptr || w->quit; });
            if (!w->job) return;  // ended at exit, joined and deleted there
            job = std::move(w->job);
        }
        Run(job);
        job.reset();
        Pool& pool = Pool::Instance();
        std::lock_guard lock(pool.mutex);
        if (pool.exiting || pool.parked.size() >= kMaxParked) break;
        pool.parked.push_back(w);
    }
    w->thread.detach();  // ends by itself; nobody joins it
    delete w;
}

}  // namespace

ReusedThread::ReusedThread(std::function<void()> body) : job_(std::make_shared<Job>()) {
    job_->body = std::move(body);
    g_busy.fetch_add(1);
    Worker* w = nullptr;
    {
        Pool& pool = Pool::Instance();
        std::lock_guard lock(pool.mutex);
        if (!pool.parked.empty()) {
            w = pool.parked.back();
            pool.parked.pop_back();
        }
    }
    if (w) {
        {
            std::lock_guard lock(w->mutex);
            w->job = job_;
        }
        w->wake.notify_one();
        return;
    }
    w = new Worker;
    w->job = job_;
    const std::lock_guard lock(w->mutex);  // the thread is recorded before it can end
    w->thread = std::thread(Serve, w);
}

ReusedThread& ReusedThread::operator=(ReusedThread&& other) noexcept {
    if (this != &other) {
        join();
        job_ = std::move(other.job_);
    }
    return *this;
}

ReusedThread::~ReusedThread() {
    // Dropped by its own body (what the body held goes with it): it cannot wait for itself.
    if (runsHere()) detach();
    join();
}

void ReusedThread::join() {
    if (!job_) return;
    {
        std::unique_lock lock(job_->mutex);
        job_->finished.wait(lock, [&] { return job_->done; });
    }
    job_.reset();
}

std::size_t ReusedThread::Busy() { return g_busy.load(); }

bool ReusedThread::runsHere() const {
    if (!job_) return false;
    std::lock_guard lock(job_->mutex);
    return job_->runner == std::this_thread::get_id();
}

}  // namespace engine
