// Which subscription receipts the store handler can read: one table over receipt texts, each
// with the answer and the one log line (or none) it gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/log.h"
#include "store/inapp_purchase_handler.h"

namespace {

using engine::JsonValue;

// Builds receipts from the inside out and feeds them to the handler's static check, so neither a
// run nor a store is needed. A receipt is text within text: the developer payload is dumped to a
// string, placed in the purchase data, dumped again, and so on through the payload to the receipt.
// The builders can drop a key or write null for it, because the check treats the two differently.
// This text is the whole log line for a fault in the outer receipt and the start of the line for
// faults further in.
constexpr const char* kBase = "The product receipt does not contain enough information";

// The first two flags decide whether a key exists, not what it holds. freeTrial is the value of
// is_free_trial and has no effect when withTrialKey is false.
std::string Developer(bool withTrialKey, bool withIntroKey, bool freeTrial = false) {
    JsonValue d = JsonValue::MakeObject();
    d.set("developerPayload", "");
    if (withTrialKey) d.set("is_free_trial", freeTrial);
    if (withIntroKey) d.set("has_introductory_price_trial", false);
    d.set("is_updated", false);
    d.set("accountId", "");
    return d.Dump();
}

// Purchase data with the developer payload given as JSON text (or left out, or null).
std::string PurchaseData(std::optional<JsonValue> developerPayload) {
    JsonValue j = JsonValue::MakeObject();
    j.set("orderId", "GPA.1234-5678-9012-34567");
    j.set("packageName", "com.stuntline.game");
    j.set("productId", "com.stuntline.vip.gold.weekly");
    // The explicit 64-bit type is needed because the value does not fit in 32 bits.
    j.set("purchaseTime", std::int64_t{1766448000000});
    j.set("purchaseState", 0);
    j.set("purchaseToken", "token");
    j.set("autoRenewing", true);
    // An empty optional leaves the key out, while an optional holding a null JsonValue writes the
    // key with null. The table expects "field is missing" for the first and the "1.19 or later"
    // line for the second.
    if (developerPayload) j.set("developerPayload", *developerPayload);
    return j.Dump();
}

std::string Payload(std::optional<JsonValue> json) {
    JsonValue p = JsonValue::MakeObject();
    // With null, the key is present, so the check gets past the 'json' level and reports the
    // missing developerPayload instead.
    if (json) p.set("json", *json);
    p.set("signature", "c2lnbmF0dXJl");
    return p.Dump();
}

// Store and Payload can be dropped independently. A dropped Payload gives the base log line,
// whereas a null one is refused with no line at all.
std::string Receipt(std::optional<std::string> store, std::optional<JsonValue> payload) {
    JsonValue r = JsonValue::MakeObject();
    if (store) r.set("Store", *store);
    r.set("TransactionID", "token");
    if (payload) r.set("Payload", *payload);
    return r.Dump();
}

// Wraps the text as a JSON string, not as an object, so malformed payload text still sits inside a
// well-formed receipt and the fault appears one level down.
std::string GooglePlay(const std::string& payloadText) { return Receipt("GooglePlay", JsonValue(payloadText)); }

TEST(ReceiptCheck, AnswersAndLogLinesForEveryLevelOfTheReceipt) {
    struct Case {
        const char* name;
        std::string receipt;
        bool readable;
        std::string log;  // "" when nothing is logged
    };
    // The one fully readable Google Play receipt. The free trial row differs from it only in the
    // value of is_free_trial and gets the same answer, so the presence of the key matters and not
    // its value. The "opaque" payloads of the Apple and Amazon rows are accepted although they are
    // not JSON.
    const std::string valid = GooglePlay(Payload(JsonValue(PurchaseData(JsonValue(Developer(true, true))))));
    const Case cases[] = {
        {"Google Play, both developer-payload keys", valid, true, ""},
        {"Google Play, in a free trial", GooglePlay(Payload(JsonValue(PurchaseData(JsonValue(Developer(true, true, true)))))),
         true, ""},
        {"no Store key", Receipt(std::nullopt, JsonValue(Payload(JsonValue(PurchaseData(JsonValue(Developer(true, true))))))),
         false, kBase},
        {"no Payload key", Receipt("GooglePlay", std::nullopt), false, kBase},
        {"null Payload", Receipt("GooglePlay", JsonValue()), false, ""},
        {"App Store", Receipt("AppleAppStore", JsonValue("opaque")), true, ""},
        {"Amazon", Receipt("AmazonApps", JsonValue("opaque")), true, ""},
        {"Mac App Store", Receipt("MacAppStore", JsonValue("opaque")), true, ""},
        {"another store", Receipt("WinRT", JsonValue("opaque")), false, ""},
        {"payload without json", GooglePlay(Payload(std::nullopt)), false, std::string(kBase) + ", the 'json' field is missing"},
        {"purchase data without developer payload", GooglePlay(Payload(JsonValue(PurchaseData(std::nullopt)))), false,
         std::string(kBase) + ", the 'developerPayload' field is missing"},
        {"developer payload without has_introductory_price_trial",
         GooglePlay(Payload(JsonValue(PurchaseData(JsonValue(Developer(true, false)))))), false,
         std::string(kBase) + ", the product is not purchased using 1.19 or later"},
        {"developer payload without is_free_trial",
         GooglePlay(Payload(JsonValue(PurchaseData(JsonValue(Developer(false, true)))))), false,
         std::string(kBase) + ", the product is not purchased using 1.19 or later"},
        {"null developer payload", GooglePlay(Payload(JsonValue(PurchaseData(JsonValue())))), false,
         std::string(kBase) + ", the product is not purchased using 1.19 or later"},
        {"null purchase data", GooglePlay(Payload(JsonValue())), false,
         std::string(kBase) + ", the 'developerPayload' field is missing"},
        // Text that is not JSON, at each level: refused with that level's line.
        {"receipt not JSON", "{\"Store\":\"GooglePlay\",", false, kBase},
        {"receipt empty", "", false, kBase},
        {"receipt a JSON list", "[1,2]", false, kBase},
        {"payload not JSON", GooglePlay("{json:"), false, std::string(kBase) + ", the 'json' field is missing"},
        {"purchase data not JSON", GooglePlay(Payload(JsonValue("{\"developerPayload\":"))), false,
         std::string(kBase) + ", the 'developerPayload' field is missing"},
        {"developer payload not JSON", GooglePlay(Payload(JsonValue(PurchaseData(JsonValue("{is_free_trial"))))), false,
         std::string(kBase) + ", the product is not purchased using 1.19 or later"},
        {"nested far too deep", std::string(100000, '[') + std::string(100000, ']'), false, kBase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so the entries read below come from this single call.
        engine::LogBook::Clear();
        EXPECT_EQ(InappPurchaseHandler::CheckIfProductIsAvailableForSubscriptionManager(c.receipt), c.readable);
        const auto entries = engine::LogBook::Entries();
        if (c.log.empty()) {
            // The streamed message is evaluated only when the expectation fails, that is, when
            // there is an entry, so front() is not called on an empty list.
            EXPECT_TRUE(entries.empty()) << entries.front().text;
        } else {
            // An assertion rather than an expectation, because entries[0] below needs an element.
            // A failure here ends the whole test, so later rows do not run.
            ASSERT_EQ(entries.size(), 1u);
            // Compares the full text, so a line naming the wrong level fails even though it begins
            // with the same words.
            EXPECT_EQ(entries[0].text, c.log);
        }
    }
}

}  // namespace
