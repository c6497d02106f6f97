// Store receipts, as three readers take them: the store handler's check that a subscription
// receipt can be read, the store's subscription information at a moment, and the analytics
// handler's purchase data and signature. The input is the receipt, then optionally a NUL byte
// and the product's introductory-price JSON.
//
// A subscription read from a receipt must make sense at every moment: it expires after it was
// bought; it is expired exactly when its expiry has passed, and then neither in a trial nor
// subscribed (otherwise exactly one of the two); it renews exactly when it was not cancelled, and
// a renewing one never stands expired; once expired it stays expired, with the same expiry.
#include <string>

#include "fuzz_support.h"
#include "platform/datetime.h"
#include "sandbox/store.h"
#include "services/analytics_handler.h"
#include "store/inapp_purchase_handler.h"

namespace {

using engine::SubscriptionResult;

bool Yes(SubscriptionResult r) { return r == SubscriptionResult::True; }
bool Answered(SubscriptionResult r) { return r == SubscriptionResult::True || r == SubscriptionResult::False; }

void CheckAt(const engine::SubscriptionInfo& info, engine::DateTime now) {
    FUZZ_CHECK(Answered(info.subscribed) && Answered(info.expired) && Answered(info.cancelled) && Answered(info.freeTrial) &&
               Answered(info.autoRenewing));
    FUZZ_CHECK(info.expireDate > info.purchaseDate);
    FUZZ_CHECK(Yes(info.expired) == (now >= info.expireDate));
    if (Yes(info.expired)) FUZZ_CHECK(!Yes(info.freeTrial) && !Yes(info.subscribed));
    else FUZZ_CHECK(Yes(info.freeTrial) != Yes(info.subscribed));
    FUZZ_CHECK(Yes(info.cancelled) != Yes(info.autoRenewing));
    if (Yes(info.autoRenewing)) FUZZ_CHECK(!Yes(info.expired));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::Text(data, size);
    const std::size_t cut = input.find('\0');
    const std::string receipt(input.substr(0, cut));
    const std::string_view intro = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);

    (void)InappPurchaseHandler::CheckIfProductIsAvailableForSubscriptionManager(receipt);
    const AnalyticsHandler_Quorin::GooglePlayPayload payload = AnalyticsHandler_Quorin::ReadGooglePlayPayload(receipt);

    const engine::DateTime earlier = *engine::DateTime::Make(2026, 12, 23, 12, 0, 0);
    const engine::DateTime later = *engine::DateTime::Make(2031, 6, 1, 8, 30, 0);
    const auto first = sandbox::ReadSubscriptionInfo(receipt, intro, earlier);
    const auto second = sandbox::ReadSubscriptionInfo(receipt, intro, later);
    if (first) {
        CheckAt(*first, earlier);
        // What the subscription reader took its purchase data from is what analytics sends.
        FUZZ_CHECK(!payload.json.empty());
    }
    if (second) CheckAt(*second, later);
    if (first && second) {
        FUZZ_CHECK(first->purchaseDate == second->purchaseDate);
        FUZZ_CHECK(first->productId == second->productId);
        if (Yes(first->expired)) FUZZ_CHECK(Yes(second->expired) && second->expireDate == first->expireDate);
        FUZZ_CHECK(second->expireDate >= first->expireDate);
    }
    return 0;
}
