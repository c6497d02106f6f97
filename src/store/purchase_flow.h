#pragma once
// The purchase flow behind the hub's store operations: pages name a product group by its
// catalogue position and a price type; this picks the group's price variant, refuses to sell
// an owned non-consumable twice, writes the variant's stored price into labels, and maps a
// bought product id back to its catalogue position for the grant table.
//
// Every operation does nothing at all until the store handler exists and its product table
// holds at least one product.
#include <optional>

#include "platform/store.h"
#include "platform/ui.h"
#include "services/plugin_manager.h"
#include "services/store_purchasing.h"

class PurchaseFlow final : public StorePurchasing {
public:
    using InAppPriceType = PluginManager::InAppPriceType;

    void Initialize() override;
    void SetProductText(int NormalProductIndex, engine::Text* textObj, InAppPriceType inAppPriceType) override;
    void PurchaseProduct(int NormalProductIndex, InAppPriceType inAppPriceType) override;
    void OnProductPurchased(const engine::StoreProduct& product) override;

    // The variant a label shows for a group of `variants` ids; nothing where it keeps its text.
    [[nodiscard]] static std::optional<int> LabelVariant(int variants, InAppPriceType type, bool subscriberPricing);
    // Subscriber prices apply: a live subscription, a loaded base configuration, and its switch
    // that extends them to non-consumables.
    [[nodiscard]] static bool SubscriberPricing();
};
