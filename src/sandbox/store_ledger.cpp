/*
 * Converts the purchase ledger between JSON text and LedgerData, puts a keyed check on each entry
 * and decides which purchases still count as the player's. Reading runs from text through JSON to
 * LedgerFromJson, which takes or rejects the ledger whole but does not verify checks, so
 * FailedChecks has to run before anything is counted as owned. Writing runs the other way: Sign
 * after the last change to a purchase, then LedgerToJson. No state is kept between calls; key,
 * console and moment are passed in.
 */
#include "sandbox/store_ledger.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <algorithm>
#include <filesystem>

#include "platform/files.h"
#include "sandbox/subscription_calendar.h"

namespace sandbox {
namespace {

// An entry's check: HMAC-SHA256 under the account's key of every field the store counts by,
// one per line in a fixed order, in hex.
std::string EntryCheck(const Purchase& p, std::string_view key) {
    // The order and the "1"/"0" forms are part of the stored format: changing either makes the
    // checks already on disk fail, and one failure refuses the whole ledger. A new field that
    // ownership depends on has to join this text, or a change to it would go unnoticed.
    const std::string text = p.productId + "\n" + p.orderId + "\n" + p.token + "\n" + std::to_string(p.purchaseTime) + "\n" +
                             (p.autoRenewing ? "1" : "0") + "\n" + std::to_string(p.cancelledAt) + "\n" +
                             (p.freeTrial ? "1" : "0") + "\n" + (p.processed ? "1" : "0");
    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
    hmac_sha256_update(&ctx, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    hmac_sha256_digest(&ctx, sizeof digest, digest);
    std::string hex;
    for (std::uint8_t b : digest) {
        static const char kDigits[] = "0123456789abcdef";
        // High half first: byte 0x3f gives "3f", and the 32 bytes become 64 lower-case characters.
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

bool CheckHolds(const Purchase& p, std::string_view key) {
    const std::string expected = EntryCheck(p, key);
    // The lengths are compared first because memeql_sec reads expected.size() bytes from both
    // sides. An entry with an empty check fails here.
    return p.check.size() == expected.size() &&
           memeql_sec(p.check.data(), expected.data(), expected.size()) != 0;  // in constant time
}

}  // namespace

using engine::DateTime;
using engine::JsonValue;
using engine::ProductType;
using engine::SubscriptionResult;

// Copies each check as it stands. A purchase changed since the last Sign would be written with a
// stale check, and the ledger refused when next verified.
JsonValue LedgerToJson(const LedgerData& l) {
    JsonValue root = JsonValue::MakeObject();
    root.set("version", 2);
    JsonValue list = JsonValue::MakeArray();
    for (const Purchase& p : l.purchases) {
        JsonValue e = JsonValue::MakeObject();
        e.set("productId", p.productId);
        e.set("orderId", p.orderId);
        e.set("purchaseToken", p.token);
        e.set("purchaseTime", p.purchaseTime);
        e.set("autoRenewing", p.autoRenewing);
        e.set("cancelledAt", p.cancelledAt);
        e.set("freeTrial", p.freeTrial);
        e.set("processed", p.processed);
        e.set("check", p.check);
        list.push_back(std::move(e));
    }
    root.set("purchases", std::move(list));
    root.set("trialsUsed", engine::json::Of(l.trialsUsed));
    root.set("orders", l.orders);
    return root;
}

// One bad entry rejects the whole ledger, so callers never work on a partial list; an empty list
// is valid. The check is carried over unverified.
std::optional<LedgerData> LedgerFromJson(const JsonValue& root) {
    if (!root.isObject()) return std::nullopt;
    const JsonValue* list = root.find("purchases");
    if (!list || !list->isArray()) return std::nullopt;
    LedgerData l;
    for (const JsonValue& e : list->asArray()) {
        if (!e.isObject()) return std::nullopt;
        Purchase p;
        engine::json::Get(e, "productId", p.productId);
        engine::json::Get(e, "orderId", p.orderId);
        engine::json::Get(e, "purchaseToken", p.token);
        engine::json::Get(e, "purchaseTime", p.purchaseTime);
        engine::json::Get(e, "autoRenewing", p.autoRenewing);
        engine::json::Get(e, "cancelledAt", p.cancelledAt);
        engine::json::Get(e, "freeTrial", p.freeTrial);
        engine::json::Get(e, "processed", p.processed);
        engine::json::Get(e, "check", p.check);
        if (p.productId.empty() || p.token.empty()) return std::nullopt;
        // Times outside the calendar are damage, not purchases; converting them would overflow. (A
        // device clock set before 1970 records negative ones, which are kept.)
        if (!InCalendar(p.purchaseTime) || !InCalendar(p.cancelledAt)) return std::nullopt;
        l.purchases.push_back(std::move(p));
    }
    engine::json::Get(root, "trialsUsed", l.trialsUsed);
    engine::json::Get(root, "orders", l.orders);
    return l;
}

std::optional<LedgerData> ParseLedger(std::string_view text) {
    const std::optional<JsonValue> root = JsonValue::Parse(text);
    return root ? LedgerFromJson(*root) : std::nullopt;
}

// Callers here ask only whether the count is above zero. A ledger without purchases gives 0 under
// any key.
std::size_t FailedChecks(const LedgerData& l, std::string_view key) {
    return static_cast<std::size_t>(
        std::count_if(l.purchases.begin(), l.purchases.end(), [&](const Purchase& p) { return !CheckHolds(p, key); }));
}

// Overwrites the old checks without looking at them, so an altered entry passes afterwards. A
// ledger from outside needs FailedChecks first.
void Sign(LedgerData& l, std::string_view key) {
    for (Purchase& p : l.purchases) p.check = EntryCheck(p, key);
}

// The first match wins when an id is listed twice. The pointer leads into `console` and lasts only
// as long as that vector stays unchanged.
const ConsoleProduct* FindConsole(const std::vector<ConsoleProduct>& console, const std::string& id) {
    for (const ConsoleProduct& c : console)
        if (c.id == id) return &c;
    return nullptr;
}

std::optional<engine::SubscriptionInfo> InfoOf(const Purchase& p, const ConsoleProduct& c, DateTime now) {
    const std::optional<Period> period = ParsePeriod(c.period);
    if (!period) return std::nullopt;
    std::optional<DateTime> cancelled;
    // Zero means not cancelled; converted, it would read as a cancellation in 1970.
    if (p.cancelledAt > 0) cancelled = FromUnixMs(p.cancelledAt);
    return SubscriptionAt(p.productId, FromUnixMs(p.purchaseTime), p.freeTrial, ParsePeriod(c.trial), *period, p.autoRenewing,
                          cancelled, now);
}

// Looks at neither the check nor `processed`; callers must have refused a failed ledger already. A
// subscription whose console period cannot be parsed has no info and is not owned.
bool Owned(const Purchase& p, const ConsoleProduct& c, DateTime now) {
    if (c.type == ProductType::Subscription) {
        const std::optional<engine::SubscriptionInfo> info = InfoOf(p, c, now);
        return info && info->expired == SubscriptionResult::False;
    }
    return true;  // consumed consumables leave the ledger
}

std::string StoreLedgerFile(const std::string& dataDir, const std::string& cloudFolder) {
    std::filesystem::path beside = std::filesystem::path(cloudFolder.empty() ? dataDir : cloudFolder).lexically_normal();
    // "/home/me/stuntline/" has an empty last part. Without this step the ledger would land inside
    // the folder, as "/home/me/stuntline/.store.json", and be deleted with it.
    if (beside.filename().empty()) beside = beside.parent_path();
    std::string name = beside.filename().string();
    // A folder named just ".cloud" keeps its name, as nothing would be left of it. A data folder's
    // own ".cloud" ending stays too.
    if (!cloudFolder.empty() && name.size() > 6 && name.ends_with(".cloud")) name.resize(name.size() - 6);
    return (beside.parent_path() / (name + ".store.json")).string();
}

std::optional<std::vector<LedgerEntry>> ReadLedgerFile(const std::string& path, DateTime nowUtc,
                                                       const std::vector<ConsoleProduct>& console, std::string_view accountKey,
                                                       std::string* error) {
    auto fail = [&](std::string why) -> std::optional<std::vector<LedgerEntry>> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // A ledger is a few hundred bytes a purchase; anything near this is not one.
    constexpr std::size_t kMostBytes = std::size_t{8} << 20;
    std::string why;
    const std::optional<engine::Bytes> bytes = engine::File::ReadAllBytes(path, kMostBytes, &why);
    if (!bytes) return fail(why.empty() ? "cannot be read" : why);
    const std::optional<JsonValue> root = JsonValue::Parse(std::string(bytes->begin(), bytes->end()));
    if (!root) return fail("not JSON; not a purchase ledger");
    const std::optional<LedgerData> ledger = LedgerFromJson(*root);
    if (!ledger)
        return fail(
            "not a purchase ledger: it needs a \"purchases\" list whose entries have a product id, a purchase "
            "token and times within the calendar");
    // Settled before the loop because a failure in the last entry also takes ownership from the
    // first. With one bad entry in three, two still show as verified and none as owned.
    const bool refused = FailedChecks(*ledger, accountKey) > 0;
    std::vector<LedgerEntry> entries;
    for (const Purchase& p : ledger->purchases) {
        LedgerEntry e;
        e.productId = p.productId;
        e.orderId = p.orderId;
        e.purchaseToken = p.token;
        e.purchaseTime = FromUnixMs(p.purchaseTime);
        e.acknowledged = p.processed;
        e.verified = CheckHolds(p, accountKey);
        if (const ConsoleProduct* c = FindConsole(console, p.productId)) {
            // Copied, so the entry does not depend on `console` afterwards. An id the console
            // lacks leaves product and subscription empty and owned false.
            e.product = *c;
            e.owned = !refused && Owned(p, *c, nowUtc);
            if (c->type == ProductType::Subscription) e.subscription = InfoOf(p, *c, nowUtc);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::optional<JsonValue> ReadLedger(std::string_view text) {
    const std::optional<LedgerData> ledger = ParseLedger(text);
    if (!ledger) return std::nullopt;
    return LedgerToJson(*ledger);
}

std::string SignedLedgerText(const JsonValue& ledger, std::string_view accountKey) {
    std::optional<LedgerData> read = LedgerFromJson(ledger);
    if (!read) return {};
    Sign(*read, accountKey);
    return LedgerToJson(*read).Dump(2);
}

std::vector<std::string> OwnedProducts(const JsonValue& ledger, const std::vector<ConsoleProduct>& console, DateTime nowUtc,
                                       std::string_view accountKey) {
    std::vector<std::string> owned;
    const std::optional<LedgerData> read = LedgerFromJson(ledger);
    // An unreadable or refused ledger gives the same empty list as one that holds nothing;
    // ReadLedgerFile tells these cases apart.
    if (!read || FailedChecks(*read, accountKey) > 0) return owned;
    for (const Purchase& p : read->purchases)
        if (const ConsoleProduct* c = FindConsole(console, p.productId); c && Owned(p, *c, nowUtc)) owned.push_back(p.productId);
    return owned;
}

}  // namespace sandbox
