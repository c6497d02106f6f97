// The store stand-in's purchase ledger file, read as the store reads it at every start. A ledger
// that reads writes out again as text that reads back the same; signed under one key it holds
// nothing under another; what it holds for the player is on the console, and a purchase the
// player no longer holds at one moment is not held later either.
#include <algorithm>

#include "fuzz_support.h"
#include "platform/datetime.h"
#include "sandbox/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<engine::JsonValue> ledger = sandbox::ReadLedger(fuzz::Text(data, size));
    if (!ledger) return 0;
    const std::string written = ledger->Dump(2);
    const std::optional<engine::JsonValue> again = sandbox::ReadLedger(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->Dump(2) == written);

    const auto& console = sandbox::DefaultConsole();
    const engine::DateTime earlier = *engine::DateTime::Make(2026, 12, 23, 12, 0, 0);
    const engine::DateTime later = *engine::DateTime::Make(2031, 6, 1, 8, 30, 0);
    const std::size_t purchases = ledger->find("purchases") ? ledger->find("purchases")->asArray().size() : 0;
    // Checked under another key than the one it was signed with, the ledger holds nothing.
    const std::optional<engine::JsonValue> signedLedger = sandbox::ReadLedger(sandbox::SignedLedgerText(*ledger, "key"));
    FUZZ_CHECK(signedLedger.has_value());
    if (purchases > 0) FUZZ_CHECK(sandbox::OwnedProducts(*signedLedger, console, earlier, "other key").empty());
    const std::vector<std::string> before = sandbox::OwnedProducts(*signedLedger, console, earlier, "key");
    const std::vector<std::string> after = sandbox::OwnedProducts(*signedLedger, console, later, "key");
    FUZZ_CHECK(before.size() <= purchases);
    for (const std::string& id : after) {
        const auto c = std::find_if(console.begin(), console.end(), [&](const sandbox::ConsoleProduct& p) { return p.id == id; });
        FUZZ_CHECK(c != console.end());
        FUZZ_CHECK(std::count(after.begin(), after.end(), id) <= std::count(before.begin(), before.end(), id));
    }
    // Bought things other than subscriptions stay the player's.
    for (const std::string& id : before) {
        const auto c = std::find_if(console.begin(), console.end(), [&](const sandbox::ConsoleProduct& p) { return p.id == id; });
        FUZZ_CHECK(c != console.end());
        if (c->type != engine::ProductType::Subscription)
            FUZZ_CHECK(std::count(after.begin(), after.end(), id) == std::count(before.begin(), before.end(), id));
    }
    return 0;
}
