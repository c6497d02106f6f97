/*
 * Every hook returns at once, so calling one changes no state.
 */
#include "store/store_hooks.h"

namespace StoreHooks {

void RestorePurchases(int) {}
void OnSubscriptionExpire() {}
void InitializeVideoAdverts() {}

}  // namespace StoreHooks
