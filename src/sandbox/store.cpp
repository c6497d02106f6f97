/*
 * Simulates an in-app store with a product console, a purchase ledger on disk and delayed answers.
 * Requests come in on the main thread and are worked out on a worker thread that owns the ledger
 * in memory; the results are queued as answers with a due time. DeliverDue runs after each frame's
 * update and turns the answers that are due into listener calls and product changes. Initialize
 * has to succeed before a purchase can. A purchase the game answers with Complete is then consumed
 * or marked processed; any other stays in the ledger to be reported at the next start.
 */
#include "sandbox/store.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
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
#include "sandbox/store_ledger.h"
#include "sandbox/store_receipts.h"
#include "sandbox/subscription_calendar.h"

namespace sandbox {
namespace {

using engine::DateTime;
using engine::JsonValue;
using engine::ProductType;

}  // namespace

// ================================================================ the console

const std::vector<ConsoleProduct>& DefaultConsole() {
    using T = ProductType;
    // Built once and kept for the program's life, so pointers into it stay good. The last two
    // fields are the billing period and the free trial as ISO 8601 durations: "P1W" with "P3D" is
    // a weekly plan with three free days. Both are empty for one-time products.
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

// ================================================================ the store

struct SandboxStore::Impl : engine::StoreController, engine::StoreExtensions {
    enum class Kind { Initialized, InitFailed, Purchased, PurchaseFailed, Consume, ReceiptChanged };
    // A result waiting for delivery. It is handed over once its due time has come and a later
    // frame than the request's is running.
    struct Answer {
        Kind kind = Kind::Initialized;
        // In unscaled seconds, the clock of Moment::now, so slowing or pausing the game's time
        // scale does not hold answers back.
        double due = 0;
        std::int64_t frame = 0;  // the frame of the request; delivery comes in a later one
        // Order of queueing, which settles the order of answers due at the same time.
        std::uint64_t seq = 0;
        std::vector<engine::StoreProduct> products;  // Initialized: the product list
        std::vector<std::string> unprocessed;        // Initialized: tokens to report again
        engine::StoreProduct product;                // Purchased, PurchaseFailed, ReceiptChanged
        engine::InitializationFailureReason initReason = engine::InitializationFailureReason::PurchasingUnavailable;
        engine::PurchaseFailureReason reason = engine::PurchaseFailureReason::Unknown;
        // How many more times a Purchased answer is delivered after this one.
        int repeats = 0;
    };
    struct Moment {
        double now = 0;
        std::int64_t frame = 0;
    };
    static Moment Now() {
        // Without a world the moment is zero. An answer requested then carries frame 0 and can be
        // delivered from frame 1 on.
        if (!engine::World::Current()) return {};
        return {engine::Time::unscaledTime(), engine::Time::frameCount()};
    }

    // ---- main thread
    StoreBehaviour behaviour;
    // Weak, so the store does not keep the game's listener alive; each callback locks it first and
    // is skipped when it is gone.
    std::weak_ptr<engine::StoreListener> listener;
    // Holds the same objects as products below, without the const: a receipt written through this
    // list shows in what the game got from all() or WithID.
    std::vector<std::shared_ptr<engine::StoreProduct>> mutableProducts;
    std::vector<std::shared_ptr<const engine::StoreProduct>> products;
    // Keyed by the store's product id, not the game's.
    std::map<std::string, std::string> intro;
    // starting lasts from Initialize to its answer, started begins with a successful one, and
    // purchasing is true while a payment is open, which refuses a second purchase.
    bool starting = false, started = false, purchasing = false;
    std::string ledgerPath;
    std::string publicKey;  // the app's key from the store configuration; receipts are signed with it

    // ---- answers (worker and main thread)
    std::mutex answerMutex;
    // This list and nextSeq are guarded by answerMutex, since both threads push answers.
    std::vector<Answer> answers;
    std::uint64_t nextSeq = 1;

    // ---- worker thread only
    LedgerData ledger;
    bool ledgerLoaded = false;
    // Also the file SaveLedger writes to, so LoadLedger has to run before any save.
    std::string loadedFrom;
    std::string accountKey;

    // Last member, so destroyed first: its destructor runs what is still queued while the ledger
    // and the answers exist. The purchase task relies on this, as it holds a bare this.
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

    // Looks up by the game's product id. Null for an unknown id, and for any id until the start
    // has succeeded.
    std::shared_ptr<engine::StoreProduct> Mutable(const std::string& id) {
        for (const auto& p : mutableProducts)
            if (p->id == id) return p;
        return nullptr;
    }

    // ---- worker side
    void LoadLedger(const std::string& path, const std::string& key) {
        // The file is read again only when the path or the account key changes; in between, the
        // copy in memory is what counts, and changes made to the file by others go unseen.
        if (ledgerLoaded && loadedFrom == path && accountKey == key) return;
        // Set before reading, so a missing or refused file counts as loaded and empty rather than
        // being tried again at every call.
        ledgerLoaded = true;
        loadedFrom = path;
        accountKey = key;
        ledger = {};
        const std::optional<std::string> text = engine::File::ReadAllText(path);
        if (!text) return;
        // Neither kind of bad ledger is written over: the player's purchases may be in it.
        std::optional<LedgerData> read = ParseLedger(*text);
        if (!read) {
            const std::string aside = path + ".unreadable";
            engine::Debug::LogError("[service] store: the purchase ledger " + path + " cannot be read; it is kept as " + aside);
            engine::File::Move(path, aside);
            return;
        }
        // One failed entry refuses the whole ledger: with 1 of 5 failing, the other 4 are not
        // granted either. The ledger in memory stays empty, and the next save starts a new file at
        // the old path.
        if (const std::size_t failed = FailedChecks(*read, key); failed > 0) {
            const std::string aside = path + ".refused";
            engine::Debug::LogError("[service] store: the purchase ledger " + path + " was changed outside the store (" +
                                    std::to_string(failed) + " of " + std::to_string(read->purchases.size()) +
                                    " entries fail their check); nothing in it is granted; it is kept as " + aside);
            engine::File::Move(path, aside);
            return;
        }
        ledger = std::move(*read);
    }
    void SaveLedger() {
        // Signed anew at each save, because entries may have been added or changed since the last
        // one and LoadLedger checks them with the account key.
        Sign(ledger, accountKey);
        // With an error code, a folder that cannot be made does not throw; it shows up as the
        // failed write logged below.
        std::error_code ec;
        if (const std::filesystem::path parent = std::filesystem::path(loadedFrom).parent_path(); !parent.empty())
            std::filesystem::create_directories(parent, ec);
        if (!engine::File::WriteAllText(loadedFrom, LedgerToJson(ledger).Dump(2)))
            engine::Debug::LogError("[service] store: the purchase ledger " + loadedFrom + " could not be written");
    }
};

namespace {

// May refer into b itself, so b has to outlive the result and any ConsoleProduct pointer found in
// it. The worker tasks therefore pass the behaviour they captured, not a temporary.
const std::vector<ConsoleProduct>& ConsoleOf(const StoreBehaviour& b) { return b.console.empty() ? DefaultConsole() : b.console; }

// Turns the profile's word into a reason. A word that matches none of the three gives nothing, and
// the start goes ahead.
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
        // The local shared_ptr keeps the store alive through the delivery, even if a game callback
        // uninstalls it.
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

// Waits while impl_ still exists. Tasks that hold a weak pointer do nothing once it is gone, so a
// consume still queued would otherwise not reach the ledger.
SandboxStore::~SandboxStore() { impl_->worker.Flush(); }

std::string SandboxStore::LedgerFile() const {
    // The path fixed by Initialize comes first, then the profile's, then the default in the data
    // folder.
    if (!impl_->ledgerPath.empty()) return impl_->ledgerPath;
    if (!impl_->behaviour.ledgerFile.empty()) return impl_->behaviour.ledgerFile;
    return StoreLedgerFile(engine::Application::persistentDataPath());
}

StoreBehaviour SandboxStore::behaviour() const { return impl_->behaviour; }
// Replaces the purchase script too, including entries not used yet. Requests already posted keep
// the copy they were made with.
void SandboxStore::SetBehaviour(StoreBehaviour behaviour) { impl_->behaviour = std::move(behaviour); }
void SandboxStore::ScriptPurchase(std::string outcome) { impl_->behaviour.purchaseScript.push_back(std::move(outcome)); }
void SandboxStore::Flush() { impl_->worker.Flush(); }

std::size_t SandboxStore::PendingAnswers() {
    // Lets the worker finish first, so requests just made are counted as well. Answers not yet due
    // are included.
    Flush();
    std::lock_guard lock(impl_->answerMutex);
    return impl_->answers.size();
}

engine::JsonValue SandboxStore::Ledger() {
    // The ledger is read from disk here, so saves still queued have to land first. A missing or
    // unparsable file gives an empty object.
    Flush();
    const std::string path = LedgerFile();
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
    // Cleared so that LedgerFile works the path out afresh; the result is then kept, and a later
    // SetBehaviour does not move the ledger of a running store.
    s.ledgerPath.clear();
    s.ledgerPath = LedgerFile();
    s.publicKey = configuration.publicKey;
    // The frame, the clocks and the application facts are read here, before posting, and the task
    // works on copies.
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
        // The worker does not sleep; the delay is just a due time. Asked at 10.0 s with a delay of
        // 0.5, the answer is ready at once but delivered from 10.5 s on.
        a.due = at.now + b.initDelay;
        // A forced failure leaves before the ledger is loaded, so the file is not touched.
        if (std::optional<engine::InitializationFailureReason> failure = InitFailureNamed(b.initFailure)) {
            a.kind = Impl::Kind::InitFailed;
            a.initReason = *failure;
            self->Push(std::move(a));
            return;
        }
        self->LoadLedger(path, b.accountKey);
        LedgerData& ledger = self->ledger;
        const auto& console = ConsoleOf(b);
        bool changed = false;
        // Only entries still renewing are changed, so a later start with the same list keeps the
        // first cancellation time and saves nothing.
        for (const std::string& id : b.cancelSubscriptions)
            for (Purchase& p : ledger.purchases)
                if (p.productId == id && p.autoRenewing) {
                    p.autoRenewing = false;
                    p.cancelledAt = ToUnixMs(now);
                    changed = true;
                }
        if (changed) self->SaveLedger();
        for (const engine::StoreConfiguration::Entry& e : configuration.products) {
            // An entry may have its own id on Google Play; without one, the game's id serves as
            // the store id.
            const auto google = e.storeIds.find(std::string(engine::kGooglePlay));
            const std::string storeId = google != e.storeIds.end() ? google->second : e.id;
            const ConsoleProduct* c = FindConsole(console, storeId);
            if (!c) continue;  // not on the console: the store does not return it
            const Purchase* owned = nullptr;
            // The last match wins. Purchases are appended, so that is the newest one owned.
            for (const Purchase& p : ledger.purchases)
                if (p.productId == storeId && Owned(p, *c, now)) owned = &p;
            a.products.push_back(Describe(*c, e.id, storeId, ctx, owned));
            // Owned, but the game has not yet answered Complete: it is reported again after the
            // start.
            if (owned && !owned->processed) a.unprocessed.push_back(owned->token);
        }
        // If none of the requested products is on the console, the start fails; the reason set
        // below is read only in that case.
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
    // Failure is the default, so each early way out just sets a reason. Success changes the kind
    // at the very end.
    reply.kind = Kind::PurchaseFailed;
    const std::shared_ptr<engine::StoreProduct> ours = Mutable(product.id);
    // started also means the ledger has been loaded, which the task below takes for granted.
    if (!started || !ours) {
        reply.reason =
            started ? engine::PurchaseFailureReason::ProductUnavailable : engine::PurchaseFailureReason::PurchasingUnavailable;
        Push(std::move(reply));
        return;
    }
    if (purchasing) {
        // This request is answered as failed while the first payment stays open; purchasing is
        // left as it is.
        reply.reason = engine::PurchaseFailureReason::ExistingPurchasePending;
        Push(std::move(reply));
        return;
    }
    // Stays true until DeliverDue hands over the outcome, not merely until the worker is done.
    purchasing = true;
    std::string outcome = behaviour.purchaseOutcome;
    if (!behaviour.purchaseScript.empty()) {
        // Each purchase that gets this far uses up one script entry, even if the worker then
        // refuses it as unknown or already owned. With the script empty, purchaseOutcome applies.
        outcome = behaviour.purchaseScript.front();
        behaviour.purchaseScript.pop_front();
    }
    engine::Debug::Log("[device] store payment sheet: " + ours->localizedTitle + " " + ours->localizedPriceString);
    const DateTime now = engine::DeviceClock::UtcNow();
    const StoreBehaviour b = behaviour;
    const ReceiptContext ctx{engine::Application::identifier(), b.currency, publicKey};
    const std::string storeId = ours->storeSpecificId;
    reply.product = *ours;
    worker.Post([this, a = std::move(reply), outcome, now, b, ctx, storeId]() mutable {
        using R = engine::PurchaseFailureReason;
        const ConsoleProduct* c = FindConsole(ConsoleOf(b), storeId);
        if (!c) {
            a.reason = R::ProductUnavailable;
            return Push(std::move(a));
        }
        // A consumable is never owned: a second one may be bought before the first is consumed.
        for (const Purchase& p : ledger.purchases)
            if (c->type != ProductType::Consumable && p.productId == storeId && Owned(p, *c, now)) {
                a.reason = R::DuplicateTransaction;
                return Push(std::move(a));
            }
        if (outcome != "success") {
            // Any word other than "success", "cancelled" and "declined" ends as
            // ProductUnavailable.
            a.reason = outcome == "cancelled"  ? R::UserCancelled
                       : outcome == "declined" ? R::PaymentDeclined
                                               : R::ProductUnavailable;
            return Push(std::move(a));
        }
        Purchase p;
        p.productId = storeId;
        // Counted only after every refusal above, so failed purchases use up no order number.
        const std::int64_t order = ++ledger.orders;
        char orderId[48];
        // Order 12345 for an application whose hash ends in 0042 gives "GPA.0042-0001-2345-12345":
        // the order's higher digits, its last four, then its last five.
        std::snprintf(orderId, sizeof orderId, "GPA.%04d-%04d-%04d-%05d", static_cast<int>(Fnv(ctx.identifier) % 10000),
                      static_cast<int>(order / 10000 % 10000), static_cast<int>(order % 10000), static_cast<int>(order % 100000));
        p.orderId = orderId;
        // The token identifies the purchase from here on: it becomes the product's transactionID,
        // and the consume step finds the ledger entry by it.
        p.token = "sandbox." + Hex(Fnv(p.orderId + "|" + storeId + "|" + std::to_string(ToUnixMs(now))));
        p.purchaseTime = ToUnixMs(now);
        if (c->type == ProductType::Subscription) {
            p.autoRenewing = true;
            // The trial is granted once per store id. trialsUsed is kept apart from the purchases,
            // so buying gold weekly a second time gives no second trial.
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
        // One repeat means the game hears of the same purchase twice, with the same token.
        a.repeats = b.repeatCallbacks ? 1 : 0;
        Push(std::move(a));
    });
}

bool SandboxStore::CancelSubscription(const std::string& productId) {
    Impl& s = *impl_;
    const std::shared_ptr<engine::StoreProduct> product = s.Mutable(productId);
    // Takes the game's id or, when that is not in the product list, treats the argument as a store
    // id. This also covers a call before the store has started.
    const std::string storeId = product ? product->storeSpecificId : productId;
    const DateTime now = engine::DeviceClock::UtcNow();
    const StoreBehaviour b = s.behaviour;
    const ReceiptContext ctx{engine::Application::identifier(), b.currency, s.publicKey};
    const Impl::Moment at = Impl::Now();
    const std::string path = LedgerFile();
    bool cancelled = false;
    std::weak_ptr<Impl> weak = impl_;
    // Waited for below, so the references stay good.
    s.worker.Post([&, weak, storeId, productId, path] {
        auto self = weak.lock();
        if (!self) return;
        // May be the first load, if Initialize has not run yet.
        self->LoadLedger(path, b.accountKey);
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
                // Due at once, but the frame rule still puts the new receipt off to a later frame.
                a.due = at.now;
                a.product.id = productId;
                a.product.receipt = ReceiptFor(p, *c, ctx);
                self->Push(std::move(a));
            }
    });
    // Waits for the task, which writes cancelled and uses this function's locals by reference.
    s.worker.Flush();
    if (cancelled) engine::Debug::Log("[device] store: subscription " + productId + " cancelled by the player");
    return cancelled;
}

std::optional<engine::SubscriptionInfo> SandboxStore::GetSubscriptionInfo(const engine::StoreProduct& product,
                                                                          const std::string& introJson) {
    if (!product.hasReceipt) return std::nullopt;
    // Worked out from the receipt and the present device time, not from the ledger.
    return ReadSubscriptionInfo(product.receipt, introJson, engine::DeviceClock::UtcNow());
}

void SandboxStore::DeliverDue() {
    Impl& s = *impl_;
    // With the worker caught up, the frame an answer arrives in depends on its due time and not on
    // how fast the thread ran.
    s.worker.Flush();
    const Impl::Moment now = Impl::Now();
    std::vector<Impl::Answer> due;
    {
        std::lock_guard lock(s.answerMutex);
        // Asked in frame 100 at 5.0 s with a delay of 0.2, an answer goes out in the first frame
        // after 100 whose time is at least 5.2. Even with no delay, the game is not called back in
        // the frame it asked.
        auto ready = [&](const Impl::Answer& a) { return a.frame < now.frame && a.due <= now.now; };
        for (auto& a : s.answers)
            if (ready(a)) due.push_back(std::move(a));
        // The same test picks the moved-out answers again, since it reads only frame and due,
        // plain numbers that a move leaves intact. The lock ends here, before any callback,
        // because a callback may start a purchase that pushes an answer.
        s.answers.erase(std::remove_if(s.answers.begin(), s.answers.end(), ready), s.answers.end());
    }
    if (due.empty()) return;
    // Due at 5.0 with seq 7 goes before due at 5.2 with seq 3; seq decides only between equal
    // times.
    std::stable_sort(due.begin(), due.end(), [](const Impl::Answer& x, const Impl::Answer& y) {
        return x.due < y.due || (x.due == y.due && x.seq < y.seq);
    });
    // Reports one purchase to the game; Complete lets the store consume it a little later.
    auto report = [&](const std::shared_ptr<engine::StoreProduct>& product) {
        std::shared_ptr<engine::StoreListener> l = s.listener.lock();
        if (!l) return;  // stays unprocessed for the next start
        // Any other result leaves the ledger entry unprocessed, and the next start reports it
        // again.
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
                // Cleared before the callback, so the listener may call Initialize again from
                // inside it.
                s.starting = false;
                engine::Debug::Log("[service] store: start failed (" + std::string(engine::ToString(a.initReason)) + ")");
                if (auto l = s.listener.lock()) l->OnInitializeFailed(a.initReason);
                break;
            }
            case Impl::Kind::Initialized: {
                s.starting = false;
                // Set, and the product lists filled, before OnInitialized runs, so a purchase
                // started inside that callback is accepted.
                s.started = true;
                s.mutableProducts.clear();
                s.products.clear();
                s.intro.clear();
                const auto& console = ConsoleOf(s.behaviour);
                for (engine::StoreProduct& p : a.products) {
                    // Has to come before the move below, which empties p. A product with a
                    // three-day trial gets {"freeTrialPeriod":"P3D"}.
                    if (const ConsoleProduct* c = FindConsole(console, p.storeSpecificId); c && !c->trial.empty())
                        s.intro[p.storeSpecificId] = "{\"freeTrialPeriod\":\"" + c->trial + "\"}";
                    auto made = std::make_shared<engine::StoreProduct>(std::move(p));
                    s.mutableProducts.push_back(made);
                    s.products.push_back(made);
                }
                engine::Debug::Log("[service] store: started with " + std::to_string(s.products.size()) + " products");
                // Comes before the reports below, so the game has its controller and extensions,
                // both this same object, when ProcessPurchase is called.
                if (auto l = s.listener.lock()) l->OnInitialized(s, s);
                // Purchases whose processing was never answered are reported again now.
                for (const std::string& token : a.unprocessed)
                    for (const auto& p : s.mutableProducts)
                        if (p->transactionID == token) report(p);
                break;
            }
            case Impl::Kind::Purchased: {
                // Cleared before the report, so the game may start its next purchase from inside
                // ProcessPurchase.
                s.purchasing = false;
                const std::shared_ptr<engine::StoreProduct> product = s.Mutable(a.product.id);
                if (!product) break;
                // The shared product is updated before the report, which passes it to the game and
                // takes the token for the consume step from it.
                product->hasReceipt = true;
                product->receipt = a.product.receipt;
                product->transactionID = a.product.transactionID;
                engine::Debug::Log("[device] store: purchase of " + product->localizedTitle + " went through");
                report(product);
                if (a.repeats > 0) {
                    Impl::Answer again = a;
                    // Counts down from 1 to 0, so the second delivery makes no third. The present
                    // frame number puts it off to a later frame.
                    again.repeats -= 1;
                    again.frame = now.frame;
                    again.due = now.now;
                    again.kind = Impl::Kind::Purchased;
                    s.Push(std::move(again));
                    // The payment counts as open again until the repeat has been delivered;
                    // purchases asked for in between are refused as already pending.
                    s.purchasing = true;
                }
                break;
            }
            case Impl::Kind::PurchaseFailed: {
                // That reason belongs to a second request made while another payment was open, and
                // the open one must keep its flag.
                if (a.reason != engine::PurchaseFailureReason::ExistingPurchasePending) s.purchasing = false;
                engine::Debug::Log("[device] store: purchase of " + a.product.id + " failed (" +
                                   std::string(engine::ToString(a.reason)) + ")");
                const std::shared_ptr<engine::StoreProduct> product = s.Mutable(a.product.id);
                // Passes the store's own product when the id is known, otherwise the copy the game
                // handed in.
                if (auto l = s.listener.lock()) l->OnPurchaseFailed(product ? *product : a.product, a.reason);
                break;
            }
            case Impl::Kind::Consume: {
                const std::string token = a.product.transactionID, storeId = a.product.storeSpecificId;
                const bool consumable = a.product.type == ProductType::Consumable;
                // The token is compared because the same consumable may have been bought again
                // during the consume delay; the product then carries the newer receipt, which has
                // to stay.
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
                    // A consumable's entry is removed, so it can be bought again; any other
                    // product stays owned and is marked processed, so that later starts do not
                    // report it.
                    if (consumable) {
                        list.erase(std::remove_if(list.begin(), list.end(), [&](const Purchase& p) { return p.token == token; }),
                                   list.end());
                        changed = list.size() != before;
                    } else {
                        for (Purchase& p : list)
                            if (p.token == token && !p.processed) p.processed = changed = true;
                    }
                    // A repeated callback can queue two consumes for one token; the second finds
                    // nothing to change and writes nothing.
                    if (changed) self->SaveLedger();
                });
                break;
            }
            case Impl::Kind::ReceiptChanged: {
                // Replaces the receipt alone; the listener is not called, so the game sees the
                // cancellation when it next reads the product.
                if (auto product = s.Mutable(a.product.id)) product->receipt = a.product.receipt;
                break;
            }
        }
    }
}

void InstallStore(std::shared_ptr<SandboxStore> store) {
    // One system serves whichever store is installed, as it looks the store up every frame;
    // replacing the store needs no new system.
    engine::ApplicationRun::EnsureSystem<StoreAnswerSystem>();
    // Copied into the slot before the move below hands the pointer on.
    InstalledSlot() = store;
    engine::StoreService::Install(std::move(store));
}

// Returns a shared copy, null when no store is installed; a caller holding it keeps the store
// alive.
std::shared_ptr<SandboxStore> InstalledStore() { return InstalledSlot(); }

}  // namespace sandbox
