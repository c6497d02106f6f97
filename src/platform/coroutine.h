#pragma once
// Timed sequences as C++20 coroutines. A function returning `Coroutine` may `co_await`:
//   WaitForSeconds{s}          s seconds of scaled time (stands still at time scale 0)
//   WaitForSecondsRealtime{s}  s seconds of unscaled time
//   NextFrame{}                the next frame, after Update
//   WaitForEndOfFrame{}        the end of this frame
//   WaitForFixedUpdate{}       the next physics step
//   WaitUntil{pred}            the first frame (after Update) at which pred() is true
//   another Coroutine          until that sequence has finished
// A sequence runs synchronously until its first wait when it is started with
// Component::StartCoroutine, and ends with its component's object.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

enum class WaitKind : std::uint8_t { None, Seconds, Realtime, NextFrame, EndOfFrame, FixedUpdate, Until, Child };

class Coroutine {
public:
    struct promise_type {
        WaitKind wait = WaitKind::None;
        double deadline = 0;                               // Seconds / Realtime
        std::int64_t frame = 0;                            // the frame in which the wait started
        std::function<bool()> until;                       // Until
        std::uint64_t child = 0;                           // Child: the scheduler id of the awaited sequence
        std::coroutine_handle<promise_type> pendingChild;  // a child to hand to the scheduler
        std::exception_ptr error;

        Coroutine get_return_object() { return Coroutine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Coroutine() = default;
    explicit Coroutine(Handle h) : handle_(h) {}
    Coroutine(Coroutine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Coroutine& operator=(Coroutine&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;
    ~Coroutine() { reset(); }

    // Hands the frame over (to the scheduler); this object no longer owns it.
    Handle release() { return std::exchange(handle_, {}); }
    [[nodiscard]] bool valid() const { return static_cast<bool>(handle_); }

    // Awaiting a sequence from inside another one runs it as a child.
    bool await_ready() const noexcept { return !handle_; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> parent) {
        parent.promise().wait = WaitKind::Child;
        parent.promise().pendingChild = release();
    }
    void await_resume() const noexcept {}

private:
    void reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }
    Handle handle_;
};

namespace detail {
// Implemented by the runtime: the clocks the waits measure against.
double ScaledNow();
double RealtimeNow();
std::int64_t FrameNow();
}  // namespace detail

struct WaitForSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Coroutine::Handle h) const {
        h.promise().wait = WaitKind::Seconds;
        h.promise().deadline = detail::ScaledNow() + seconds;
        h.promise().frame = detail::FrameNow();
    }
    void await_resume() const noexcept {}
};

struct WaitForSecondsRealtime {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Coroutine::Handle h) const {
        h.promise().wait = WaitKind::Realtime;
        h.promise().deadline = detail::RealtimeNow() + seconds;
        h.promise().frame = detail::FrameNow();
    }
    void await_resume() const noexcept {}
};

template <WaitKind K>
struct SimpleWait {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Coroutine::Handle h) const {
        h.promise().wait = K;
        h.promise().frame = detail::FrameNow();
    }
    void await_resume() const noexcept {}
};
using NextFrame = SimpleWait<WaitKind::NextFrame>;
using WaitForEndOfFrame = SimpleWait<WaitKind::EndOfFrame>;
struct WaitForFixedUpdate {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Coroutine::Handle h) const {
        h.promise().wait = WaitKind::FixedUpdate;
        h.promise().deadline = detail::ScaledNow();  // resumes at the first fixed step after this time
        h.promise().frame = detail::FrameNow();
    }
    void await_resume() const noexcept {}
};

struct WaitUntil {
    std::function<bool()> predicate;
    bool await_ready() const noexcept { return false; }  // checked from the next frame on
    void await_suspend(Coroutine::Handle h) {
        h.promise().wait = WaitKind::Until;
        h.promise().until = std::move(predicate);
        h.promise().frame = detail::FrameNow();
    }
    void await_resume() const noexcept {}
};

}  // namespace engine
