/*
 * Connects the game to the platform store and turns owned or newly bought products into calls to
 * PluginManager::OnProductPurchased. Control runs from Initialize to the store service and comes
 * back through OnInitialized, which keeps the controller and reads the products, or through
 * OnInitializeFailed. PurchaseProduct needs that controller, and its outcome arrives later in
 * ProcessPurchase or OnPurchaseFailed. The store start and ProcessPurchase judge subscriptions
 * with the same receipt check, ReadSubscription and IsLive. The table that ReadSubscription fills
 * answers the date and status getters, and the granted transaction ids live in the preferences as
 * one text.
 */
#include "store/inapp_purchase_handler.h"

#include <algorithm>

#include "platform/json.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "progress/game_data_handler.h"
#include "services/analytics_handler.h"
#include "services/plugin_manager.h"
#include "services/store_purchasing.h"
#include "services/unity_ads_handler.h"
#include "store/purchase_flow.h"
#include "store/subscription_benefits.h"
#include "store/subscription_handler.h"

using engine::JsonValue;
using engine::SubscriptionResult;

namespace {

// Shared start of the receipt check's log lines; the deeper levels append what was missing there.
constexpr const char* kNotEnoughInformation = "The product receipt does not contain enough information";

// The switch covers the three named values, so the last return is reached only by a number outside
// the enum: an authored type of 7 would register as a consumable.
engine::ProductType StoreKind(InappPurchaseHandler::InAppProductType type) {
    switch (type) {
        case InappPurchaseHandler::InAppProductType::Consumable: return engine::ProductType::Consumable;
        case InappPurchaseHandler::InAppProductType::NonConsumable: return engine::ProductType::NonConsumable;
        case InappPurchaseHandler::InAppProductType::Subscription: return engine::ProductType::Subscription;
    }
    return engine::ProductType::Consumable;
}

// The text goes into the analytics record as its product type.
const char* KindName(engine::ProductType type) {
    switch (type) {
        case engine::ProductType::Consumable: return "Consumable";
        case engine::ProductType::NonConsumable: return "NonConsumable";
        case engine::ProductType::Subscription: return "Subscription";
    }
    return "Consumable";
}

// The store's answers have three states, so whatever is neither True nor False is logged as
// "Unsupported".
const char* AnswerName(SubscriptionResult r) {
    return r == SubscriptionResult::True ? "True" : r == SubscriptionResult::False ? "False" : "Unsupported";
}

// A JSON text decoded, or nothing (null for the text "null").
std::optional<JsonValue> Decode(const JsonValue& text) {
    // A node that is not text gives the same empty result as text that does not parse, so callers
    // handle both with one test.
    if (!text.isString()) return std::nullopt;
    return JsonValue::Parse(text.asString());
}

// Called only from ProcessPurchase after a grant. The re-grants of a store start do not come
// through here, so they are not reported as new sales.
void Track(const engine::StoreProduct& product) {
    if (!AnalyticsHandler_Quorin::Instance) return;
    TrackedPurchase p;
    p.productId = product.id;
    p.localizedPrice = product.localizedPrice;
    p.isoCurrencyCode = product.isoCurrencyCode;
    p.productType = KindName(product.type);
    p.receipt = product.receipt;
    AnalyticsHandler_Quorin::Instance->TrackPurchase(p);
}

// The one way to the hub for both the re-grants of a store start and new purchases.
void Granted(const engine::StoreProduct& product) {
    if (PluginManager::Instance) PluginManager::Instance->OnProductPurchased(product);
}

}  // namespace

// Defined here because make_shared needs the full PurchaseFlow type, which the header only
// declares.
InappPurchaseHandler::InappPurchaseHandler() : flow_(std::make_shared<PurchaseFlow>()) {}
InappPurchaseHandler::~InappPurchaseHandler() = default;

// The flow handed to StorePurchasing is the one made in the constructor; flow_ keeps it alive at
// least as long as this component.
void InappPurchaseHandler::Awake() {
    Instance = this;
    SubscriptionInfoSource::Instance = this;
    StorePurchasing::Install(flow_);
}

