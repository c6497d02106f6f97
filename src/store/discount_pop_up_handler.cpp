/*
 * Plays the offer popup's entrance each time it is enabled, fills in the normal and the discounted
 * price, and sends a purchase of the offer to the hub.
 */
#include "store/discount_pop_up_handler.h"

#include <utility>

#include "platform/tween.h"
#include "services/catalogue.h"
#include "services/plugin_manager.h"

void DiscountPopUpHandler::OnEnable() {
    // The scales as authored, taken the first time: a popup shown again pops back to them.
    if (authoredScales_.size() != anims.size()) {
        authoredScales_.clear();
        // An empty slot still gets an entry, which keeps both lists aligned by index.
        for (const auto& piece : anims)
            authoredScales_.push_back(piece ? piece->transform()->localScale() : engine::Vector3::one());
    }
    for (std::size_t i = 0; i < anims.size(); ++i) {
        if (!anims[i]) continue;
        // Restored before the tween, as a popup closed in mid-animation would otherwise start from
        // a half-grown scale.
        anims[i]->transform()->SetLocalScale(authoredScales_[i]);
        engine::TweenArgs args;
        args.x = args.y = args.z = 0.0f;
        args.time = 0.5f;
        // Pieces appear one after another: index 0 at once, index 3 after 0.3 seconds, finishing
        // at 0.8.
        args.delay = 0.1f * static_cast<float>(i);
        args.ease = engine::EaseType::easeOutBack;
        engine::Tween::ScaleFrom(anims[i].get(), std::move(args));
    }
    if (PluginManager::Instance) {
        PluginManager::Instance->SetProductText(catalogue::UnlockAll, BeforePrice.get(), PluginManager::InAppPriceType::Normal);
        PluginManager::Instance->SetProductText(catalogue::UnlockAllOffer, PresentPrice.get(),
                                                PluginManager::InAppPriceType::DisCount);
    }
}

void DiscountPopUpHandler::OnPresentButtonClick() {
    if (PluginManager::Instance)
        PluginManager::Instance->PurchaseProduct(catalogue::UnlockAllOffer, PluginManager::InAppPriceType::DisCount);
    // Closes without waiting for the purchase's outcome.
    Close();
}

void DiscountPopUpHandler::Close() { gameObject()->SetActive(false); }
