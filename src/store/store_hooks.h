#pragma once
// What the store hands to the reward dispatcher and the advert layer. Until those are part of
// the build, each call finds no target and does nothing, as a missing component would.
namespace StoreHooks {

// The catalogue position of an owned product, to be granted.
void RestorePurchases(int index);
// No live subscription was found at the store start.
void OnSubscriptionExpire();
// The store has started: the video advert network that starts with it.
void InitializeVideoAdverts();

}  // namespace StoreHooks
