#pragma once
// Weak references to engine objects. A Ref reads as empty once its object has been destroyed,
// so a slot that outlives its object never dangles (the engine's "destroyed compares to none").
#include <memory>
#include <type_traits>

namespace engine {

class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}  // NOLINT: reads like the engine's `= null`
    Ref(T* object) {        // NOLINT: implicit, as a plain reference would be
        if (object) ptr_ = std::static_pointer_cast<T>(std::shared_ptr<Object>(object->weak_from_this()));
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : ptr_(other.weak()) {}  // NOLINT

    [[nodiscard]] T* get() const {
        // Objects are owned by the runtime alone, so an unexpired pointer is alive.
        return ptr_.expired() ? nullptr : ptr_.lock().get();
    }
    explicit operator bool() const { return !ptr_.expired(); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* o) const { return get() == o; }
    void reset() { ptr_.reset(); }
    [[nodiscard]] const std::weak_ptr<T>& weak() const { return ptr_; }

private:
    std::weak_ptr<T> ptr_;
};

}  // namespace engine
