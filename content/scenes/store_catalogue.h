#pragma once
// The store's authored data: the product catalogue with its price groups (on the service
// object), and the subscription tiers of the subscription page.
#include <vector>

#include "services/benifits_new.h"
#include "services/settings.h"
#include "store/inapp_purchase_handler.h"

namespace engine {
class GameObject;
}

namespace content {

// The price groups by catalogue position; group i's first id is catalogue position i.
const std::vector<InappPurchaseHandler::InAppWithDiscountProduct>& StoreProductGroups();
// The three tiers in the page's order (Gold, Diamond, Platinum).
std::vector<BenifitsNew> SubscriptionTiers();

// The store handler on the service object, with the catalogue and the store's public key.
InappPurchaseHandler* AddStoreHandler(engine::GameObject* serviceObject, const Settings& settings);

}  // namespace content
