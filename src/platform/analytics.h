#pragma once
// The analytics back-ends the game reports to: a crash-report service (its custom event log),
// the engine's own analytics, a game-analytics service, and the Facebook client's app events.
//
// Each back-end is a client library inside the application. Calls return at once; the
// library batches events and uploads them in the background, and a failed upload is never
// reported to the game. A back-end that is not part of the build is simply not installed:
// Installed() gives null and the game sends it nothing.
//
// Installing is for the program and tests (the sandbox provides stand-ins); main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "platform/service_slot.h"

namespace engine {

// A parameter value of an analytics event: text, whole number or real.
using AnalyticsValue = std::variant<std::string, std::int64_t, double>;
using AnalyticsParameters = std::map<std::string, AnalyticsValue>;

// The crash-report service's custom events: a name with text attributes.
class CrashReportService : public ServiceSlot<CrashReportService> {
public:
    virtual ~CrashReportService() = default;
    virtual void LogCustom(const std::string& eventName, const std::map<std::string, std::string>& attributes) = 0;
};

// The engine's analytics.
class EngineAnalytics : public ServiceSlot<EngineAnalytics> {
public:
    virtual ~EngineAnalytics() = default;
    virtual void CustomEvent(const std::string& eventName, const AnalyticsParameters& parameters = {}) = 0;
    // A purchase: the store's product id, its price in the player's currency, the currency's
    // ISO 4217 code.
    virtual void Transaction(const std::string& productId, double amount, const std::string& currency) = 0;
};

// The game-analytics service.
class GameAnalyticsService : public ServiceSlot<GameAnalyticsService> {
public:
    virtual ~GameAnalyticsService() = default;
    // A design event: an event id, with or without a numeric value.
    virtual void NewDesignEvent(const std::string& eventId) = 0;
    virtual void NewDesignEvent(const std::string& eventId, double value) = 0;
    // A Google Play purchase: currency code, amount as a whole number, the item's type and id,
    // and the store's purchase data and signature (which the service verifies).
    virtual void NewBusinessEventGooglePlay(const std::string& currency, std::int32_t amount, const std::string& itemType,
                                            const std::string& itemId, const std::string& receipt,
                                            const std::string& signature) = 0;
};

// The app-event log of the Facebook client. Events are accepted only once the client has been
// initialised (by the Facebook sign-in handler).
class FacebookAppEvents : public ServiceSlot<FacebookAppEvents> {
public:
    virtual ~FacebookAppEvents() = default;
    [[nodiscard]] virtual bool IsInitialized() = 0;
    // An app event: its name, a value to sum and parameters.
    virtual void LogAppEvent(const std::string& logEvent, float valueToSum, const AnalyticsParameters& parameters = {}) = 0;
};

}  // namespace engine
