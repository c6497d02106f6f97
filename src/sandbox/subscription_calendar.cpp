/*
 * Works out where a subscription stands at a given moment, using plain calendar arithmetic and no
 * stored state. Period texts are parsed into a count and a unit, and store times are converted
 * between milliseconds and DateTime. SubscriptionAt then lays the trial and the paid periods end
 * to end until they pass the moment that matters. A result that cannot be worked out is returned
 * as nothing.
 */
#include "sandbox/subscription_calendar.h"

#include <algorithm>

namespace sandbox {
namespace {

using engine::DateTime;
using engine::SubscriptionResult;

// File times count units of 100 nanoseconds from 1601; this is the count at the start of 1970.
constexpr std::int64_t kUnixEpochFileTime = 116'444'736'000'000'000;
constexpr int kMostPeriods = 100'000;  // a subscription renewing weekly for nearly 2,000 years
// The calendar's first and last moments in ms since 1970; beyond them the ticks overflow.
constexpr std::int64_t kEarliestUnixMs = -62'135'596'800'000;  // 0001-01-01 00:00:00 UTC
constexpr std::int64_t kLatestUnixMs = 253'402'300'799'999;    // 9999-12-31 23:59:59.999 UTC

// The month must be 1 to 12, as it indexes the table. 2000 and 2024 are leap years, 1900 is not.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// `times` whole periods after `from`; months and years keep the day of the month where the
// calendar has it (31 January + 1 month = 28 or 29 February).
std::optional<DateTime> AddPeriods(DateTime from, const Period& p, int times) {
    // Widened before multiplying, because a large count times many periods does not fit in an int.
    const std::int64_t n = static_cast<std::int64_t>(p.count) * times;
    if (p.unit == 'D') return from.AddDays(static_cast<double>(n));
    if (p.unit == 'W') return from.AddDays(7.0 * static_cast<double>(n));
    const std::int64_t months = p.unit == 'M' ? n : 12 * n;
    // Months are counted from zero so that division gives the year and the remainder the month:
    // November 2023 plus 3 is 2023 * 12 + 10 + 3 = 24289, which is year 2024, remainder 1, so
    // February.
    const std::int64_t index = static_cast<std::int64_t>(from.Year()) * 12 + (from.Month() - 1) + months;
    const int year = static_cast<int>(index / 12), month = static_cast<int>(index % 12) + 1;
    if (year > 9998) return std::nullopt;
    std::optional<DateTime> day =
        DateTime::Make(year, month, std::min(from.Day(), DaysInMonth(year, month)), from.Hour(), from.Minute(), from.Second());
    if (!day) return std::nullopt;
    // Make takes whole seconds; the fraction of a second is added back so that the expiry keeps
    // the purchase's exact time.
    return day->Add(engine::TimeSpan(from.Ticks() % engine::TimeSpan::TicksPerSecond));
}

SubscriptionResult Answer(bool yes) { return yes ? SubscriptionResult::True : SubscriptionResult::False; }

}  // namespace

bool InCalendar(std::int64_t ms) { return ms >= kEarliestUnixMs && ms <= kLatestUnixMs; }

// One millisecond is 10,000 units. Times outside InCalendar must be kept out by the caller.
DateTime FromUnixMs(std::int64_t ms) { return DateTime::FromFileTimeUtc(ms * 10'000 + kUnixEpochFileTime); }
std::int64_t ToUnixMs(DateTime t) { return (t.ToFileTimeUtc() - kUnixEpochFileTime) / 10'000; }

std::optional<Period> ParsePeriod(std::string_view text) {
    if (text.size() < 3 || text.front() != 'P') return std::nullopt;
    Period p;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        // Testing the count before the next digit is added keeps it at 100,009 or less, far from
        // overflowing. "P10D" gives 10 and 'D'; "P1M2D" is refused at the 'M'.
        if (text[i] < '0' || text[i] > '9' || p.count > 10'000) return std::nullopt;
        p.count = p.count * 10 + (text[i] - '0');
    }
    p.unit = text.back();
    if (p.count <= 0 || (p.unit != 'D' && p.unit != 'W' && p.unit != 'M' && p.unit != 'Y')) return std::nullopt;
    return p;
}

// For example, bought on 1 January with a P3D trial and a P1W period, still renewing on 20
// January: the trial ends on the 4th, and the expiry moves to the 11th, the 18th and the 25th, so
// it is subscribed.
std::optional<engine::SubscriptionInfo> SubscriptionAt(const std::string& productId, DateTime purchase, bool freeTrial,
                                                       std::optional<Period> trial, Period period, bool autoRenewing,
                                                       std::optional<DateTime> cancelledAt, DateTime now) {
    DateTime trialEnd = purchase;
    if (freeTrial && trial) {
        std::optional<DateTime> end = AddPeriods(purchase, *trial, 1);
        if (!end) return std::nullopt;
        trialEnd = *end;
    }
    // A renewing purchase is followed up to now, a cancelled one only to its cancellation. With no
    // cancellation time the purchase time is used, which leaves just the trial or the first
    // period.
    const DateTime until = autoRenewing ? now : std::min(cancelledAt.value_or(purchase), now);
    DateTime expiry = trialEnd;
    // A moment equal to the expiry already belongs to the next period, hence <=. Each end is
    // counted from trialEnd, not from the previous end: monthly from 31 January gives 28 February
    // and then 31 March, without sliding to the 28th for good.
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
    // The expiry moment itself counts as expired. During a trial freeTrial is True and subscribed
    // is False; at trialEnd they swap.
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

}  // namespace sandbox
