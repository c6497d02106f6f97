/*
 * Turns a catalogue position and a price type into one store id, then either writes that id's
 * stored price into a label or asks the store handler to buy it. Both paths pass through
 * StartedStore and GroupAt first, so an empty product table or a bad position ends them before a
 * label or the store is touched. Ownership is read from receipts in the handler's product table,
 * subscriber state from the saved game data. A finished purchase runs the other way, from product
 * id to group to catalogue position, and ends in the bridge's RestorePurchases.
 */
#include "store/purchase_flow.h"

#include <string>

#include "platform/log.h"
#include "platform/prefs.h"
#include "progress/game_data_handler.h"
#include "progress/pref_keys.h"
#include "services/server_data_handler.h"
#include "store/bridge_manager.h"
#include "store/inapp_purchase_handler.h"

namespace {

using Group = InappPurchaseHandler::InAppWithDiscountProduct;
using Kind = InappPurchaseHandler::InAppProductType;

// The store handler, once it has started with a product table.
InappPurchaseHandler* StartedStore() {
    InappPurchaseHandler* store = InappPurchaseHandler::Instance.get();
    // Null stands for both a missing handler and an empty table, so callers need one test.
    return store && !store->products.empty() ? store : nullptr;
}

// The result points into the handler's own vector, so it must not be kept across a change to
// DiscountProducts.
const Group* GroupAt(const InappPurchaseHandler& store, int position) {
    if (position < 0 || position >= static_cast<int>(store.DiscountProducts.size())) {
        engine::Debug::LogError("Store: no product group at position " + std::to_string(position));
        return nullptr;
    }
    return &store.DiscountProducts[static_cast<std::size_t>(position)];
}

// Any variant of the group has a receipt; a variant the store did not return is not owned.
bool Owned(const InappPurchaseHandler& store, const Group& group) {
    // Every variant is tested because the player may have bought the product at a different price
    // than the one now offered.
    for (const std::string& id : group.products)
        if (auto it = store.products.find(id); it != store.products.end() && it->second && it->second->hasReceipt) return true;
    return false;
}

// Reads the recorded flag, not the store's receipts; without loaded game data the player counts as
// not subscribed.
bool Subscribed() {
    return GameDataHandler::Instance && GameDataHandler::Instance->GameData &&
           GameDataHandler::Instance->GameData->IsSubscription50Purchased;
}

void Buy(InappPurchaseHandler& store, const Group& group, int variant) {
    // A variant the group does not have is dropped without a log line or toast.
    if (variant < 0 || variant >= static_cast<int>(group.products.size())) return;
    store.PurchaseProduct(group.products[static_cast<std::size_t>(variant)]);
}

void AlreadyPurchased() {
    if (PluginManager::Instance) PluginManager::Instance->ShowToast("Already Purchased");
}

}  // namespace

// Worked out afresh at each call, so a label filled before the configuration loaded needs filling
// again to show a subscriber price.
bool PurchaseFlow::SubscriberPricing() {
    return Subscribed() && ServerDataHandler::Instance && ServerDataHandler::Instance->BaseData &&
           ServerDataHandler::Instance->BaseData->IncludeNonConsumableInSubscription;
}

void PurchaseFlow::Initialize() {
    if (InappPurchaseHandler::Instance) InappPurchaseHandler::Instance->Initialize();
}

std::optional<int> PurchaseFlow::LabelVariant(int n, InAppPriceType type, bool subscriberPricing) {
    // A single id has a single price, so the type is not looked at; even Normal_Discount gets
    // variant 0.
    if (n == 1) return 0;
    if (n != 2 && n != 3) return std::nullopt;
    switch (type) {
        case InAppPriceType::Normal: return 0;
        // The discount is the last variant: index 1 of two ids, index 2 of three.
        case InAppPriceType::DisCount: return n == 2 ? 1 : 2;
        case InAppPriceType::Normal_Subscription: return subscriberPricing ? 1 : 0;
        case InAppPriceType::Normal_Discount: return std::nullopt;
        case InAppPriceType::Subscription: return n == 2 ? std::optional<int>(1) : std::nullopt;
    }
    // Reached only by a type value outside the enum, such as one cast from an integer.
    return std::nullopt;
}

void PurchaseFlow::SetProductText(int position, engine::Text* label, InAppPriceType type) {
    InappPurchaseHandler* store = StartedStore();
    if (!store || !label) return;
    const Group* group = GroupAt(*store, position);
    if (!group) return;
    const std::optional<int> variant = LabelVariant(static_cast<int>(group->products.size()), type, SubscriberPricing());
    if (!variant) return;
    label->text =
        engine::PlayerPrefs::GetString(group->products[static_cast<std::size_t>(*variant)], PrefKeys::ProductPriceDefault);
}

void PurchaseFlow::PurchaseProduct(int position, InAppPriceType type) {
    InappPurchaseHandler* store = StartedStore();
    if (!store) return;
    const Group* group = GroupAt(*store, position);
    if (!group) return;
    const int n = static_cast<int>(group->products.size());
    switch (type) {
        case InAppPriceType::Normal:
            if (group->productType == Kind::Consumable) return Buy(*store, *group, 0);
            // Ownership is tested before buying; a subscription falls through to the plain return,
            // so Normal never sells one.
            if (group->productType == Kind::NonConsumable)
                return Owned(*store, *group) ? AlreadyPurchased() : Buy(*store, *group, 0);
            return;
        case InAppPriceType::DisCount:
            // Consumables skip the ownership test because they can be bought again.
            if (group->productType != Kind::Consumable && Owned(*store, *group)) return AlreadyPurchased();
            if (n == 2) return Buy(*store, *group, 1);
            if (n == 3) return Buy(*store, *group, 2);
            return;
        case InAppPriceType::Subscription:
            if (group->productType != Kind::Consumable && Owned(*store, *group)) return AlreadyPurchased();
            if (n == 1) return Buy(*store, *group, 0);
            if (n == 2) return Buy(*store, *group, 1);
            return;
        case InAppPriceType::Normal_Subscription:
            if (!Subscribed()) return Buy(*store, *group, 0);
            if (group->productType == Kind::Consumable) return Buy(*store, *group, 1);
            if (group->productType == Kind::NonConsumable) {
                if (Owned(*store, *group)) return AlreadyPurchased();
                return Buy(*store, *group, SubscriberPricing() ? 1 : 0);
            }
            return;
        case InAppPriceType::Normal_Discount: return;
    }
}

// Needs only the handler, not a filled product table. The inner break leaves just the id loop, so
// an id listed in two groups is granted once for each.
void PurchaseFlow::OnProductPurchased(const engine::StoreProduct& product) {
    InappPurchaseHandler* store = InappPurchaseHandler::Instance.get();
    if (!store) return;
    for (const Group& group : store->DiscountProducts) {
        for (const std::string& id : group.products) {
            if (id != product.id) continue;
            // The catalogue holds only each group's first id, so any variant leads to the same
            // grant: with a group {a, b} and a at InAppProducts[4], buying b passes 4. Without a
            // match, -1 is passed on.
            int position = -1;
            if (!group.products.empty())
                for (std::size_t i = 0; i < store->InAppProducts.size(); ++i)
                    if (store->InAppProducts[i] == group.products.front()) {
                        position = static_cast<int>(i);
                        break;
                    }
            if (BridgeManager_Quorin::Instance) BridgeManager_Quorin::Instance->RestorePurchases(position);
            break;
        }
    }
}
