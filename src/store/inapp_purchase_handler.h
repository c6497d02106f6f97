#pragma once
// The game's side of the platform's in-app store. Registers the product catalogue when the
// opening advert hands over to the first game scene, keeps the table of products the store
// returned, stores every product's localised price under its id for the price labels, grants
// again what the player owns (non-consumables, live subscriptions) at every store start, and
// turns purchase results into grants through the purchase flow.
//
// Lives on the "PluginManager" service object and keeps itself in `Instance` (and as the
// grant's SubscriptionInfoSource) when it wakes; it installs the purchase flow as the hub's
// StorePurchasing. Store callbacks arrive on the
// main loop.
//
// Each purchase is granted once per store transaction: the transactions already granted are
// kept in the stored text "StoreGrantedTransactions", so a callback the store repeats (or
// reports again after a crash before processing was answered) never pays twice. A grant is
// written before processing is answered Complete.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "platform/store.h"
#include "store/bridge_manager.h"

class PurchaseFlow;

class InappPurchaseHandler : public SubscriptionInfoSource, public engine::StoreListener {
public:
    enum class InAppProductType : std::int32_t { Consumable = 0, NonConsumable = 1, Subscription = 2 };

    // One sellable thing with its price variants (one to three store ids; variant 0 is the
    // normal price).
    struct InAppWithDiscountProduct {
        std::vector<std::string> products;
        InAppProductType productType = InAppProductType::Consumable;
    };

    inline static engine::Ref<InappPurchaseHandler> Instance;

    // The catalogue: position i holds the first id of group i of DiscountProducts. Authored.
    std::vector<std::string> InAppProducts;
    // The priced groups; only these ids are registered with the store. Authored.
    std::vector<InAppWithDiscountProduct> DiscountProducts;
    // The store's public key, handed to the store for purchase signatures. A setting.
    std::string Base64Key;

    // Set when the store has started; null before and after a failed start.
    engine::StoreController* m_StoreController = nullptr;
    engine::StoreExtensions* m_StoreExtensionProvider = nullptr;
    engine::StoreExtensions* m_AppleExtensions = nullptr;
    // True once the store start has ended, successfully or not.
    bool isIntialized = false;
    // Every product the store returned, by id.
    std::map<std::string, std::shared_ptr<const engine::StoreProduct>> products;
    // Subscription information by product id, for subscriptions whose receipts can be read.
    std::map<std::string, engine::SubscriptionInfo> subscriptions;
    // Introductory-price information by store-specific id; absent until the store started.
    std::optional<std::map<std::string, std::string>> introductory_info_dict;
    // A live subscription was found at the store start.
    bool isAnyOneSubscribed = false;
    // A subscription receipt at the last store start could not be read: it was neither granted
    // nor counted as expired, so the perks it may carry are left as they are.
    bool anySubscriptionUnreadable = false;
    // The store start found no live subscription while no subscription page was there (it
    // started in the login scene): the offer opens when a page next comes up.
    bool subscriptionOfferPending = false;
    // Authored: the vehicles each tier (Gold, Diamond, Platinum) unlocks while it is live, as
    // the subscription page shows them.
    std::vector<std::vector<std::string>> TierVehicles;

    InappPurchaseHandler();
    ~InappPurchaseHandler() override;

    void Awake() override;

    // The expiry in `subscriptions` of the product at a catalogue position, for the grant.
    [[nodiscard]] std::optional<engine::DateTime> SubscriptionExpiryDate(int position) const override;

    // Starts the store once (nothing while it is started).
    void Initialize();
    void InitializePurchasing();
    [[nodiscard]] bool IsInitialized() const;
    // Reads every product after a start: re-grants, subscription state, price strings; then
    // opens the subscription page for a player without a live subscription.
    void LoadProductDetails(engine::StoreController& controller);
    // Whether a subscription receipt can be read (Google Play receipts of a recent enough
    // client; the answer for other stores is the store's own). Never throws or crashes: text
    // that is not JSON at some level is refused with that level's log line.
    static bool CheckIfProductIsAvailableForSubscriptionManager(std::string_view receipt);
    // Asks the store to buy one product id.
    void PurchaseProduct(const std::string& productID);

    // Dates and answers of `subscriptions[id]`; the zero date or false (and a log line) for an
    // id without information.
    [[nodiscard]] engine::DateTime GetSubscriptionPurchasedDate(const std::string& id) const;
    [[nodiscard]] engine::DateTime GetSubscriptionExpireDate(const std::string& id) const;
    [[nodiscard]] bool IsSubscriptionCancelled(const std::string& id) const;
    [[nodiscard]] bool IsSubscriptionAutoRenewing(const std::string& id) const;

    // Store callbacks.
    void OnInitialized(engine::StoreController& controller, engine::StoreExtensions& extensions) override;
    void OnInitializeFailed(engine::InitializationFailureReason error) override;
    engine::PurchaseProcessingResult ProcessPurchase(const engine::StoreProduct& product) override;
    void OnPurchaseFailed(const engine::StoreProduct& product, engine::PurchaseFailureReason failureReason) override;

    static constexpr std::string_view kGrantedTransactionsKey = "StoreGrantedTransactions";
    // How many granted transactions are remembered (the store repeats recent ones only).
    static constexpr std::size_t kRememberedTransactions = 64;

private:
    // The receipt's subscription information (with its introductory entry), added to
    // `subscriptions` unless the id has one; nothing when the store cannot read it.
    std::optional<engine::SubscriptionInfo> ReadSubscription(const engine::StoreProduct& product);
    static bool IsLive(const engine::SubscriptionInfo& info);
    void ClearSubscriptionFlag();
    [[nodiscard]] static bool AlreadyGranted(const std::string& transactionID);
    static void RememberGranted(const std::string& transactionID);

    std::shared_ptr<PurchaseFlow> flow_;
};
