#include "sandbox/store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/application.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/time.h"
#include "runtime/app_run.h"
#include "runtime/world.h"
#include "sandbox/service_thread.h"

namespace sandbox {
namespace {

using engine::DateTime;
using engine::JsonValue;
using engine::ProductType;
using engine::SubscriptionResult;

constexpr std::int64_t kUnixEpochFileTime = 116'444'736'000'000'000;
constexpr int kMostPeriods = 100'000;  // a subscription renewing weekly for nearly 2,000 years
// The calendar's first and last moments in ms since 1970; beyond them the ticks overflow.
constexpr std::int64_t kEarliestUnixMs = -62'135'596'800'000;  // 0001-01-01 00:00:00 UTC
constexpr std::int64_t kLatestUnixMs = 253'402'300'799'999;    // 9999-12-31 23:59:59.999 UTC
bool InCalendar(std::int64_t ms) { return ms >= kEarliestUnixMs && ms <= kLatestUnixMs; }

DateTime FromUnixMs(std::int64_t ms) { return DateTime::FromFileTimeUtc(ms * 10'000 + kUnixEpochFileTime); }
std::int64_t ToUnixMs(DateTime t) { return (t.ToFileTimeUtc() - kUnixEpochFileTime) / 10'000; }

// "P3D", "P1W", "P1M", "P1Y": one count and one unit.
struct Period {
    int count = 0;
    char unit = 0;
};
std::optional<Period> ParsePeriod(std::string_view text) {
    if (text.size() < 3 || text.front() != 'P') return std::nullopt;
    Period p;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9' || p.count > 10'000) return std::nullopt;
        p.count = p.count * 10 + (text[i] - '0');
    }
    p.unit = text.back();
    if (p.count <= 0 || (p.unit != 'D' && p.unit != 'W' && p.unit != 'M' && p.unit != 'Y')) return std::nullopt;
    return p;
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// `times` whole periods after `from`; months and years keep the day of the month where the
// calendar has it (31 January + 1 month = 28 or 29 February).
std::optional<DateTime> AddPeriods(DateTime from, const Period& p, int times) {
    const std::int64_t n = static_cast<std::int64_t>(p.count) * times;
    if (p.unit == 'D') return from.AddDays(static_cast<double>(n));
    if (p.unit == 'W') return from.AddDays(7.0 * static_cast<double>(n));
    const std::int64_t months = p.unit == 'M' ? n : 12 * n;
    const std::int64_t index = static_cast<std::int64_t>(from.Year()) * 12 + (from.Month() - 1) + months;
    const int year = static_cast<int>(index / 12), month = static_cast<int>(index % 12) + 1;
    if (year > 9998) return std::nullopt;
    std::optional<DateTime> day =
        DateTime::Make(year, month, std::min(from.Day(), DaysInMonth(year, month)), from.Hour(), from.Minute(), from.Second());
    if (!day) return std::nullopt;
    return day->Add(engine::TimeSpan(from.Ticks() % engine::TimeSpan::TicksPerSecond));
}

SubscriptionResult Answer(bool yes) { return yes ? SubscriptionResult::True : SubscriptionResult::False; }

// The state of one subscription purchase at `now`, as the store's subscription manager works
// it out: a free trial first (when the purchase had one), then paid periods back to back while
// it renews; a cancelled one ends with the period in which it was cancelled.
std::optional<engine::SubscriptionInfo> Compute(const std::string& productId, DateTime purchase, bool freeTrial,
                                                std::optional<Period> trial, Period period, bool autoRenewing,
                                                std::optional<DateTime> cancelledAt, DateTime now) {
    DateTime trialEnd = purchase;
    if (freeTrial && trial) {
        std::optional<DateTime> end = AddPeriods(purchase, *trial, 1);
        if (!end) return std::nullopt;
        trialEnd = *end;
    }
    const DateTime until = autoRenewing ? now : std::min(cancelledAt.value_or(purchase), now);
    DateTime expiry = trialEnd;
    for (int k = 1; expiry <= until; ++k) {
        if (k > kMostPeriods) return std::nullopt;
        std::optional<DateTime> next = AddPeriods(trialEnd, period, k);
        if (!next) return std::nullopt;
        expiry = *next;
    }
    if (expiry == purchase) {  // no trial and nothing elapsed yet: the first period runs
        std::optional<DateTime> next = AddPeriods(trialEnd, period, 1);
        if (!next) return std::nullopt;
        expiry = *next;
    }
    engine::SubscriptionInfo info;
    info.productId = productId;
    const bool expired = now >= expiry;
    info.expired = Answer(expired);
    info.cancelled = Answer(!autoRenewing);
    info.autoRenewing = Answer(autoRenewing);
    info.freeTrial = Answer(!expired && now < trialEnd);
    info.subscribed = Answer(!expired && now >= trialEnd);
    info.purchaseDate = purchase;
    info.expireDate = expiry;
    return info;
}

// ---------------------------------------------------------------- currencies

struct Currency {
    std::string_view code;
    double perUsd;
    int decimals;
    std::string_view prefix, suffix;
    char point;
};
constexpr Currency kCurrencies[] = {
    {"USD", 1, 2, "$", "", '.'},   {"EUR", 1, 2, "", " €", ','},
    {"GBP", 1, 2, "£", "", '.'},   {"INR", 80, 2, "₹ ", "", '.'},  // whole rupees, written with paise
    {"JPY", 120, 0, "¥", "", '.'},
};
const Currency* FindCurrency(std::string_view code) {
    for (const Currency& c : kCurrencies)
        if (c.code == code) return &c;
    return nullptr;
}

// ---------------------------------------------------------------- ledger

struct Purchase {
    std::string productId, orderId, token;
    std::int64_t purchaseTime = 0;  // ms since 1970, UTC
    bool autoRenewing = false;
    std::int64_t cancelledAt = 0;  // ms; 0 while not cancelled
    bool freeTrial = false;
    bool processed = false;  // the game answered Complete (and the store consumed it)
};

struct LedgerData {
    std::vector<Purchase> purchases;
    std::vector<std::string> trialsUsed;
    std::int64_t orders = 0;
};

JsonValue ToJson(const LedgerData& l) {
    JsonValue root = JsonValue::MakeObject();
    root.set("version", 1);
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
        list.push_back(std::move(e));
    }
    root.set("purchases", std::move(list));
    root.set("trialsUsed", engine::json::Of(l.trialsUsed));
    root.set("orders", l.orders);
    return root;
}

std::optional<LedgerData> FromJson(const JsonValue& root) {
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
    return root ? FromJson(*root) : std::nullopt;
}

std::uint64_t Fnv(std::string_view text, std::uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string Hex(std::uint64_t v) {
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(v));
    return buffer;
}

}  // namespace

// ================================================================ public helpers

const std::vector<ConsoleProduct>& DefaultConsole() {
    using T = ProductType;
    static const std::vector<ConsoleProduct> console = {
        {"com.stuntline.removeads", T::NonConsumable, 1.99, "Remove Ads", "", ""},
        {"com.stuntline.removeads.vip", T::NonConsumable, 0.99, "Remove Ads (VIP price)", "", ""},
        {"com.stuntline.unlockall", T::NonConsumable, 4.99, "Unlock All Vehicles", "", ""},
        {"com.stuntline.unlockall.vip", T::NonConsumable, 2.99, "Unlock All Vehicles (VIP price)", "", ""},
        {"com.stuntline.unlockall.sale", T::NonConsumable, 2.49, "Unlock All Vehicles (sale)", "", ""},
        {"com.stuntline.cash1", T::Consumable, 0.99, "10,000 Cash", "", ""},
        {"com.stuntline.cash1.vip", T::Consumable, 0.49, "10,000 Cash (VIP price)", "", ""},
        {"com.stuntline.cash2", T::Consumable, 1.99, "20,000 Cash", "", ""},
        {"com.stuntline.cash3", T::Consumable, 3.99, "50,000 Cash", "", ""},
        {"com.stuntline.cash4", T::Consumable, 5.99, "75,000 Cash", "", ""},
        {"com.stuntline.cash5", T::Consumable, 7.99, "100,000 Cash", "", ""},
        {"com.stuntline.unlockall.offer", T::NonConsumable, 4.99, "Unlock All Vehicles Offer", "", ""},
        {"com.stuntline.unlockall.offer.deal", T::NonConsumable, 1.99, "Unlock All Vehicles Offer (deal)", "", ""},
        {"com.stuntline.vip.gold.weekly", T::Subscription, 0.99, "Gold VIP weekly", "P1W", "P3D"},
        {"com.stuntline.vip.gold.monthly", T::Subscription, 2.99, "Gold VIP monthly", "P1M", "P7D"},
        {"com.stuntline.vip.gold.yearly", T::Subscription, 19.99, "Gold VIP yearly", "P1Y", "P30D"},
        {"com.stuntline.vip.diamond.weekly", T::Subscription, 1.99, "Diamond VIP weekly", "P1W", "P3D"},
        {"com.stuntline.vip.diamond.monthly", T::Subscription, 4.99, "Diamond VIP monthly", "P1M", "P7D"},
        {"com.stuntline.vip.diamond.yearly", T::Subscription, 29.99, "Diamond VIP yearly", "P1Y", "P30D"},
        {"com.stuntline.vip.platinum.weekly", T::Subscription, 2.99, "Platinum VIP weekly", "P1W", "P3D"},
        {"com.stuntline.vip.platinum.monthly", T::Subscription, 7.99, "Platinum VIP monthly", "P1M", "P7D"},
        {"com.stuntline.vip.platinum.yearly", T::Subscription, 39.99, "Platinum VIP yearly", "P1Y", "P30D"},
    };
    return console;
}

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
    if (!time || !time->isNumber() || time->asInt() < 0 || time->asInt() > 253'000'000'000'000) return std::nullopt;
    std::optional<Period> period;
    if (const JsonValue* p = sku->find("subscriptionPeriod")) period = ParsePeriod(p->asString());
    if (!period) return std::nullopt;
    std::optional<Period> trial;
    if (const JsonValue* t = sku->find("freeTrialPeriod"); t && !t->asString().empty()) trial = ParsePeriod(t->asString());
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
    if (const JsonValue* c = data->find("userCancellationTimeMillis");
        c && c->isNumber() && c->asInt() >= 0 && c->asInt() < 253'000'000'000'000)
        cancelledAt = FromUnixMs(c->asInt());
    std::string productId;
    engine::json::Get(*data, "productId", productId);
    return Compute(productId, FromUnixMs(time->asInt()), freeTrial, trial, *period, autoRenewing, cancelledAt, nowUtc);
}

// ================================================================ the store

struct SandboxStore::Impl : engine::StoreController, engine::StoreExtensions {
    enum class Kind { Initialized, InitFailed, Purchased, PurchaseFailed, Consume, ReceiptChanged };
    struct Answer {
        Kind kind = Kind::Initialized;
        double due = 0;
        std::int64_t frame = 0;  // the frame of the request; delivery comes in a later one
        std::uint64_t seq = 0;
        std::vector<engine::StoreProduct> products;  // Initialized: the product list
        std::vector<std::string> unprocessed;        // Initialized: tokens to report again
        engine::StoreProduct product;                // Purchased, PurchaseFailed, ReceiptChanged
        engine::InitializationFailureReason initReason = engine::InitializationFailureReason::PurchasingUnavailable;
        engine::PurchaseFailureReason reason = engine::PurchaseFailureReason::Unknown;
        int repeats = 0;
    };
    struct Moment {
        double now = 0;
        std::int64_t frame = 0;
    };
    static Moment Now() {
        if (!engine::World::Current()) return {};
        return {engine::Time::unscaledTime(), engine::Time::frameCount()};
    }

