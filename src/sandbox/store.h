#pragma once
// Stand-in for the platform's in-app store (Google Play billing behind the purchasing client).
//
// It has its own product console (ids, kinds, prices in US dollars, subscription periods and
// free trials) and sells in the profile's currency, formatting prices the way the store does
// for that locale ("$0.99", "0,99 €", "₹ 79.00"). Purchases are kept in the ledger of the
// player's store account, a file outside the game's data folder (StoreLedgerFile below), so
// what the player owns comes back at every start and after a reinstall: non-consumables for
// ever, subscriptions until they expire, and consumables until the game has answered their
// processing Complete (a purchase left unanswered by a crash is reported again at the next
// start, as the real store does). Every entry carries a check (HMAC-SHA256 under the
// account's key) that the store verifies when it reads the ledger: a ledger with an entry the
// store did not write is refused as a whole, with one log line, and nothing in it is granted.
//
// The client's work (reading and writing the ledger, deciding a purchase) runs on a worker
// thread; answers reach the listener on the main loop, after the profile's delays in unscaled
// seconds and never in the frame of the request. Outcomes come from the profile: start
// failure, and per purchase success, cancelled by the player, payment declined, product
// unavailable; buying what is owned answers a duplicate transaction. A test or the profile can
// cancel a subscription; moving the device clock past its expiry ends it.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/json.h"
#include "platform/store.h"

namespace sandbox {

// One product of the store's console.
struct ConsoleProduct {
    std::string id;
    engine::ProductType type = engine::ProductType::Consumable;
    double priceUsd = 0.99;
    std::string title;
    std::string period;  // subscriptions: ISO 8601 period, "P1W", "P1M", "P1Y"
    std::string trial;   // subscriptions: free trial, "P3D", or "" for none
    bool operator==(const ConsoleProduct&) const = default;
};

// The publisher's console as the default profile has it: every product the game sells.
[[nodiscard]] const std::vector<ConsoleProduct>& DefaultConsole();

struct StoreBehaviour {
    bool enabled = true;           // part of the build: installed, so the game reaches it
    std::string currency = "USD";  // USD, EUR, GBP, INR or JPY
    // The start fails with this reason ("PurchasingUnavailable", "NoProductsAvailable",
    // "AppNotKnown"); empty: the start succeeds.
    std::string initFailure;
    double initDelay = 0.3;      // seconds from Initialize to its answer
    double purchaseDelay = 0.5;  // seconds from a purchase to its answer (the player paying)
    double consumeDelay = 0.2;   // seconds from Complete until the store has consumed the purchase
    // What the player does in the payment sheet: "success", "cancelled", "declined" or
    // "unavailable". The script's entries are used first, one per purchase.
    std::string purchaseOutcome = "success";
    std::deque<std::string> purchaseScript;
    // Every successful purchase is reported twice (real stores repeat callbacks).
    bool repeatCallbacks = false;
    // Subscriptions the player cancels at the next start (in the store's settings).
    std::vector<std::string> cancelSubscriptions;
    // The console; empty means DefaultConsole().
    std::vector<ConsoleProduct> console;
    // The account's ledger file; empty: StoreLedgerFile(<data folder>) when the store starts.
    std::string ledgerFile;
    // The key the ledger's entries are checked with (the store account's secret, a setting).
    std::string accountKey;

