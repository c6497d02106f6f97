// The hub's store operations: the purchase flow itself lives with the store (store/), which
// installs it as the hub's StorePurchasing when its handler wakes.
#include "services/plugin_manager.h"
#include "services/store_purchasing.h"

void PluginManager::SetProductText(int NormalProductIndex, engine::Text* textObj, InAppPriceType inAppPriceType) {
    if (auto flow = StorePurchasing::Installed()) flow->SetProductText(NormalProductIndex, textObj, inAppPriceType);
}

void PluginManager::PurchaseProduct(int NormalProductIndex, InAppPriceType inAppPriceType) {
    if (auto flow = StorePurchasing::Installed()) flow->PurchaseProduct(NormalProductIndex, inAppPriceType);
}

void PluginManager::OnProductPurchased(const engine::StoreProduct& product) {
    if (auto flow = StorePurchasing::Installed()) flow->OnProductPurchased(product);
}

std::optional<engine::DateTime> PluginManager::StringToDateTime(std::string_view dateType) {
    // The same "day-month-year#hour:minute:second" form as the time service's reply.
    return ParseNetworkTime(dateType);
}