    // ---- main thread
    StoreBehaviour behaviour;
    std::weak_ptr<engine::StoreListener> listener;
    std::vector<std::shared_ptr<engine::StoreProduct>> mutableProducts;
    std::vector<std::shared_ptr<const engine::StoreProduct>> products;
    std::map<std::string, std::string> intro;
    bool starting = false, started = false, purchasing = false;
    std::string ledgerPath;

    // ---- answers (worker and main thread)
    std::mutex answerMutex;
    std::vector<Answer> answers;
    std::uint64_t nextSeq = 1;

    // ---- worker thread only
    LedgerData ledger;
    bool ledgerLoaded = false;
    std::string loadedFrom;

    ServiceThread worker;

    void Push(Answer a) {
        std::lock_guard lock(answerMutex);
        a.seq = nextSeq++;
        answers.push_back(std::move(a));
    }

    // ---- StoreController / StoreExtensions
    const std::vector<std::shared_ptr<const engine::StoreProduct>>& all() const override { return products; }
    std::shared_ptr<const engine::StoreProduct> WithID(std::string_view id) const override {
        for (const auto& p : products)
            if (p->id == id) return p;
        return nullptr;
    }
    void InitiatePurchase(const engine::StoreProduct& product) override;
    std::map<std::string, std::string> GetIntroductoryPriceDictionary() const override { return intro; }

