#pragma once
// The analytics fan-out: every page the game reports goes, as one event named after it, to
// each analytics back-end in a fixed order (crash reports, Facebook app events, the engine's
// analytics, game analytics). Lives on the "PluginManager" service object and keeps itself in
// `Instance` when it wakes.
#include <cstdint>
#include <string>

#include "platform/object.h"
#include "platform/ref.h"

// A purchase as the store reports it once processed.
struct TrackedPurchase {
    std::string productId;
    double localizedPrice = 0;  // in the player's currency
    std::string isoCurrencyCode;
    std::string productType;  // "Consumable", "NonConsumable" or "Subscription"
    // The store's receipt: {"Store":...,"TransactionID":...,"Payload":...}; for Google Play the
    // Payload is JSON text holding the purchase data ("json") and its "signature".
    std::string receipt;
};

class AnalyticsHandler_Quorin : public engine::Component {
public:
    // Pages; the event sent is the value's name.
    enum class Page : std::int32_t {
        Menu_Page = 0,
        Game_Page = 1,
        Level_Completed = 2,
        Level_Failed = 3,
        Pause_To_Home = 4,
        Revive_Clicked = 5,
        Revive_Success = 6,
        QuorinAd_Clicked = 7,
        None = 8,
    };
    [[nodiscard]] static std::string PageName(Page page);

    inline static engine::Ref<AnalyticsHandler_Quorin> Instance;

    void SetReachedPage(Page page);
    void SetReachedPage(Page page, std::int32_t levelNo);
    void SetReachedPage(const std::string& page);
    void SetReachedPage(const std::string& page, std::int32_t levelNo);

    // The engine analytics transaction and the game-analytics business event of a purchase.
    void TrackPurchase(const TrackedPurchase& product);

    // The purchase data ("json") and "signature" of a Google Play receipt, as the business event
    // carries them; empty texts (and a warning) when the receipt holds no Google Play payload.
    struct GooglePlayPayload {
        std::string json, signature;
    };
    [[nodiscard]] static GooglePlayPayload ReadGooglePlayPayload(const std::string& receipt);

    void Awake() override;
};
