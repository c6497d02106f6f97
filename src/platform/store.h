#pragma once
// The platform's in-app store, as its purchasing client library presents it to the game.
//
// The game builds a configuration (the store's public key and every product id with its kind,
// optionally with a store-specific id per store name) and starts the service with a listener.
// The client then talks to the store on its own threads; every answer reaches the listener on
// the main loop, never earlier than the frame after the request:
//   OnInitialized / OnInitializeFailed   once per Initialize
//   ProcessPurchase                      a purchase succeeded (also, at a later start, one whose
//                                        processing was never answered Complete)
//   OnPurchaseFailed                     a purchase did not go through
// Answering ProcessPurchase with Complete tells the store the product was delivered: a
// consumable is then consumed (it can be bought again) and the store stops reporting it.
//
// Installed by the program or a test (the sandbox provides a stand-in); with none installed
// there is no store on the device. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/service_slot.h"

namespace engine {

enum class ProductType : std::int32_t { Consumable = 0, NonConsumable = 1, Subscription = 2 };

// Store names for store-specific ids.
inline constexpr std::string_view kGooglePlay = "GooglePlay";
inline constexpr std::string_view kAppleAppStore = "AppleAppStore";

struct StoreConfiguration {
    struct Entry {
        std::string id;
        ProductType type = ProductType::Consumable;
        std::map<std::string, std::string> storeIds;  // store name -> that store's id
    };
    // The app's public key for the store; the client checks purchase signatures with it.
    std::string publicKey;
    std::vector<Entry> products;

    void AddProduct(std::string id, ProductType type, std::map<std::string, std::string> storeIds = {}) {
        products.push_back({std::move(id), type, std::move(storeIds)});
    }
};

// One product as the store returned it.
struct StoreProduct {
    std::string id;               // the id the game registered
    std::string storeSpecificId;  // the id at this store
    ProductType type = ProductType::Consumable;
    bool availableToPurchase = true;
    // The store's localised price: "$0.99", "0,99 €", "₹ 79.00" as the store formats it.
    std::string localizedPriceString;
    double localizedPrice = 0;
    std::string isoCurrencyCode;
    std::string localizedTitle;
    // An owned product (or one whose purchase is being processed) has a receipt: JSON text
    // {"Store":..., "TransactionID":..., "Payload":...}; for Google Play the Payload is JSON
    // text with the purchase data ("json"), its "signature" and the product's "skuDetails".
    bool hasReceipt = false;
    std::string receipt;
    std::string transactionID;
};

enum class InitializationFailureReason : std::int32_t { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };
enum class PurchaseFailureReason : std::int32_t {
    PurchasingUnavailable,
    ExistingPurchasePending,
    ProductUnavailable,
    SignatureInvalid,
    UserCancelled,
    PaymentDeclined,
    DuplicateTransaction,  // the product is owned already (or its purchase not yet consumed)
    Unknown,
};
enum class PurchaseProcessingResult : std::int32_t { Complete, Pending };

[[nodiscard]] constexpr std::string_view ToString(InitializationFailureReason reason) {
    switch (reason) {
        case InitializationFailureReason::PurchasingUnavailable: return "PurchasingUnavailable";
        case InitializationFailureReason::NoProductsAvailable: return "NoProductsAvailable";
        case InitializationFailureReason::AppNotKnown: return "AppNotKnown";
    }
    return "Unknown";
}
[[nodiscard]] constexpr std::string_view ToString(PurchaseFailureReason reason) {
    switch (reason) {
        case PurchaseFailureReason::PurchasingUnavailable: return "PurchasingUnavailable";
        case PurchaseFailureReason::ExistingPurchasePending: return "ExistingPurchasePending";
        case PurchaseFailureReason::ProductUnavailable: return "ProductUnavailable";
        case PurchaseFailureReason::SignatureInvalid: return "SignatureInvalid";
        case PurchaseFailureReason::UserCancelled: return "UserCancelled";
        case PurchaseFailureReason::PaymentDeclined: return "PaymentDeclined";
        case PurchaseFailureReason::DuplicateTransaction: return "DuplicateTransaction";
        case PurchaseFailureReason::Unknown: return "Unknown";
    }
    return "Unknown";
}

// A yes/no answer of subscription information; Unsupported where the store cannot tell.
enum class SubscriptionResult : std::int32_t { True, False, Unsupported };

// What a subscription's receipt says, worked out against the device clock at the moment it is
// read (a later read can answer differently).
struct SubscriptionInfo {
    std::string productId;
    SubscriptionResult subscribed = SubscriptionResult::Unsupported;
    SubscriptionResult expired = SubscriptionResult::Unsupported;
    SubscriptionResult cancelled = SubscriptionResult::Unsupported;
    SubscriptionResult freeTrial = SubscriptionResult::Unsupported;
    SubscriptionResult autoRenewing = SubscriptionResult::Unsupported;
    DateTime purchaseDate;  // UTC
    DateTime expireDate;    // UTC: end of the trial or of the paid period running now
};

// The started store: its product list and purchases.
class StoreController {
public:
    virtual ~StoreController() = default;
    // Every product the store returned, in the store's order. Entries stay valid (and are
    // updated in place, e.g. when a purchase adds a receipt) for as long as the service lives.
    [[nodiscard]] virtual const std::vector<std::shared_ptr<const StoreProduct>>& all() const = 0;
    // By the registered id; null when the store did not return it.
    [[nodiscard]] virtual std::shared_ptr<const StoreProduct> WithID(std::string_view id) const = 0;
    // Starts buying; the answer comes later through the listener.
    virtual void InitiatePurchase(const StoreProduct& product) = 0;
};

// Store-specific extras of a started store.
class StoreExtensions {
public:
    virtual ~StoreExtensions() = default;
    // Introductory-price information by store-specific id (JSON text per product); may be empty.
    [[nodiscard]] virtual std::map<std::string, std::string> GetIntroductoryPriceDictionary() const = 0;
};

class StoreListener {
public:
    virtual ~StoreListener() = default;
    virtual void OnInitialized(StoreController& controller, StoreExtensions& extensions) = 0;
    virtual void OnInitializeFailed(InitializationFailureReason error) = 0;
    virtual PurchaseProcessingResult ProcessPurchase(const StoreProduct& product) = 0;
    virtual void OnPurchaseFailed(const StoreProduct& product, PurchaseFailureReason failureReason) = 0;
};

class StoreService : public ServiceSlot<StoreService> {
public:
    virtual ~StoreService() = default;
    // Starts the client for these products; the listener is held weakly (a listener that is
    // gone gets nothing, and its purchases stay unprocessed for the next start).
    virtual void Initialize(std::weak_ptr<StoreListener> listener, const StoreConfiguration& configuration) = 0;
    // Subscription information from a product's receipt and the optional introductory-price
    // text; nothing when the receipt is not one this client can read.
    [[nodiscard]] virtual std::optional<SubscriptionInfo> GetSubscriptionInfo(const StoreProduct& product,
                                                                              const std::string& introJson) = 0;
};

}  // namespace engine
