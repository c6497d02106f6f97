#pragma once
// A static value of the game that starts each application run at its initial value.
// Starting a run (runtime/app_run.h) resets every one of them, so successive runs in one
// process (tests, repeated sessions) never see each other's leftovers. References to objects
// need no reset: they are Refs, and every object of a run is destroyed with it.
#include <functional>
#include <utility>

namespace engine {

// Runs RESET whenever an application run starts, with every RunStatic. For static state that a
// RunStatic cannot hold, such as a queue behind a lock. Register at static initialisation.
void AddRunReset(std::function<void()> reset);

// Called by the runtime as a run starts: puts every run static back to its initial value.
void ResetRunStatics();

template <class T>
class RunStatic {
public:
    explicit RunStatic(T initial) : initial_(initial), value_(std::move(initial)) {
        AddRunReset([this] { value_ = initial_; });
    }
    RunStatic(const RunStatic&) = delete;
    RunStatic& operator=(const RunStatic&) = delete;
    RunStatic& operator=(T value) {
        value_ = std::move(value);
        return *this;
    }
    operator const T&() const { return value_; }  // NOLINT: reads like the plain static it stands for
    T& get() { return value_; }
    [[nodiscard]] const T& get() const { return value_; }
    T* operator->() { return &value_; }

private:
    T initial_;
    T value_;
};

}  // namespace engine