// Goes from position to product id to table entry: position 2 reads InAppProducts[2] and looks
// that id up in subscriptions. The range test comes before the cast, because -1 as an unsigned
// index would be huge. An empty result means no information, where GetSubscriptionExpireDate gives
// a zero date.
std::optional<engine::DateTime> InappPurchaseHandler::SubscriptionExpiryDate(int position) const {
    if (subscriptions.empty() || position < 0 || position >= static_cast<int>(InAppProducts.size())) return std::nullopt;
    auto it = subscriptions.find(InAppProducts[static_cast<std::size_t>(position)]);
    if (it == subscriptions.end()) return std::nullopt;
    return it->second.expireDate;
}

// The controller stays null after a failed start, so a later call tries again.
void InappPurchaseHandler::Initialize() {
    if (!m_StoreController) InitializePurchasing();
}

bool InappPurchaseHandler::IsInitialized() const { return m_StoreController && m_StoreExtensionProvider; }

void InappPurchaseHandler::InitializePurchasing() {
    if (IsInitialized()) return;
    engine::StoreConfiguration configuration;
    configuration.publicKey = Base64Key;
    // Every price variant becomes a store product of its own with its group's type, so a group of
    // three ids adds three products.
    for (const InAppWithDiscountProduct& group : DiscountProducts)
        for (const std::string& id : group.products) {
            // A subscription names its id for Google Play and the Apple store explicitly; the
            // other types are registered by the id alone.
            if (group.productType == InAppProductType::Subscription)
                configuration.AddProduct(id, engine::ProductType::Subscription,
                                         {{std::string(engine::kGooglePlay), id}, {std::string(engine::kAppleAppStore), id}});
            else configuration.AddProduct(id, StoreKind(group.productType));
        }
    engine::StoreService* store = engine::StoreService::Installed();
    if (!store) {
        // A device without the store's client answers as the client would.
        OnInitializeFailed(engine::InitializationFailureReason::PurchasingUnavailable);
        return;
    }
    // The store receives only a weak pointer, so it does not keep this component alive.
    // shared_from_this requires that a shared pointer already owns the component.
    auto self = std::static_pointer_cast<InappPurchaseHandler>(shared_from_this());
    store->Initialize(std::weak_ptr<engine::StoreListener>(self), configuration);
}

// The order matters: the pointers and the introductory prices must be in place before
// LoadProductDetails, whose ReadSubscription looks into that dictionary. Both extension pointers
// refer to the same object.
void InappPurchaseHandler::OnInitialized(engine::StoreController& controller, engine::StoreExtensions& extensions) {
    engine::Debug::Log("OnInitialized: PASS " + std::to_string(controller.all().size()));
    m_StoreController = &controller;
    m_StoreExtensionProvider = &extensions;
    m_AppleExtensions = &extensions;
    introductory_info_dict = m_AppleExtensions->GetIntroductoryPriceDictionary();
    LoadProductDetails(controller);
    // The only place this network starts: it stays off when the store does not start.
    if (UnityAdsHandler_Quorin::Instance) UnityAdsHandler_Quorin::Instance->Initialize();
    // Set after the products are read, so code that sees it true after a successful start also
    // finds the products table filled.
    isIntialized = true;
    // Must follow LoadProductDetails, which works out both flags passed here.
    SubscriptionBenefits::OnStoreStarted(isAnyOneSubscribed, anySubscriptionUnreadable);
}

// The flag says only that the start has ended. IsInitialized tells success from failure, since the
// controller stays null on this path.
void InappPurchaseHandler::OnInitializeFailed(engine::InitializationFailureReason error) {
    engine::Debug::LogError("OnInitializeFailed InitializationFailureReason:" + std::string(engine::ToString(error)));
    isIntialized = true;
}

