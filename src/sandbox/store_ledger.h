#pragma once
// The store stand-in's purchase ledger, the file of the player's store account: every purchase,
// the free trials used and the count of orders; each entry's check (HMAC-SHA256 under the
// account's key); and which purchases the store still counts as the player's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/json.h"
#include "platform/store.h"
#include "sandbox/store.h"

namespace sandbox {

struct Purchase {
    std::string productId, orderId, token;
    std::int64_t purchaseTime = 0;  // ms since 1970, UTC
    bool autoRenewing = false;
    std::int64_t cancelledAt = 0;  // ms; 0 while not cancelled
    bool freeTrial = false;
    bool processed = false;  // the game answered Complete (and the store consumed it)
    std::string check;       // HMAC-SHA256 of the entry under the account's key, in hex
};

struct LedgerData {
    std::vector<Purchase> purchases;
    std::vector<std::string> trialsUsed;
    std::int64_t orders = 0;
};

// The ledger as the file holds it, and back; nothing when the text or the value is not a ledger.
[[nodiscard]] engine::JsonValue LedgerToJson(const LedgerData& l);
[[nodiscard]] std::optional<LedgerData> LedgerFromJson(const engine::JsonValue& root);
[[nodiscard]] std::optional<LedgerData> ParseLedger(std::string_view text);

// How many entries of `l` fail their check under `key`; Sign makes every entry's check anew.
[[nodiscard]] std::size_t FailedChecks(const LedgerData& l, std::string_view key);
void Sign(LedgerData& l, std::string_view key);

// The console's entry for a product id; null when the console does not sell it.
[[nodiscard]] const ConsoleProduct* FindConsole(const std::vector<ConsoleProduct>& console, const std::string& id);
// A subscription purchase's state at `now`; nothing for a product with no readable period.
[[nodiscard]] std::optional<engine::SubscriptionInfo> InfoOf(const Purchase& p, const ConsoleProduct& c, engine::DateTime now);
// A purchase the store still counts as the player's: non-consumables always, consumables until
// consumed, subscriptions until they expire.
[[nodiscard]] bool Owned(const Purchase& p, const ConsoleProduct& c, engine::DateTime now);

}  // namespace sandbox
