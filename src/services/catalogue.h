#pragma once
// The store catalogue's positions, each named once. A position is a place in the store handler's
// catalogue (its price group, content/scenes/store_catalogue.cpp), what the pages buy and price
// (PluginManager::PurchaseProduct, SetProductText), and what the reward dispatcher grants for it
// (store/bridge_manager.cpp). Positions are stored with purchases and must keep their meaning.
namespace catalogue {

enum Position : int {
    RemoveAds = 0,
    UnlockAll = 1,
    CashPack1 = 2,
    CashPack2 = 3,
    CashPack3 = 4,
    CashPack4 = 5,
    CashPack5 = 6,
    UnlockAllOffer = 7,  // the discount popup's offer
    // 8 to 22: products no longer on sale, kept so that the positions after them keep their meaning.
    FirstRetired = 8,
    LastRetired = 22,
    GoldWeekly = 23,
    GoldMonthly = 24,
    GoldYearly = 25,
    DiamondWeekly = 26,
    DiamondMonthly = 27,
    DiamondYearly = 28,
    PlatinumWeekly = 29,
    PlatinumMonthly = 30,
    PlatinumYearly = 31,
    Count = 32,  // the number of positions
};

inline constexpr int kFirstSubscription = GoldWeekly;
inline constexpr int kLastSubscription = PlatinumYearly;

}  // namespace catalogue
