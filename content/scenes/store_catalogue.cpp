/*
 * Holds the product catalogue and the membership tiers as code, and copies them into the purchase
 * handler. Groups are stored by catalogue position, and the first id of a group is the plain
 * product for that position. The tiers point at the subscription groups through the same position
 * constants, which ties the membership page to the product ids.
 */
#include "content/scenes/store_catalogue.h"

#include <cstdio>
#include <string>

#include "platform/object.h"
#include "services/catalogue.h"

namespace content {
namespace {

using Group = InappPurchaseHandler::InAppWithDiscountProduct;
using Kind = InappPurchaseHandler::InAppProductType;

// The list is sized first and filled by index, so a position left out would keep an empty group.
// Each group needs at least one id, because AddStoreHandler takes the first.
std::vector<Group> MakeGroups() {
    std::vector<Group> g(catalogue::Count);
    // Variant 0 is the normal price; with two variants the second is the subscriber (or
    // discount) price, with three the subscriber price then the discount price.
    g[catalogue::RemoveAds] = {{"com.stuntline.removeads", "com.stuntline.removeads.vip"}, Kind::NonConsumable};
    g[catalogue::UnlockAll] = {{"com.stuntline.unlockall", "com.stuntline.unlockall.vip", "com.stuntline.unlockall.sale"},
                               Kind::NonConsumable};
    g[catalogue::CashPack1] = {{"com.stuntline.cash1", "com.stuntline.cash1.vip"}, Kind::Consumable};
    g[catalogue::CashPack2] = {{"com.stuntline.cash2"}, Kind::Consumable};
    g[catalogue::CashPack3] = {{"com.stuntline.cash3"}, Kind::Consumable};
    g[catalogue::CashPack4] = {{"com.stuntline.cash4"}, Kind::Consumable};
    g[catalogue::CashPack5] = {{"com.stuntline.cash5"}, Kind::Consumable};
    g[catalogue::UnlockAllOffer] = {{"com.stuntline.unlockall.offer", "com.stuntline.unlockall.offer.deal"}, Kind::NonConsumable};
    // The retired positions grant nothing: ids kept for products no longer on sale, so the
    // positions after them keep their meaning. The store does not return them.
    for (int i = catalogue::FirstRetired; i <= catalogue::LastRetired; ++i) {
        char id[40];
        // The number is padded to two digits, so position 9 would end in retired09. The fixed part
        // takes 21 characters, which leaves room in the buffer for any int and the closing zero.
        std::snprintf(id, sizeof id, "com.stuntline.retired%02d", i);
        g[static_cast<std::size_t>(i)] = {{id}, Kind::NonConsumable};
    }
    const char* tiers[] = {"gold", "diamond", "platinum"};
    const char* periods[] = {"weekly", "monthly", "yearly"};
    // Each tier takes three places: platinum monthly has t = 2 and p = 1, so it lands at
    // GoldWeekly + 7. The nine plan constants must stay consecutive in this order, or the tiers
    // below would point at other products.
    for (int t = 0; t < 3; ++t)
        for (int p = 0; p < 3; ++p)
            g[static_cast<std::size_t>(catalogue::GoldWeekly + 3 * t + p)] = {
                {std::string("com.stuntline.vip.") + tiers[t] + "." + periods[p]}, Kind::Subscription};
    return g;
}

}  // namespace

const std::vector<Group>& StoreProductGroups() {
    // Built once, on the first call; later calls return the same list.
    static const std::vector<Group> groups = MakeGroups();
    return groups;
}

std::vector<BenifitsNew> SubscriptionTiers() {
    using namespace catalogue;
    std::vector<BenifitsNew> tiers(3);
    tiers[0].carImage = engine::Sprite::Named("VipGoldCar");
    tiers[0].memberShipType = "GOLD MEMBERSHIP";
    tiers[0].carNames = {"C23"};
    // These lines are display text, not linked to carNames or to any amount, so a change to a
    // tier's vehicles must be made in both places.
    tiers[0].benifits = {"No interstitial adverts", "Exclusive vehicle", "1,000 cash every day"};
    tiers[0].WeeklyIndex = GoldWeekly, tiers[0].MonthlyIndex = GoldMonthly, tiers[0].YearlyIndex = GoldYearly;

    tiers[1].carImage = engine::Sprite::Named("VipDiamondCar");
    tiers[1].memberShipType = "DIAMOND MEMBERSHIP";
    tiers[1].carNames = {"C25", "C27"};
    tiers[1].benifits = {"No interstitial adverts", "Two exclusive vehicles", "2,500 cash every day"};
    tiers[1].WeeklyIndex = DiamondWeekly, tiers[1].MonthlyIndex = DiamondMonthly, tiers[1].YearlyIndex = DiamondYearly;

    tiers[2].carImage = engine::Sprite::Named("VipPlatinumCar");
    tiers[2].memberShipType = "PLATINUM MEMBERSHIP";
    tiers[2].carNames = {"C30", "C31"};
    tiers[2].benifits = {"No interstitial adverts", "Two exclusive vehicles", "5,000 cash every day"};
    tiers[2].WeeklyIndex = PlatinumWeekly, tiers[2].MonthlyIndex = PlatinumMonthly, tiers[2].YearlyIndex = PlatinumYearly;
    return tiers;
}

InappPurchaseHandler* AddStoreHandler(engine::GameObject* serviceObject, const Settings& settings) {
    auto* store = serviceObject->AddComponent<InappPurchaseHandler>();
    store->DiscountProducts = StoreProductGroups();
    // Cleared first, so that entry i is the first id of group i whatever the handler held before.
    store->InAppProducts.clear();
    for (const Group& group : store->DiscountProducts) store->InAppProducts.push_back(group.products.front());
    store->Base64Key = settings.String("InappPurchaseHandler.Base64Key");
    // Appended in tier order, so index 1 holds C25 and C27, provided the list starts empty.
    for (const BenifitsNew& tier : SubscriptionTiers()) store->TierVehicles.push_back(tier.carNames);
    return store;
}

}  // namespace content