// Sorts each subscription into one of three outcomes: live ones are granted, unreadable ones are
// left alone, and those that are over or have no receipt may clear the stored flag. The two member
// flags gather the result over all products and decide afterwards whether the subscription page is
// offered.
void InappPurchaseHandler::LoadProductDetails(engine::StoreController& controller) {
    // Copied: a grant may start something that changes the store's list.
    const std::vector<std::shared_ptr<const engine::StoreProduct>> all = controller.all();
    for (const auto& item : all) {
        const engine::StoreProduct& product = *item;
        engine::Debug::Log(product.id);
        // The table shares ownership of the product, so the entry stays valid after the local copy
        // of the list is gone.
        products[product.id] = item;
        // Owned non-consumables are granted again at every start, without consulting the list of
        // granted transactions. Consumables are left out, since a repeat would pay them twice.
        if (product.type == engine::ProductType::NonConsumable && product.hasReceipt) Granted(product);
        if (product.type == engine::ProductType::Subscription) {
            // Both staying false covers two cases: no receipt at all, and a receipt that was read
            // but is not live.
            bool live = false, unreadable = false;
            if (product.hasReceipt) {
                if (!CheckIfProductIsAvailableForSubscriptionManager(product.receipt)) {
                    unreadable = true;  // neither granted nor counted as expired
                } else if (std::optional<engine::SubscriptionInfo> info = ReadSubscription(product)) {
                    engine::Debug::Log(std::string("is_free_trial: ") + AnswerName(info->freeTrial) + ", is_subscribed: " +
                                       AnswerName(info->subscribed) + ", is_expired: " + AnswerName(info->expired));
                    live = IsLive(*info);
                } else {
                    unreadable = true;  // the store could not work it out: treated like an unreadable receipt
                }
            }
            // Gathered with "or", so a readable product later in the list cannot hide an
            // unreadable one before it.
            anySubscriptionUnreadable = anySubscriptionUnreadable || unreadable;
            // Once a live subscription is found, later ones no longer clear the flag. With A
            // expired and B live, A clears it and B is then granted; in the order B, A, only B's
            // grant runs. Either way no clearing follows a live grant.
            if (live) {
                Granted(product);
                isAnyOneSubscribed = true;
            } else if (!unreadable && !isAnyOneSubscribed) {
                ClearSubscriptionFlag();
            }
        }
        // Rewritten only when it changed: every write reaches the disk.
        if (engine::PlayerPrefs::GetString(product.id) != product.localizedPriceString ||
            !engine::PlayerPrefs::HasKey(product.id))
            engine::PlayerPrefs::SetString(product.id, product.localizedPriceString);
    }
    // Three cases: without a live subscription and with a page, the page opens now; without
    // either, the offer is marked pending; with a live subscription, pending becomes false.
    if (!isAnyOneSubscribed && SubscriptionHandler::Instance) SubscriptionHandler::Instance->ShowSubscriptionPage();
    else subscriptionOfferPending = !isAnyOneSubscribed;
}

// A Google Play receipt is JSON nested inside text: Payload holds text with a "json" field, that
// field holds text with "developerPayload", and that again holds text with the trial fields. Each
// level is decoded and checked before the next is touched. For other stores the store name alone
// decides.
bool InappPurchaseHandler::CheckIfProductIsAvailableForSubscriptionManager(std::string_view receipt) {
    const std::optional<JsonValue> decoded = JsonValue::Parse(receipt);
    const JsonValue* store = decoded && decoded->isObject() ? decoded->find("Store") : nullptr;
    const JsonValue* payload = decoded && decoded->isObject() ? decoded->find("Payload") : nullptr;
    if (!store || !payload) {
        engine::Debug::Log(kNotEnoughInformation);
        return false;
    }
    // A Payload that is present but null is refused for every store, before the store name is
    // looked at.
    if (payload->isNull()) return false;
    const std::string storeName = store->asString();
    if (storeName != engine::kGooglePlay)
        return storeName == engine::kAppleAppStore || storeName == "AmazonApps" || storeName == "MacAppStore";

    // The decoded values stay in locals because the pointers returned by find are used after the
    // lookup and refer into them.
    const std::optional<JsonValue> payloadData = Decode(*payload);
    const JsonValue* json = payloadData && payloadData->isObject() ? payloadData->find("json") : nullptr;
    if (!json) {
        engine::Debug::Log(std::string(kNotEnoughInformation) + ", the 'json' field is missing");
        return false;
    }
    const std::optional<JsonValue> purchaseData = Decode(*json);
    const JsonValue* developer = purchaseData && purchaseData->isObject() ? purchaseData->find("developerPayload") : nullptr;
    if (developer) {
        const std::optional<JsonValue> developerData = Decode(*developer);
        // Only the presence of both fields counts, not their values:
        // {"is_free_trial":false,"has_introductory_price_trial":false} passes.
        if (developerData && developerData->isObject() && developerData->contains("is_free_trial") &&
            developerData->contains("has_introductory_price_trial"))
            return true;
        engine::Debug::Log(std::string(kNotEnoughInformation) + ", the product is not purchased using 1.19 or later");
        return false;
    }
    engine::Debug::Log(std::string(kNotEnoughInformation) + ", the 'developerPayload' field is missing");
    return false;
}

