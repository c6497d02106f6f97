/*
 * Turns page reports and processed purchases into calls on whichever analytics back-ends are
 * installed. The overloads taking a Page only translate it to text and pass it to the string
 * overloads, which do the sending. Each back-end is looked up anew on every call, so an absent one
 * is skipped without holding up those after it. A purchase takes a shorter route to two of the
 * back-ends, and its receipt is unpacked only when the game analytics service is there to receive
 * it.
 */
#include "services/analytics_handler.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "platform/analytics.h"
#include "platform/json.h"
#include "platform/log.h"

namespace {

// The crash-report service wants at least one attribute on a custom event; a plain page
// report carries this one, named and valued alike.
constexpr const char* kReachedAttribute = "Reached";

// The price as a whole number, fraction dropped; a price the store got wrong (not a number,
// out of range) must not turn into an undefined conversion.
std::int32_t WholeAmount(double price) {
    // Infinities are caught here together with NaN, so they become 0 and not one of the limits
    // below.
    if (!std::isfinite(price)) return 0;
    // Truncation goes toward zero: 19.99 becomes 19 and -0.5 becomes 0. A finite price of 3e9
    // passes the first test but exceeds the range, so it is held at 2147483647.
    const double t = std::trunc(price);
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

}  // namespace

// The switch has no default, and a value that matches no case falls through to the number below
// it: a Page cast from 12 is reported as "12". These texts are the event names themselves, so
// changing one starts a separate event in every back-end.
std::string AnalyticsHandler_Quorin::PageName(Page page) {
    switch (page) {
        case Page::Menu_Page: return "Menu_Page";
        case Page::Game_Page: return "Game_Page";
        case Page::Level_Completed: return "Level_Completed";
        case Page::Level_Failed: return "Level_Failed";
        case Page::Pause_To_Home: return "Pause_To_Home";
        case Page::Revive_Clicked: return "Revive_Clicked";
        case Page::Revive_Success: return "Revive_Success";
        case Page::QuorinAd_Clicked: return "QuorinAd_Clicked";
        case Page::None: return "None";
    }
    // A value from outside the enumeration is reported by its number, as the engine names it.
    return std::to_string(static_cast<std::int32_t>(page));
}

void AnalyticsHandler_Quorin::Awake() { Instance = this; }

void AnalyticsHandler_Quorin::SetReachedPage(Page page) { SetReachedPage(PageName(page)); }

void AnalyticsHandler_Quorin::SetReachedPage(Page page, std::int32_t levelNo) { SetReachedPage(PageName(page), levelNo); }

void AnalyticsHandler_Quorin::SetReachedPage(const std::string& page) {
    // The attribute list must not be empty, hence the fixed pair when there is no level to attach.
    if (auto* crash = engine::CrashReportService::Installed()) crash->LogCustom(page, {{kReachedAttribute, kReachedAttribute}});
    // Facebook needs a second test because the library can be present while its start-up has not
    // finished; a page reported before then is not queued here for later.
    if (auto* facebook = engine::FacebookAppEvents::Installed(); facebook && facebook->IsInitialized())
        facebook->LogAppEvent(page, 1);
    if (auto* analytics = engine::EngineAnalytics::Installed()) analytics->CustomEvent(page);
    if (auto* game = engine::GameAnalyticsService::Installed()) game->NewDesignEvent(page);
}

// The level travels as a parameter keyed by the page name itself: level 7 of "Level_Failed" is
// sent as Level_Failed = 7. The crash report takes it as text, the others as a number.
void AnalyticsHandler_Quorin::SetReachedPage(const std::string& page, std::int32_t levelNo) {
    if (auto* crash = engine::CrashReportService::Installed()) crash->LogCustom(page, {{page, std::to_string(levelNo)}});
    if (auto* facebook = engine::FacebookAppEvents::Installed(); facebook && facebook->IsInitialized())
        facebook->LogAppEvent(page, 1, {{page, std::int64_t{levelNo}}});
    if (auto* analytics = engine::EngineAnalytics::Installed()) analytics->CustomEvent(page, {{page, std::int64_t{levelNo}}});
    if (auto* game = engine::GameAnalyticsService::Installed()) game->NewDesignEvent(page, levelNo);
}

void AnalyticsHandler_Quorin::TrackPurchase(const TrackedPurchase& product) {
    if (auto* analytics = engine::EngineAnalytics::Installed())
        analytics->Transaction(product.productId, product.localizedPrice, product.isoCurrencyCode);
    if (auto* game = engine::GameAnalyticsService::Installed()) {
        // A receipt without a Google Play payload does not stop the event; it is still sent, with
        // empty json and signature.
        const GooglePlayPayload payload = ReadGooglePlayPayload(product.receipt);
        game->NewBusinessEventGooglePlay(product.isoCurrencyCode, WholeAmount(product.localizedPrice), product.productType,
                                         product.productId, payload.json, payload.signature);
    }
}

// The receipt is JSON within JSON: the outer document's "Payload" is a string that has to be
// parsed a second time. Any failure on the way leaves `inner` empty, so one test below covers them
// all.
AnalyticsHandler_Quorin::GooglePlayPayload AnalyticsHandler_Quorin::ReadGooglePlayPayload(const std::string& receipt) {
    GooglePlayPayload out;
    const std::optional<engine::JsonValue> outer = engine::JsonValue::Parse(receipt);
    // This pointer reaches into `outer`, which therefore has to stay alive until the inner text is
    // parsed.
    const engine::JsonValue* payload = outer ? outer->find("Payload") : nullptr;
    const std::optional<engine::JsonValue> inner =
        payload && payload->isString() ? engine::JsonValue::Parse(payload->asString()) : std::nullopt;
    if (!inner || !inner->isObject()) {
        engine::Debug::LogWarning("AnalyticsHandler_Quorin: the purchase receipt holds no Google Play payload");
        return out;
    }
    // Each field is taken on its own, so a payload with only one of them yields that one and
    // leaves the other empty, without a warning.
    if (const engine::JsonValue* j = inner->find("json"); j && j->isString()) out.json = j->asString();
    if (const engine::JsonValue* s = inner->find("signature"); s && s->isString()) out.signature = s->asString();
    return out;
}