    std::shared_ptr<engine::StoreProduct> Mutable(const std::string& id) {
        for (const auto& p : mutableProducts)
            if (p->id == id) return p;
        return nullptr;
    }

    // ---- worker side
    void LoadLedger(const std::string& path) {
        if (ledgerLoaded && loadedFrom == path) return;
        ledgerLoaded = true;
        loadedFrom = path;
        ledger = {};
        const std::optional<std::string> text = engine::File::ReadAllText(path);
        if (!text) return;
        if (std::optional<LedgerData> read = ParseLedger(*text)) {
            ledger = std::move(*read);
            return;
        }
        // Never written over: the player's purchases may be in it.
        const std::string aside = path + ".unreadable";
        engine::Debug::LogError("[service] store: the purchase ledger " + path + " cannot be read; it is kept as " + aside);
        engine::File::Move(path, aside);
    }
    void SaveLedger() {
        if (!engine::File::WriteAllText(loadedFrom, ToJson(ledger).Dump(2)))
            engine::Debug::LogError("[service] store: the purchase ledger could not be written");
    }
};

namespace {

const ConsoleProduct* FindConsole(const std::vector<ConsoleProduct>& console, const std::string& id) {
    for (const ConsoleProduct& c : console)
        if (c.id == id) return &c;
    return nullptr;
}

const std::vector<ConsoleProduct>& ConsoleOf(const StoreBehaviour& b) { return b.console.empty() ? DefaultConsole() : b.console; }

// What the store knows about one product for this player, given the ledger.
struct ReceiptContext {
    std::string identifier, currency, publicKey;
};

std::string SkuDetails(const ConsoleProduct& c, const std::string& currency) {
    double amount = 0;
    const std::string price = FormatPrice(c.priceUsd, currency, &amount);
    JsonValue sku = JsonValue::MakeObject();
    sku.set("productId", c.id);
    sku.set("type", c.type == ProductType::Subscription ? "subs" : "inapp");
    sku.set("price", price);
    sku.set("price_amount_micros", static_cast<std::int64_t>(std::llround(amount * 1'000'000)));
    sku.set("price_currency_code", FindCurrency(currency) ? currency : "USD");
    sku.set("title", c.title);
    sku.set("description", c.title);
    if (c.type == ProductType::Subscription) {
        sku.set("subscriptionPeriod", c.period);
        sku.set("freeTrialPeriod", c.trial);
    }
    return sku.Dump();
}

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
    if (c.type == ProductType::Subscription && p.cancelledAt > 0) data.set("userCancellationTimeMillis", p.cancelledAt);
    const std::string json = data.Dump();
    JsonValue payload = JsonValue::MakeObject();
    payload.set("json", json);
    payload.set("signature", Hex(Fnv(json, Fnv(ctx.publicKey))));
    payload.set("skuDetails", SkuDetails(c, ctx.currency));
    JsonValue receipt = JsonValue::MakeObject();
    receipt.set("Store", std::string(engine::kGooglePlay));
    receipt.set("TransactionID", p.token);
    receipt.set("Payload", payload.Dump());
    return receipt.Dump();
}

std::optional<engine::SubscriptionInfo> InfoOf(const Purchase& p, const ConsoleProduct& c, DateTime now) {
    const std::optional<Period> period = ParsePeriod(c.period);
    if (!period) return std::nullopt;
    std::optional<DateTime> cancelled;
    if (p.cancelledAt > 0) cancelled = FromUnixMs(p.cancelledAt);
    return Compute(p.productId, FromUnixMs(p.purchaseTime), p.freeTrial, ParsePeriod(c.trial), *period, p.autoRenewing, cancelled,
                   now);
}

// A purchase the store still counts as the player's: non-consumables always, consumables until
// consumed, subscriptions until they expire.
bool Owned(const Purchase& p, const ConsoleProduct& c, DateTime now) {
    if (c.type == ProductType::Subscription) {
        const std::optional<engine::SubscriptionInfo> info = InfoOf(p, c, now);
        return info && info->expired == SubscriptionResult::False;
    }
    return true;  // consumed consumables leave the ledger
}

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

std::optional<engine::InitializationFailureReason> InitFailureNamed(const std::string& name) {
    using R = engine::InitializationFailureReason;
    for (R r : {R::PurchasingUnavailable, R::NoProductsAvailable, R::AppNotKnown})
        if (engine::ToString(r) == name) return r;
    return std::nullopt;
}

// Delivers the installed store's answers in every run's frame loop.
class StoreAnswerSystem final : public engine::FrameSystem {
public:
    void AfterUpdate(float) override {
        if (auto store = InstalledStore()) store->DeliverDue();
    }
};

std::shared_ptr<SandboxStore>& InstalledSlot() {
    static std::shared_ptr<SandboxStore> slot;
    return slot;
}

}  // namespace

