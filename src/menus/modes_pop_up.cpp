/*
 * Puts entries back to their remembered scale, then grows them from zero in list order.
 */
#include "menus/modes_pop_up.h"

#include "platform/tween.h"

void ModesPopUp::OnEnable() {
    for (std::size_t i = 0; i < anims.size(); ++i) {
        engine::GameObject* entry = anims[i].get();
        // An empty entry still takes a slot, keeping both lists aligned by index.
        if (i >= ownScales_.size()) ownScales_.push_back(entry ? entry->transform()->localScale() : engine::Vector3::one());
        if (!entry) continue;
        // A pop-in cut short by hiding the popup starts over rather than resuming.
        engine::Tween::Stop(entry);
        entry->transform()->SetLocalScale(ownScales_[i]);
        engine::TweenArgs args;
        args.x = 0;
        args.y = 0;
        args.z = 0;
        args.time = 0.5f;
        // Entry 0 starts at once, entry 3 after 0.3 s.
        args.delay = 0.1f * static_cast<float>(i);
        args.ease = engine::EaseType::easeOutBack;
        engine::Tween::ScaleFrom(entry, args);
    }
}
