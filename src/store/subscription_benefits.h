#pragma once
// When the subscription benefits run. The hub never calls them itself; the game gives them with
// the subscription grant (a fresh purchase, or a live subscription found at the store start):
//   the VIP perk of no interstitial adverts (the record's NoadsPurchased), the tier's vehicles
//   (unlocked for good: the unlock list cannot tell a perk from a vehicle paid for with cash or
//   videos, so an expiry takes none back), and once a calendar day the tier's daily cash with
//   the daily benefit of the plan's period (stamp, toast, reminder for the next day). The day
//   is the network time's only: with none (time service down, or not answered yet) there is no
//   benefit and a log line. The stamp reaches the record's file before the cash is paid, and
//   both before the toast, so a run killed at any moment never pays the same day twice.
// At a store start that finds no live subscription, adverts come back unless their removal was
// bought (RemoveAdsFree), and unless a subscription receipt could not be read.
// Started offline, the store never starts: the menu runs the offline expiry check instead.
#include <cstdint>

namespace SubscriptionBenefits {

// The daily cash of a tier (0 Gold, 1 Diamond, 2 Platinum); 0 for anything else.
std::int32_t DailyCash(int tier);
// A subscription was granted (the record holds its type).
void OnSubscriptionGranted();
// The store start has ended; `live`: it found a live subscription; `unreadable`: a
// subscription receipt it could not read.
void OnStoreStarted(bool live, bool unreadable);
// The menu starts without a connection.
void OnOfflineMenu();

}  // namespace SubscriptionBenefits
