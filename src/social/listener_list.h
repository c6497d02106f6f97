#pragma once
// A static event's listeners: adding and removing are safe from any thread (the list is
// replaced with a compare-and-swap, never changed in place); Invoke runs on the main loop and
// calls the listeners of one snapshot, so a listener may add or remove listeners while it runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

template <class... Args>
class ListenerList {
public:
    using Listener = std::function<void(Args...)>;

    // Returns the id that removes it again.
    std::uint64_t Add(Listener listener) {
        const std::uint64_t id = nextId_.fetch_add(1) + 1;
        Update([&](List& list) { list.emplace_back(id, listener); });
        return id;
    }
    void Remove(std::uint64_t id) {
        Update([&](List& list) { std::erase_if(list, [id](const auto& entry) { return entry.first == id; }); });
    }
    void Invoke(Args... args) const {
        const std::shared_ptr<const List> snapshot = list_.load();
        if (!snapshot) return;
        for (const auto& [id, listener] : *snapshot)
            if (listener) listener(args...);
    }
    [[nodiscard]] std::size_t size() const {
        const auto snapshot = list_.load();
        return snapshot ? snapshot->size() : 0;
    }
    void Clear() { list_.store(nullptr); }

private:
    using List = std::vector<std::pair<std::uint64_t, Listener>>;
    template <class Change>
    void Update(Change change) {
        std::shared_ptr<const List> seen = list_.load();
        for (;;) {
            auto next = std::make_shared<List>(seen ? *seen : List{});
            change(*next);
            if (list_.compare_exchange_weak(seen, std::shared_ptr<const List>(std::move(next)))) return;
        }
    }
    std::atomic<std::shared_ptr<const List>> list_;
    std::atomic<std::uint64_t> nextId_{0};
};