// Two different ids are in play: introductory prices are looked up by the store-specific id, while
// the subscriptions table uses the product id. Without an introductory entry the store is given an
// empty text.
std::optional<engine::SubscriptionInfo> InappPurchaseHandler::ReadSubscription(const engine::StoreProduct& product) {
    engine::StoreService* store = engine::StoreService::Installed();
    if (!store) return std::nullopt;
    std::string intro;
    if (introductory_info_dict)
        if (auto it = introductory_info_dict->find(product.storeSpecificId); it != introductory_info_dict->end())
            intro = it->second;
    std::optional<engine::SubscriptionInfo> info = store->GetSubscriptionInfo(product, intro);
    if (!info) {
        engine::Debug::LogWarning("The subscription information of " + product.id + " cannot be read from its receipt");
        return std::nullopt;
    }
    // Filled before the caller grants the product, so SubscriptionExpiryDate can find an entry
    // while the grant runs.
    subscriptions.emplace(product.id, *info);
    return info;
}

// Each answer is compared with a definite value, so Unsupported never helps: a subscription whose
// expired or cancelled answer is Unsupported is not live. Free trial False, subscribed True,
// expired False and cancelled False together give true.
bool InappPurchaseHandler::IsLive(const engine::SubscriptionInfo& info) {
    return (info.freeTrial == SubscriptionResult::True || info.subscribed == SubscriptionResult::True) &&
           info.expired == SubscriptionResult::False && info.cancelled == SubscriptionResult::False;
}

// Without loaded game data only the bridge is told. The flag changes in memory; this method does
// not save it.
void InappPurchaseHandler::ClearSubscriptionFlag() {
    if (::GameData* data = LoadedGameData()) data->IsSubscription50Purchased = false;
    if (BridgeManager_Quorin::Instance) BridgeManager_Quorin::Instance->OnSubscriptionExpire();
}

engine::PurchaseProcessingResult InappPurchaseHandler::ProcessPurchase(const engine::StoreProduct& product) {
    // Tested before anything is granted or tracked. A purchase with an empty transaction id cannot
    // be looked up, so it goes straight on and is not remembered below either.
    if (!product.transactionID.empty() && AlreadyGranted(product.transactionID)) {
        engine::Debug::Log("ProcessPurchase: transaction " + product.transactionID + " of " + product.id +
                           " was delivered already; not granted again");
        return engine::PurchaseProcessingResult::Complete;
    }
    bool granted = false;
    // Consumables and non-consumables are granted on the store's word alone; only subscriptions
    // have their receipt examined first.
    if (product.type != engine::ProductType::Subscription) {
        Granted(product);
        granted = true;
        Track(product);
    } else if (product.hasReceipt && CheckIfProductIsAvailableForSubscriptionManager(product.receipt)) {
        std::optional<engine::SubscriptionInfo> info = ReadSubscription(product);
        if (info && IsLive(*info)) {
            Granted(product);
            granted = true;
            Track(product);
        } else if (::GameData* data = LoadedGameData()) {
            data->IsSubscription50Purchased = false;
        }
    }
    // Written after the grant (both reach the disk at once): a crash in between can only
    // repeat a grant when the store reports the purchase again, never lose one.
    if (granted && !product.transactionID.empty()) RememberGranted(product.transactionID);
    return engine::PurchaseProcessingResult::Complete;
}

// Only a duplicate transaction is shown to the player; the other reasons go to the log.
void InappPurchaseHandler::OnPurchaseFailed(const engine::StoreProduct& product, engine::PurchaseFailureReason failureReason) {
    engine::Debug::Log("OnPurchaseFailed: FAIL. Product: " + product.storeSpecificId +
                       ", PurchaseFailureReason: " + std::string(engine::ToString(failureReason)));
    if (failureReason == engine::PurchaseFailureReason::DuplicateTransaction && PluginManager::Instance)
        PluginManager::Instance->ShowToast("Already Purchased");
}