SandboxStore::SandboxStore(StoreBehaviour behaviour) : impl_(std::make_shared<Impl>()) {
    impl_->behaviour = std::move(behaviour);
}

SandboxStore::~SandboxStore() { impl_->worker.Flush(); }

std::string SandboxStore::LedgerPath(const std::string& dataDir) { return dataDir + "/sandbox_store.json"; }

StoreBehaviour SandboxStore::behaviour() const { return impl_->behaviour; }
void SandboxStore::SetBehaviour(StoreBehaviour behaviour) { impl_->behaviour = std::move(behaviour); }
void SandboxStore::ScriptPurchase(std::string outcome) { impl_->behaviour.purchaseScript.push_back(std::move(outcome)); }
void SandboxStore::Flush() { impl_->worker.Flush(); }

std::size_t SandboxStore::PendingAnswers() {
    Flush();
    std::lock_guard lock(impl_->answerMutex);
    return impl_->answers.size();
}

engine::JsonValue SandboxStore::Ledger() {
    Flush();
    const std::string path =
        impl_->ledgerPath.empty() ? LedgerPath(engine::Application::persistentDataPath()) : impl_->ledgerPath;
    const std::optional<std::string> text = engine::File::ReadAllText(path);
    std::optional<JsonValue> root = text ? JsonValue::Parse(*text) : std::nullopt;
    return root ? *root : JsonValue::MakeObject();
}

