#pragma once
// The hub's way into the store subsystem. The store builds on the hub (it toasts, reads the
// connection and the configuration through it), so the hub does not include the store: the
// store's purchasing handler installs its purchase flow here when it wakes, and the hub's store
// operations (price labels, purchases, the start when the opening advert hands over) go through
// whatever is installed. Nothing installed: there is no store in this build or scene, and each
// of those operations does nothing. Main thread only.
#include <memory>
#include <utility>

#include "platform/store.h"
#include "platform/ui.h"
#include "services/plugin_manager.h"

class StorePurchasing {
public:
    virtual ~StorePurchasing() = default;

    // Starts the store once (InappPurchaseHandler.Initialize).
    virtual void Initialize() = 0;
    // The purchase flow behind PluginManager's operations of the same names.
    virtual void SetProductText(int NormalProductIndex, engine::Text* textObj, PluginManager::InAppPriceType inAppPriceType) = 0;
    virtual void PurchaseProduct(int NormalProductIndex, PluginManager::InAppPriceType inAppPriceType) = 0;
    virtual void OnProductPurchased(const engine::StoreProduct& product) = 0;

    // Held weakly: the installer keeps it alive for as long as it serves.
    static void Install(std::weak_ptr<StorePurchasing> flow) { Slot() = std::move(flow); }
    [[nodiscard]] static std::shared_ptr<StorePurchasing> Installed() { return Slot().lock(); }

private:
    static std::weak_ptr<StorePurchasing>& Slot() {
        static std::weak_ptr<StorePurchasing> installed;
        return installed;
    }
};