// Returning says nothing about success, because the result comes through the store callbacks. A
// store that has not started gives the same toast as a missing connection.
void InappPurchaseHandler::PurchaseProduct(const std::string& productID) {
    if (!PluginManager::isInternetAvailable || !m_StoreController) {
        if (PluginManager::Instance) PluginManager::Instance->ShowToast("Internet Not Avaialable");
        return;
    }
    // The id may be unknown to the store, so the pointer is tested before use. An unknown or
    // unavailable product ends in the log line below, without a toast.
    const std::shared_ptr<const engine::StoreProduct> product = m_StoreController->WithID(productID);
    if (product && product->availableToPurchase) {
        engine::Debug::Log("Purchasing product asychronously: '" + product->id + "'");
        m_StoreController->InitiatePurchase(*product);
        return;
    }
    engine::Debug::Log("BuyProductID: FAIL. Not purchasing product, either is not found or is not available for purchase");
}

namespace {
// The pointer refers into the map itself. Adding other entries leaves it valid, but erasing this
// one would not, so the getters read it at once and do not keep it.
const engine::SubscriptionInfo* Find(const std::map<std::string, engine::SubscriptionInfo>& table, const std::string& id) {
    auto it = table.find(id);
    if (it != table.end()) return &it->second;
    engine::Debug::LogWarning("No subscription information for " + id);
    return nullptr;
}
}  // namespace

engine::DateTime InappPurchaseHandler::GetSubscriptionPurchasedDate(const std::string& id) const {
    const engine::SubscriptionInfo* info = Find(subscriptions, id);
    return info ? info->purchaseDate : engine::DateTime{};
}

engine::DateTime InappPurchaseHandler::GetSubscriptionExpireDate(const std::string& id) const {
    const engine::SubscriptionInfo* info = Find(subscriptions, id);
    return info ? info->expireDate : engine::DateTime{};
}

// Only a definite True counts: an Unsupported answer and an id without information both read as
// false.
bool InappPurchaseHandler::IsSubscriptionCancelled(const std::string& id) const {
    const engine::SubscriptionInfo* info = Find(subscriptions, id);
    return info && info->cancelled == SubscriptionResult::True;
}

// As with cancellation, false can also mean that the store gave no definite answer.
bool InappPurchaseHandler::IsSubscriptionAutoRenewing(const std::string& id) const {
    const engine::SubscriptionInfo* info = Find(subscriptions, id);
    return info && info->autoRenewing == SubscriptionResult::True;
}

// ---------------------------------------------------------------- granted transactions

namespace {
// Splits the stored text at '#'. For "A1#B2#" the first pass takes positions 0 to 2 and goes on at
// 3, the second takes 3 to 5 and goes on at 6, the length, where the loop ends. Empty pieces are
// skipped, and a last id without '#' is still read.
std::vector<std::string> GrantedList() {
    std::vector<std::string> out;
    const std::string text = engine::PlayerPrefs::GetString(InappPurchaseHandler::kGrantedTransactionsKey);
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('#', from);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > from) out.push_back(text.substr(from, stop - from));
        from = stop + 1;
    }
    return out;
}
}  // namespace

// Compares whole ids. Searching the raw text instead would find "12" inside "123" and withhold a
// purchase that was never granted.
bool InappPurchaseHandler::AlreadyGranted(const std::string& transactionID) {
    const std::vector<std::string> list = GrantedList();
    return std::find(list.begin(), list.end(), transactionID) != list.end();
}

void InappPurchaseHandler::RememberGranted(const std::string& transactionID) {
    std::vector<std::string> list = GrantedList();
    list.push_back(transactionID);
    // Drops the oldest ids from the front, since new ones are added at the end: with 65 entries
    // the first is erased and the newest 64 stay.
    if (list.size() > kRememberedTransactions)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kRememberedTransactions));
    std::string text;
    // An id containing '#' is left out because it would be read back as two different ids.
    for (const std::string& id : list)
        if (id.find('#') == std::string::npos) text += id + "#";
    engine::PlayerPrefs::SetString(kGrantedTransactionsKey, text);
}