void SandboxStore::Initialize(std::weak_ptr<engine::StoreListener> listener, const engine::StoreConfiguration& configuration) {
    Impl& s = *impl_;
    if (s.starting || s.started) {
        engine::Debug::LogWarning("[service] store: already started; a second start is ignored");
        return;
    }
    s.starting = true;
    s.listener = std::move(listener);
    s.ledgerPath = LedgerPath(engine::Application::persistentDataPath());
    const Impl::Moment at = Impl::Now();
    const DateTime now = engine::DeviceClock::UtcNow();
    const StoreBehaviour b = s.behaviour;
    const ReceiptContext ctx{engine::Application::identifier(), b.currency, configuration.publicKey};
    engine::Debug::Log("[service] store: connecting (" + std::to_string(configuration.products.size()) + " products)");
    std::weak_ptr<Impl> weak = impl_;
    s.worker.Post([weak, at, now, b, ctx, configuration, path = s.ledgerPath] {
        auto self = weak.lock();
        if (!self) return;
        Impl::Answer a;
        a.frame = at.frame;
        a.due = at.now + b.initDelay;
        if (std::optional<engine::InitializationFailureReason> failure = InitFailureNamed(b.initFailure)) {
            a.kind = Impl::Kind::InitFailed;
            a.initReason = *failure;
            self->Push(std::move(a));
            return;
        }
        self->LoadLedger(path);
        LedgerData& ledger = self->ledger;
        const auto& console = ConsoleOf(b);
        bool changed = false;
        for (const std::string& id : b.cancelSubscriptions)
            for (Purchase& p : ledger.purchases)
                if (p.productId == id && p.autoRenewing) {
                    p.autoRenewing = false;
                    p.cancelledAt = ToUnixMs(now);
                    changed = true;
                }
        if (changed) self->SaveLedger();
        for (const engine::StoreConfiguration::Entry& e : configuration.products) {
            const auto google = e.storeIds.find(std::string(engine::kGooglePlay));
            const std::string storeId = google != e.storeIds.end() ? google->second : e.id;
            const ConsoleProduct* c = FindConsole(console, storeId);
            if (!c) continue;  // not on the console: the store does not return it
            const Purchase* owned = nullptr;
            for (const Purchase& p : ledger.purchases)
                if (p.productId == storeId && Owned(p, *c, now)) owned = &p;
            a.products.push_back(Describe(*c, e.id, storeId, ctx, owned));
            if (owned && !owned->processed) a.unprocessed.push_back(owned->token);
        }
        a.kind = a.products.empty() ? Impl::Kind::InitFailed : Impl::Kind::Initialized;
        a.initReason = engine::InitializationFailureReason::NoProductsAvailable;
        self->Push(std::move(a));
    });
}

