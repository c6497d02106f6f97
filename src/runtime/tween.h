#pragma once
// The frame system behind platform/tween.h: advances every tween once a frame, after Update.
#include <vector>

#include "platform/tween.h"
#include "runtime/world.h"

namespace engine {

class TweenSystem final : public FrameSystem {
public:
    static TweenSystem* Get();  // the current world's, or null
    void Add(GameObject* target, TweenKind kind, bool from, TweenArgs args);
    void SetOriginal(const Vector3& v) {
        if (!entries_.empty()) entries_.back().original = v;
    }
    void Stop(const GameObject* target);
    void StopAll();
    [[nodiscard]] std::vector<TweenInfo> Running(const GameObject* target) const;
    void AfterUpdate(float dt) override;
    void ObjectDestroyed(GameObject& object) override;

private:
    struct Entry {
        Ref<GameObject> target;
        TweenInfo info;
        Vector3 original;  // "from" tweens: where they return to
        std::int64_t createdFrame = 0;
        bool running = false;
        bool delaying = false;
        double delayUntil = 0;
        float runningTime = 0;
        bool dead = false;
    };
    Vector3 Current(const Entry& e) const;
    void Begin(Entry& e);
    void Apply(Entry& e);
    void Complete(Entry& e);
    void Restart(Entry& e);
    std::vector<Entry> entries_;
};

}  // namespace engine
