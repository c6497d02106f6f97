#pragma once
// When the subscription benefits run. The hub never calls them itself; the game gives them at
// the store start, once the store has said whether a subscription is live:
//   live     the VIP perk of no interstitial adverts (the record's NoadsPurchased), and once a
//            calendar day (by the trusted now) the tier's daily cash with the daily benefit of
//            the plan's period (stamp, toast, reminder for the next day);
//   not live adverts come back unless their removal was bought (RemoveAdsFree).
// Started offline, the store never starts: the menu runs the offline expiry check instead.
#include <cstdint>

namespace SubscriptionBenefits {

// The daily cash of a tier (0 Gold, 1 Diamond, 2 Platinum); 0 for anything else.
std::int32_t DailyCash(int tier);
// The store start has ended; `live`: it found a live subscription.
void OnStoreStarted(bool live);
// The menu starts without a connection.
void OnOfflineMenu();

}  // namespace SubscriptionBenefits