void SandboxStore::Impl::InitiatePurchase(const engine::StoreProduct& product) {
    const Moment at = Now();
    Answer reply;
    reply.frame = at.frame;
    reply.due = at.now + behaviour.purchaseDelay;
    reply.product = product;
    reply.kind = Kind::PurchaseFailed;
    const std::shared_ptr<engine::StoreProduct> ours = Mutable(product.id);
    if (!started || !ours) {
        reply.reason =
            started ? engine::PurchaseFailureReason::ProductUnavailable : engine::PurchaseFailureReason::PurchasingUnavailable;
        Push(std::move(reply));
        return;
    }
    if (purchasing) {
        reply.reason = engine::PurchaseFailureReason::ExistingPurchasePending;
        Push(std::move(reply));
        return;
    }
    purchasing = true;
    std::string outcome = behaviour.purchaseOutcome;
    if (!behaviour.purchaseScript.empty()) {
        outcome = behaviour.purchaseScript.front();
        behaviour.purchaseScript.pop_front();
    }
    engine::Debug::Log("[device] store payment sheet: " + ours->localizedTitle + " " + ours->localizedPriceString);
    const DateTime now = engine::DeviceClock::UtcNow();
    const StoreBehaviour b = behaviour;
    const ReceiptContext ctx{engine::Application::identifier(), b.currency, ""};
    const std::string storeId = ours->storeSpecificId;
    reply.product = *ours;
    worker.Post([this, a = std::move(reply), outcome, now, b, ctx, storeId]() mutable {
        using R = engine::PurchaseFailureReason;
        const ConsoleProduct* c = FindConsole(ConsoleOf(b), storeId);
        if (!c) {
            a.reason = R::ProductUnavailable;
            return Push(std::move(a));
        }
        for (const Purchase& p : ledger.purchases)
            if (p.productId == storeId && Owned(p, *c, now)) {
                a.reason = R::DuplicateTransaction;
                return Push(std::move(a));
            }
        if (outcome != "success") {
            a.reason = outcome == "cancelled"  ? R::UserCancelled
                       : outcome == "declined" ? R::PaymentDeclined
                                               : R::ProductUnavailable;
            return Push(std::move(a));
        }
        Purchase p;
        p.productId = storeId;
        const std::int64_t order = ++ledger.orders;
        char orderId[48];
        std::snprintf(orderId, sizeof orderId, "GPA.%04d-%04d-%04d-%05d", static_cast<int>(Fnv(ctx.identifier) % 10000),
                      static_cast<int>(order / 10000 % 10000), static_cast<int>(order % 10000), static_cast<int>(order % 100000));
        p.orderId = orderId;
        p.token = "sandbox." + Hex(Fnv(p.orderId + "|" + storeId + "|" + std::to_string(ToUnixMs(now))));
        p.purchaseTime = ToUnixMs(now);
        if (c->type == ProductType::Subscription) {
            p.autoRenewing = true;
            p.freeTrial = !c->trial.empty() &&
                          std::find(ledger.trialsUsed.begin(), ledger.trialsUsed.end(), storeId) == ledger.trialsUsed.end();
            if (p.freeTrial) ledger.trialsUsed.push_back(storeId);
        }
        ledger.purchases.push_back(p);
        // Recorded before the game hears of it: a crash from here on leaves a purchase that the
        // next start reports again.
        SaveLedger();
        a.kind = Kind::Purchased;
        a.product.hasReceipt = true;
        a.product.receipt = ReceiptFor(p, *c, ctx);
        a.product.transactionID = p.token;
        a.repeats = b.repeatCallbacks ? 1 : 0;
        Push(std::move(a));
    });
}

