#pragma once
// The store stand-in's calendar: times as the store records them (milliseconds since 1970, UTC),
// subscription periods ("P3D", "P1W", "P1M", "P1Y") and the state of a subscription purchase at a
// given moment.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/store.h"

namespace sandbox {

// Whether `ms` (since 1970) lies within the calendar (years 1 to 9999); beyond it the ticks overflow.
[[nodiscard]] bool InCalendar(std::int64_t ms);
[[nodiscard]] engine::DateTime FromUnixMs(std::int64_t ms);
[[nodiscard]] std::int64_t ToUnixMs(engine::DateTime t);

// "P3D", "P1W", "P1M", "P1Y": one count and one unit.
struct Period {
    int count = 0;
    char unit = 0;
};
[[nodiscard]] std::optional<Period> ParsePeriod(std::string_view text);

// The state of one subscription purchase at `now`, as the store's subscription manager works
// it out: a free trial first (when the purchase had one), then paid periods back to back while
// it renews; a cancelled one ends with the period in which it was cancelled. Nothing when the
// periods run past the calendar.
[[nodiscard]] std::optional<engine::SubscriptionInfo> SubscriptionAt(const std::string& productId, engine::DateTime purchase,
                                                                     bool freeTrial, std::optional<Period> trial, Period period,
                                                                     bool autoRenewing,
                                                                     std::optional<engine::DateTime> cancelledAt,
                                                                     engine::DateTime now);

}  // namespace sandbox
