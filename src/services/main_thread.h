#pragma once
// Hands work from callbacks of native and network libraries (any thread) over to the main
// loop, where game objects may be touched. One component drains the queue; the queue itself
// is static so callers need no reference to it.
#include <any>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/coroutine.h"
#include "platform/object.h"

class MainThread : public engine::Component {
public:
    using Func = std::function<void()>;
    using Function = std::function<void(std::any)>;

    struct CallInfo {
        Function func;
        std::any parameter;
    };

    // Any thread. The work runs later on the main loop, in arrival order per kind: every
    // queued one-argument call of a pass runs before the pass's calls without argument.
    static void Call(Func func);
    static void Call(Function func, std::any parameter);

    // Entries waiting (both lists); for diagnostics and tests.
    [[nodiscard]] static std::size_t PendingCount();

    void Start() override;

private:
    engine::Coroutine Drain();
    static void ResetQueues();

    static std::deque<CallInfo> calls;
    static std::deque<Func> functions;
    static std::mutex callsLock;
    static std::mutex functionsLock;
    static const bool resetsEachRun;
};
