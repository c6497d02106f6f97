/*
 * Answers each lookup from one constant table with a row per network: whether an ADS entry names a
 * network, what that network is called in the log, and which handler serves it. An entry without a
 * row gives false, "no network" and null.
 */
#include "services/advert_network.h"

#include "services/admob_handler.h"
#include "services/applovin_handler.h"
#include "services/facebook_ads_handler.h"
#include "services/ironsource_handler.h"
#include "services/unity_ads_handler.h"
#include "services/vungle_handler.h"

namespace {

template <class Handler>
AdvertNetwork* HandlerOf() {
    return Handler::Instance.get();
}

// The networks by the ADS entry that names them: a new network is one row.
struct NetworkRow {
    ADS entry;
    const char* name;
    // A function instead of a stored pointer, because the table is constant while Instance is
    // filled in at run time; asking at each lookup gives the handler present at that moment.
    AdvertNetwork* (*handler)();
};
constexpr NetworkRow kNetworks[] = {
    {ADS::ADS_UNITY, "Unity Ads", HandlerOf<UnityAdsHandler_Quorin>},
    {ADS::ADS_ADMOB, "AdMob", HandlerOf<AdmobHandler_Quorin>},
    {ADS::ADS_VUNGLE, "Vungle", HandlerOf<VungleAdHandler_Quorin>},
    {ADS::ADS_IRONSOURCE, "IronSource", HandlerOf<IronSourceHandler>},
    {ADS::ADS_FACEBOOK, "Facebook Audience Network", HandlerOf<FacebookAdsHandler>},
    {ADS::ADS_APPLOVIN, "AppLovin", HandlerOf<AppLovinAdsHandler>},
};

const NetworkRow* RowOf(ADS entry) {
    for (const NetworkRow& row : kNetworks)
        if (row.entry == entry) return &row;
    return nullptr;
}

}  // namespace

bool NamesAdvertNetwork(ADS entry) { return RowOf(entry) != nullptr; }

AdvertNetwork* AdvertNetworkFor(ADS entry) {
    const NetworkRow* row = RowOf(entry);
    return row ? row->handler() : nullptr;
}

const char* AdvertNetworkName(ADS entry) {
    const NetworkRow* row = RowOf(entry);
    return row ? row->name : "no network";
}