    // From a profile object; missing members keep their defaults; nothing (with the reason,
    // naming the member) for an unknown member or a bad value.
    static std::optional<StoreBehaviour> FromJson(const engine::JsonValue& object, std::string* error = nullptr);
};

// "$0.99", "0,99 €", "£0.99", "₹ 79.00", "¥120" for a price in US dollars; the amount in the
// currency is given back in `amount` when asked.
[[nodiscard]] std::string FormatPrice(double priceUsd, std::string_view currency, double* amount = nullptr);

// Subscription information from a Google Play receipt, against `nowUtc`; nothing when the
// receipt is not a readable Google Play subscription receipt. `introJson` may name the free
// trial ({"freeTrialPeriod":"P3D"}) when the product details do not.
[[nodiscard]] std::optional<engine::SubscriptionInfo> ReadSubscriptionInfo(std::string_view receipt, std::string_view introJson,
                                                                           engine::DateTime nowUtc);

// Where the store account keeps its purchase ledger unless the profile's "store.ledgerFile"
// names a file: beside the account's cloud folder and named after it, "<name>.store.json" with
// a ".cloud" ending of the folder's name dropped; with no cloud folder given, beside the data
// folder (where the program's cloud folder, "<data folder>.cloud", lies too). So
// "/home/me/stuntline" and its "/home/me/stuntline.cloud" give "/home/me/stuntline.store.json",
// which deleting the data folder (a reinstall) leaves in place.
[[nodiscard]] std::string StoreLedgerFile(const std::string& dataDir, const std::string& cloudFolder = "");

// The purchase ledger file's text as the store reads it, given back in the form the store
// writes it (each entry's check included, not verified); nothing when the text is not a
// ledger (the store then keeps the file aside as "<file>.unreadable" and starts with an empty
// ledger).
[[nodiscard]] std::optional<engine::JsonValue> ReadLedger(std::string_view text);
// The ledger text the store writes for `ledger` (as ReadLedger gives it) under `accountKey`:
// every entry with its check made anew. For tools and tests that prepare an account.
[[nodiscard]] std::string SignedLedgerText(const engine::JsonValue& ledger, std::string_view accountKey);
// The products of `console` that a ledger (as ReadLedger gives it) still holds for the player
// at `nowUtc`, one entry per purchase: non-consumables always, consumables until consumed,
// subscriptions until they expire. Nothing at all when an entry's check fails under
// `accountKey` (the store refuses such a ledger).
[[nodiscard]] std::vector<std::string> OwnedProducts(const engine::JsonValue& ledger, const std::vector<ConsoleProduct>& console,
                                                     engine::DateTime nowUtc, std::string_view accountKey);

// One purchase of a ledger file as the store counts it at a given moment, for tools that look
// at a data folder without starting the store.
struct LedgerEntry {
    std::string productId;
    std::optional<ConsoleProduct> product;  // its console entry; none: not sold, never returned to the game
    std::string orderId;
    std::string purchaseToken;                             // the account's proof of the purchase: a secret, not for showing
    engine::DateTime purchaseTime;                         // UTC
    bool acknowledged = false;                             // the game answered its processing Complete
    bool verified = false;                                 // its check holds under the account's key
    bool owned = false;                                    // the store still counts it as the player's
    std::optional<engine::SubscriptionInfo> subscription;  // subscriptions: their state at that moment
};

// The purchases in the ledger file at `path`, in the order they were made, counted at `nowUtc`
// against `console` and checked under `accountKey`, read without changing the file. Nothing
// (with the reason in `error`) when the file cannot be read or is not a purchase ledger. When
// an entry's check fails, the store refuses the whole ledger: no entry counts as owned.
[[nodiscard]] std::optional<std::vector<LedgerEntry>> ReadLedgerFile(const std::string& path, engine::DateTime nowUtc,
                                                                     const std::vector<ConsoleProduct>& console,
                                                                     std::string_view accountKey, std::string* error = nullptr);

class SandboxStore final : public engine::StoreService {
public:
    explicit SandboxStore(StoreBehaviour behaviour = {});
    ~SandboxStore() override;
    SandboxStore(const SandboxStore&) = delete;
    SandboxStore& operator=(const SandboxStore&) = delete;

    void Initialize(std::weak_ptr<engine::StoreListener> listener, const engine::StoreConfiguration& configuration) override;
    std::optional<engine::SubscriptionInfo> GetSubscriptionInfo(const engine::StoreProduct& product,
                                                                const std::string& introJson) override;

    // The player cancels a subscription in the store's settings now: it stops renewing and
    // ends with the period running. False when no live purchase of it is in the ledger.
    bool CancelSubscription(const std::string& productId);

    [[nodiscard]] StoreBehaviour behaviour() const;
    void SetBehaviour(StoreBehaviour behaviour);
    // Appends one outcome to the purchase script.
    void ScriptPurchase(std::string outcome);

    // Main loop (a frame system calls it every frame): delivers the answers that are due.
    void DeliverDue();
    // Waits until the worker has done what it was asked so far.
    void Flush();
    // Answers computed but not delivered yet.
    [[nodiscard]] std::size_t PendingAnswers();
    // Purchases the store has recorded, as the ledger file holds them.
    [[nodiscard]] engine::JsonValue Ledger();
    // The ledger file this store reads and writes: the behaviour's, else StoreLedgerFile of the
    // run's data folder.
    [[nodiscard]] std::string LedgerFile() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Makes `store` the device's store (null uninstalls) and has every run deliver its answers.
void InstallStore(std::shared_ptr<SandboxStore> store);
[[nodiscard]] std::shared_ptr<SandboxStore> InstalledStore();

}  // namespace sandbox
