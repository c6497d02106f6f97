#include "services/main_thread.h"

#include <exception>
#include <string>

#include "platform/log.h"
#include "platform/run_static.h"

std::deque<MainThread::CallInfo> MainThread::calls;
std::deque<MainThread::Func> MainThread::functions;
std::mutex MainThread::callsLock;
std::mutex MainThread::functionsLock;
// Work left over from an earlier application run belongs to objects that no longer exist.
const bool MainThread::resetsEachRun = (engine::AddRunReset(&MainThread::ResetQueues), true);

namespace {

template <class F>
void RunGuarded(F&& work) {
    // One faulty entry must not end the sequence, or every later callback would be lost.
    try {
        work();
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("MainThread: queued work failed: ") + e.what());
    } catch (...) {
        engine::Debug::LogError("MainThread: queued work failed");
    }
}

}  // namespace

void MainThread::Call(Func func) {
    std::lock_guard lock(functionsLock);
    functions.push_back(std::move(func));
}

void MainThread::Call(Function func, std::any parameter) {
    std::lock_guard lock(callsLock);
    calls.push_back(CallInfo{std::move(func), std::move(parameter)});
}

std::size_t MainThread::PendingCount() {
    std::size_t n = 0;
    {
        std::lock_guard lock(callsLock);
        n += calls.size();
    }
    std::lock_guard lock(functionsLock);
    return n + functions.size();
}

void MainThread::ResetQueues() {
    {
        std::lock_guard lock(callsLock);
        calls.clear();
    }
    std::lock_guard lock(functionsLock);
    functions.clear();
}

void MainThread::Start() { StartCoroutine(Drain()); }

engine::Coroutine MainThread::Drain() {
    for (;;) {
        // A pass runs what was queued when it began; work queued meanwhile (even by the work
        // itself) waits for the next pass, so a pass always ends.
        std::size_t pending;
        {
            std::lock_guard lock(callsLock);
            pending = calls.size();
        }
        for (; pending > 0; --pending) {
            CallInfo call;
            {
                std::lock_guard lock(callsLock);
                if (calls.empty()) break;
                call = std::move(calls.front());
                calls.pop_front();
            }
            if (call.func) RunGuarded([&] { call.func(std::move(call.parameter)); });
        }
        {
            std::lock_guard lock(functionsLock);
            pending = functions.size();
        }
        for (; pending > 0; --pending) {
            Func func;
            {
                std::lock_guard lock(functionsLock);
                if (functions.empty()) break;
                func = std::move(functions.front());
                functions.pop_front();
            }
            if (func) RunGuarded(func);
        }
        // Real time: a video that finishes while the game is paused (time scale 0) must still
        // be credited, and that happens through this queue.
        co_await engine::WaitForSecondsRealtime{0.01f};
    }
}
