/*
 * Turns a console product and a ledger purchase into the listing and receipt the game sees, and
 * reads a receipt back into a subscription's state. Describe formats the price and, for an owned
 * product, calls ReceiptFor, which nests JSON texts inside one another. ReadSubscriptionInfo opens
 * the same layers in turn and hands the values to SubscriptionAt, so a member renamed on the
 * writing side must be renamed on the reading side too. Nothing is kept between calls; the
 * currency table is constant.
 */
#include "sandbox/store_receipts.h"

#include <cmath>
#include <cstdio>

#include "sandbox/subscription_calendar.h"

namespace sandbox {
namespace {

using engine::DateTime;
using engine::JsonValue;
using engine::ProductType;

// How one currency is converted and written: the rate from US dollars, the digits after the point,
// the texts around the number and the decimal sign.
struct Currency {
    std::string_view code;
    double perUsd;
    int decimals;
    std::string_view prefix, suffix;
    char point;
};
// US dollars must stay first: FormatPrice falls back to the first row for an unknown code, while
// SkuDetails and Describe then report "USD".
constexpr Currency kCurrencies[] = {
    {"USD", 1, 2, "$", "", '.'},   {"EUR", 1, 2, "", " €", ','},
    {"GBP", 1, 2, "£", "", '.'},   {"INR", 80, 2, "₹ ", "", '.'},  // whole rupees, written with paise
    {"JPY", 120, 0, "¥", "", '.'},
};
// The code must match exactly, including case. The result points into the constant table, so
// nobody has to free it; null means an unknown code.
const Currency* FindCurrency(std::string_view code) {
    for (const Currency& c : kCurrencies)
        if (c.code == code) return &c;
    return nullptr;
}

std::string SkuDetails(const ConsoleProduct& c, const std::string& currency) {
    double amount = 0;
    const std::string price = FormatPrice(c.priceUsd, currency, &amount);
    JsonValue sku = JsonValue::MakeObject();
    sku.set("productId", c.id);
    sku.set("type", c.type == ProductType::Subscription ? "subs" : "inapp");
    sku.set("price", price);
    // The amount is the converted and rounded one, so it agrees with the price text: 0.99 in INR
    // is 79.2, rounded to 79, and gives 79000000. llround is used because a product such as 0.99 *
    // 1000000 may land just below the whole number and would be cut short.
    sku.set("price_amount_micros", static_cast<std::int64_t>(std::llround(amount * 1'000'000)));
    sku.set("price_currency_code", FindCurrency(currency) ? currency : "USD");
    sku.set("title", c.title);
    sku.set("description", c.title);
    // ReadSubscriptionInfo depends on these two members and on the type "subs" above.
    if (c.type == ProductType::Subscription) {
        sku.set("subscriptionPeriod", c.period);
        sku.set("freeTrialPeriod", c.trial);
    }
    return sku.Dump();
}

}  // namespace

// Builds from the inside out: the developer payload becomes a text inside the purchase data, which
// becomes a text inside the payload, which becomes a text inside the receipt. A reader must parse
// once more at each level.
std::string ReceiptFor(const Purchase& p, const ConsoleProduct& c, const ReceiptContext& ctx) {
    JsonValue developer = JsonValue::MakeObject();
    developer.set("developerPayload", "");
    developer.set("is_free_trial", p.freeTrial);
    developer.set("has_introductory_price_trial", false);
    developer.set("is_updated", false);
    developer.set("accountId", "");
    JsonValue data = JsonValue::MakeObject();
    data.set("orderId", p.orderId);
    data.set("packageName", ctx.identifier);
    data.set("productId", p.productId);
    data.set("purchaseTime", p.purchaseTime);
    data.set("purchaseState", 0);
    data.set("purchaseToken", p.token);
    if (c.type == ProductType::Subscription) data.set("autoRenewing", p.autoRenewing);
    data.set("acknowledged", p.processed);
    data.set("developerPayload", developer.Dump());
    // A cancelledAt of 0 means not cancelled, so the member is left out; written as 0 it would
    // read as a cancellation in 1970.
    if (c.type == ProductType::Subscription && p.cancelledAt > 0) data.set("userCancellationTimeMillis", p.cancelledAt);
    const std::string json = data.Dump();
    JsonValue payload = JsonValue::MakeObject();
    payload.set("json", json);
    // The hash of the key is the starting value for the hash of the purchase data. It covers the
    // exact text stored under "json", so that text must not be dumped again in another form.
    payload.set("signature", Hex(Fnv(json, Fnv(ctx.publicKey))));
    payload.set("skuDetails", SkuDetails(c, ctx.currency));
    JsonValue receipt = JsonValue::MakeObject();
    receipt.set("Store", std::string(engine::kGooglePlay));
    receipt.set("TransactionID", p.token);
    receipt.set("Payload", payload.Dump());
    return receipt.Dump();
}

// With owned null the product carries no receipt. Otherwise its transactionID is the purchase
// token, the same value the receipt holds as TransactionID.
engine::StoreProduct Describe(const ConsoleProduct& c, const std::string& registeredId, const std::string& storeId,
                              const ReceiptContext& ctx, const Purchase* owned) {
    engine::StoreProduct p;
    p.id = registeredId;
    p.storeSpecificId = storeId;
    p.type = c.type;
    p.localizedPriceString = FormatPrice(c.priceUsd, ctx.currency, &p.localizedPrice);
    p.isoCurrencyCode = FindCurrency(ctx.currency) ? ctx.currency : "USD";
    p.localizedTitle = c.title;
    if (owned) {
        p.hasReceipt = true;
        p.receipt = ReceiptFor(*owned, c, ctx);
        p.transactionID = owned->token;
    }
    return p;
}

// Because h is the starting value, calls can be chained: Fnv(b, Fnv(a)) equals the hash of a
// followed by b. An empty text returns h unchanged. Bytes are taken as unsigned so that those
// above 127 are not sign-extended, and the product wraps at 64 bits.
std::uint64_t Fnv(std::string_view text, std::uint64_t h) {
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Leading zeros keep the length at 16 digits: 255 becomes "00000000000000ff". The buffer has room
// for them and the terminator.
std::string Hex(std::uint64_t v) {
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(v));
    return buffer;
}

// For example, 4.99 in JPY is 598.8, rounded to 599 and written "¥599"; in EUR the rate is 1, so
// it stays 4.99 and becomes "4,99 €". The optional amount receives the number behind the text.
std::string FormatPrice(double priceUsd, std::string_view currency, double* amount) {
    const Currency* c = FindCurrency(currency);
    if (!c) c = &kCurrencies[0];
    double value = priceUsd * c->perUsd;
    // Converted prices are rounded to whole units, as stores price by local tiers.
    if (c->perUsd != 1) value = std::round(value);
    if (amount) *amount = value;
    char number[64];
    std::snprintf(number, sizeof number, "%.*f", c->decimals, value);
    std::string text = number;
    if (c->point != '.')
        if (std::size_t dot = text.find('.'); dot != std::string::npos) text[dot] = c->point;
    return std::string(c->prefix) + text + std::string(c->suffix);
}

// Gives nothing for a text that does not parse, another store's receipt, a product that is not a
// subscription, or a missing or unreadable period. Each layer is checked to be an object before
// its members are looked up.
std::optional<engine::SubscriptionInfo> ReadSubscriptionInfo(std::string_view receipt, std::string_view introJson,
                                                             DateTime nowUtc) {
    const std::optional<JsonValue> r = JsonValue::Parse(receipt);
    if (!r || !r->isObject() || r->find("Store") == nullptr || r->find("Store")->asString() != engine::kGooglePlay)
        return std::nullopt;
    const JsonValue* payloadText = r->find("Payload");
    if (!payloadText || !payloadText->isString()) return std::nullopt;
    const std::optional<JsonValue> payload = JsonValue::Parse(payloadText->asString());
    if (!payload || !payload->isObject()) return std::nullopt;
    const JsonValue* dataText = payload->find("json");
    const JsonValue* skuText = payload->find("skuDetails");
    if (!dataText || !dataText->isString() || !skuText || !skuText->isString()) return std::nullopt;
    const std::optional<JsonValue> data = JsonValue::Parse(dataText->asString());
    const std::optional<JsonValue> sku = JsonValue::Parse(skuText->asString());
    if (!data || !data->isObject() || !sku || !sku->isObject()) return std::nullopt;
    if (sku->find("type") == nullptr || sku->find("type")->asString() != "subs") return std::nullopt;

    const JsonValue* time = data->find("purchaseTime");
    // The upper bound lies a little below the last millisecond of the year 9999, so the conversion
    // to ticks below cannot overflow.
    if (!time || !time->isNumber() || time->asInt() < 0 || time->asInt() > 253'000'000'000'000) return std::nullopt;
    std::optional<Period> period;
    if (const JsonValue* p = sku->find("subscriptionPeriod")) period = ParsePeriod(p->asString());
    if (!period) return std::nullopt;
    std::optional<Period> trial;
    if (const JsonValue* t = sku->find("freeTrialPeriod"); t && !t->asString().empty()) trial = ParsePeriod(t->asString());
    // The introductory details are consulted only when the receipt itself yields no trial period,
    // whether absent, empty or unreadable.
    if (!trial && !introJson.empty())
        if (std::optional<JsonValue> intro = JsonValue::Parse(introJson); intro && intro->find("freeTrialPeriod"))
            trial = ParsePeriod(intro->find("freeTrialPeriod")->asString());

    bool freeTrial = false;
    if (const JsonValue* dev = data->find("developerPayload"); dev && dev->isString())
        if (std::optional<JsonValue> d = JsonValue::Parse(dev->asString()); d && d->isObject())
            engine::json::Get(*d, "is_free_trial", freeTrial);
    bool autoRenewing = false;
    engine::json::Get(*data, "autoRenewing", autoRenewing);
    std::optional<DateTime> cancelledAt;
    // A cancellation time that is missing or out of range does not refuse the receipt; it is read
    // as having no known time.
    if (const JsonValue* c = data->find("userCancellationTimeMillis");
        c && c->isNumber() && c->asInt() >= 0 && c->asInt() < 253'000'000'000'000)
        cancelledAt = FromUnixMs(c->asInt());
    std::string productId;
    engine::json::Get(*data, "productId", productId);
    return SubscriptionAt(productId, FromUnixMs(time->asInt()), freeTrial, trial, *period, autoRenewing, cancelledAt, nowUtc);
}

}  // namespace sandbox
