#pragma once
// What the store stand-in tells the game about a product: its price in the player's currency,
// its details and, for a purchase, its Google Play receipt (signed with the application's key).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/store.h"
#include "sandbox/store.h"
#include "sandbox/store_ledger.h"

namespace sandbox {

// What the store knows about one product for this player, given the ledger.
struct ReceiptContext {
    std::string identifier, currency, publicKey;
};

// The product as the store lists it for this player; `owned` is the player's purchase of it, if any.
[[nodiscard]] engine::StoreProduct Describe(const ConsoleProduct& c, const std::string& registeredId, const std::string& storeId,
                                            const ReceiptContext& ctx, const Purchase* owned);
// The Google Play receipt of a purchase.
[[nodiscard]] std::string ReceiptFor(const Purchase& p, const ConsoleProduct& c, const ReceiptContext& ctx);

// The store's hash (FNV-1a, 64 bits) of a text, and its hex form: signatures, order numbers and tokens.
[[nodiscard]] std::uint64_t Fnv(std::string_view text, std::uint64_t h = 1469598103934665603ull);
[[nodiscard]] std::string Hex(std::uint64_t v);

}  // namespace sandbox