bool SandboxStore::CancelSubscription(const std::string& productId) {
    Impl& s = *impl_;
    const std::shared_ptr<engine::StoreProduct> product = s.Mutable(productId);
    const std::string storeId = product ? product->storeSpecificId : productId;
    const DateTime now = engine::DeviceClock::UtcNow();
    const StoreBehaviour b = s.behaviour;
    const ReceiptContext ctx{engine::Application::identifier(), b.currency, ""};
    const Impl::Moment at = Impl::Now();
    const std::string path = s.ledgerPath.empty() ? LedgerPath(engine::Application::persistentDataPath()) : s.ledgerPath;
    bool cancelled = false;
    std::weak_ptr<Impl> weak = impl_;
    // Waited for below, so the references stay good.
    s.worker.Post([&, weak, storeId, productId, path] {
        auto self = weak.lock();
        if (!self) return;
        self->LoadLedger(path);
        const ConsoleProduct* c = FindConsole(ConsoleOf(b), storeId);
        if (!c || c->type != ProductType::Subscription) return;
        for (Purchase& p : self->ledger.purchases)
            if (p.productId == storeId && p.autoRenewing && Owned(p, *c, now)) {
                p.autoRenewing = false;
                p.cancelledAt = ToUnixMs(now);
                self->SaveLedger();
                cancelled = true;
                Impl::Answer a;
                a.kind = Impl::Kind::ReceiptChanged;
                a.frame = at.frame;
                a.due = at.now;
                a.product.id = productId;
                a.product.receipt = ReceiptFor(p, *c, ctx);
                self->Push(std::move(a));
            }
    });
    s.worker.Flush();
    if (cancelled) engine::Debug::Log("[device] store: subscription " + productId + " cancelled by the player");
    return cancelled;
}

std::optional<engine::SubscriptionInfo> SandboxStore::GetSubscriptionInfo(const engine::StoreProduct& product,
                                                                          const std::string& introJson) {
    if (!product.hasReceipt) return std::nullopt;
    return ReadSubscriptionInfo(product.receipt, introJson, engine::DeviceClock::UtcNow());
}

void SandboxStore::DeliverDue() {
    Impl& s = *impl_;
    s.worker.Flush();
    const Impl::Moment now = Impl::Now();
    std::vector<Impl::Answer> due;
    {
        std::lock_guard lock(s.answerMutex);
        auto ready = [&](const Impl::Answer& a) { return a.frame < now.frame && a.due <= now.now; };
        for (auto& a : s.answers)
            if (ready(a)) due.push_back(std::move(a));
        s.answers.erase(std::remove_if(s.answers.begin(), s.answers.end(), ready), s.answers.end());
    }
    if (due.empty()) return;
    std::stable_sort(due.begin(), due.end(), [](const Impl::Answer& x, const Impl::Answer& y) {
        return x.due < y.due || (x.due == y.due && x.seq < y.seq);
    });
    // Reports one purchase to the game; Complete lets the store consume it a little later.
    auto report = [&](const std::shared_ptr<engine::StoreProduct>& product) {
        std::shared_ptr<engine::StoreListener> l = s.listener.lock();
        if (!l) return;  // stays unprocessed for the next start
        if (l->ProcessPurchase(*product) != engine::PurchaseProcessingResult::Complete) return;
        Impl::Answer c;
        c.kind = Impl::Kind::Consume;
        c.frame = now.frame;
        c.due = now.now + s.behaviour.consumeDelay;
        c.product = *product;
        s.Push(std::move(c));
    };
    for (Impl::Answer& a : due) {
        switch (a.kind) {
            case Impl::Kind::InitFailed: {
                s.starting = false;
                engine::Debug::Log("[service] store: start failed (" + std::string(engine::ToString(a.initReason)) + ")");
                if (auto l = s.listener.lock()) l->OnInitializeFailed(a.initReason);
                break;
            }
            case Impl::Kind::Initialized: {
                s.starting = false;
                s.started = true;
                s.mutableProducts.clear();
                s.products.clear();
                s.intro.clear();
                const auto& console = ConsoleOf(s.behaviour);
                for (engine::StoreProduct& p : a.products) {
                    if (const ConsoleProduct* c = FindConsole(console, p.storeSpecificId); c && !c->trial.empty())
                        s.intro[p.storeSpecificId] = "{\"freeTrialPeriod\":\"" + c->trial + "\"}";
                    auto made = std::make_shared<engine::StoreProduct>(std::move(p));
                    s.mutableProducts.push_back(made);
                    s.products.push_back(made);
                }
                engine::Debug::Log("[service] store: started with " + std::to_string(s.products.size()) + " products");
                if (auto l = s.listener.lock()) l->OnInitialized(s, s);
                // Purchases whose processing was never answered are reported again now.
                for (const std::string& token : a.unprocessed)
                    for (const auto& p : s.mutableProducts)
                        if (p->transactionID == token) report(p);
                break;
            }
            case Impl::Kind::Purchased: {
                s.purchasing = false;
                const std::shared_ptr<engine::StoreProduct> product = s.Mutable(a.product.id);
                if (!product) break;
                product->hasReceipt = true;
                product->receipt = a.product.receipt;
                product->transactionID = a.product.transactionID;
                engine::Debug::Log("[device] store: purchase of " + product->localizedTitle + " went through");
                report(product);
                if (a.repeats > 0) {
                    Impl::Answer again = a;
                    again.repeats -= 1;
                    again.frame = now.frame;
                    again.due = now.now;
                    again.kind = Impl::Kind::Purchased;
                    s.Push(std::move(again));
                    s.purchasing = true;
                }
                break;
            }
            case Impl::Kind::PurchaseFailed: {
                if (a.reason != engine::PurchaseFailureReason::ExistingPurchasePending) s.purchasing = false;
                engine::Debug::Log("[device] store: purchase of " + a.product.id + " failed (" +
                                   std::string(engine::ToString(a.reason)) + ")");
                const std::shared_ptr<engine::StoreProduct> product = s.Mutable(a.product.id);
                if (auto l = s.listener.lock()) l->OnPurchaseFailed(product ? *product : a.product, a.reason);
                break;
            }
            case Impl::Kind::Consume: {
                const std::string token = a.product.transactionID, storeId = a.product.storeSpecificId;
                const bool consumable = a.product.type == ProductType::Consumable;
                if (consumable)
                    if (auto product = s.Mutable(a.product.id); product && product->transactionID == token) {
                        product->hasReceipt = false;
                        product->receipt.clear();
                        product->transactionID.clear();
                    }
                std::weak_ptr<Impl> weak = impl_;
                s.worker.Post([weak, token, consumable] {
                    auto self = weak.lock();
                    if (!self) return;
                    auto& list = self->ledger.purchases;
                    const auto before = list.size();
                    bool changed = false;
                    if (consumable) {
                        list.erase(std::remove_if(list.begin(), list.end(), [&](const Purchase& p) { return p.token == token; }),
                                   list.end());
                        changed = list.size() != before;
                    } else {
                        for (Purchase& p : list)
                            if (p.token == token && !p.processed) p.processed = changed = true;
                    }
                    if (changed) self->SaveLedger();
                });
                break;
            }
            case Impl::Kind::ReceiptChanged: {
                if (auto product = s.Mutable(a.product.id)) product->receipt = a.product.receipt;
                break;
            }
        }
    }
}

void InstallStore(std::shared_ptr<SandboxStore> store) {
    static const bool registered = [] {
        engine::ApplicationRun::RegisterSystem([](engine::World& w) { w.AddSystem<StoreAnswerSystem>(); });
        return true;
    }();
    (void)registered;
    if (engine::World* w = engine::World::Current(); w && !w->GetSystem<StoreAnswerSystem>()) w->AddSystem<StoreAnswerSystem>();
    InstalledSlot() = store;
    engine::StoreService::Install(std::move(store));
}

std::shared_ptr<SandboxStore> InstalledStore() { return InstalledSlot(); }

std::optional<std::vector<LedgerEntry>> ReadLedgerFile(const std::string& path, DateTime nowUtc,
                                                       const std::vector<ConsoleProduct>& console, std::string* error) {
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
    const std::optional<LedgerData> ledger = FromJson(*root);
    if (!ledger)
        return fail(
            "not a purchase ledger: it needs a \"purchases\" list whose entries have a product id, a purchase "
            "token and times within the calendar");
    std::vector<LedgerEntry> entries;
    for (const Purchase& p : ledger->purchases) {
        LedgerEntry e;
        e.productId = p.productId;
        e.orderId = p.orderId;
        e.purchaseToken = p.token;
        e.purchaseTime = FromUnixMs(p.purchaseTime);
        e.acknowledged = p.processed;
        if (const ConsoleProduct* c = FindConsole(console, p.productId)) {
            e.product = *c;
            e.owned = Owned(p, *c, nowUtc);
            if (c->type == ProductType::Subscription) e.subscription = InfoOf(p, *c, nowUtc);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::optional<JsonValue> ReadLedger(std::string_view text) {
    const std::optional<LedgerData> ledger = ParseLedger(text);
    if (!ledger) return std::nullopt;
    return ToJson(*ledger);
}

std::vector<std::string> OwnedProducts(const JsonValue& ledger, const std::vector<ConsoleProduct>& console, DateTime nowUtc) {
    std::vector<std::string> owned;
    const std::optional<LedgerData> read = FromJson(ledger);
    if (!read) return owned;
    for (const Purchase& p : read->purchases)
        if (const ConsoleProduct* c = FindConsole(console, p.productId); c && Owned(p, *c, nowUtc)) owned.push_back(p.productId);
    return owned;
}

}  // namespace sandbox
