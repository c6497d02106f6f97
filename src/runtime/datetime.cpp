/*
 * Does calendar arithmetic on a tick count and keeps a clock that moves only when told to. Make
 * and Parse check their fields and turn them into days since 1970, then into ticks since
 * 0001-01-01; the getters go back through CivilOf and SecondOfDay. DeviceClock does not read the
 * system's time: it starts at a fixed moment and changes through Set and Advance. Its state is one
 * shared Clock, whose mutex is held for each read or write.
 */
#include <atomic>
#include <charconv>
#include <cstdio>
#include <mutex>

#include "platform/datetime.h"

namespace engine {
namespace {
constexpr std::int64_t kTicksPerSecond = TimeSpan::TicksPerSecond;
constexpr std::int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Both epochs are whole numbers of days (719162 and 584388), so dividing them by kTicksPerDay
// loses nothing.
constexpr std::int64_t kUnixEpochTicks = 621355968000000000;      // 1970-01-01 in ticks since 0001-01-01
constexpr std::int64_t kFileTimeEpochTicks = 504911232000000000;  // 1601-01-01

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    int y;
    unsigned m, d;
};
// The inverse of DaysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which
// is January 1 of the March-based year 1969, so 1970-01-01.
Civil CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 cannot run into the next
    // year; the 146096 term covers the last day of the 400-year era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp + (mp < 10 ? 3 : -9);
    return {static_cast<int>(y + (m <= 2)), m, d};
}

// m must be 1 to 12, as it indexes the table; Make tests the month before calling this.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

Civil CivilOf(std::int64_t ticks) {
    // Division truncates toward zero, so the day is right for ticks from 0001-01-01 on, not for
    // negative ones.
    std::int64_t days = ticks / kTicksPerDay - kUnixEpochTicks / kTicksPerDay;
    return CivilFromDays(days);
}
std::int64_t SecondOfDay(std::int64_t ticks) { return (ticks % kTicksPerDay) / kTicksPerSecond; }

struct Clock {
    std::mutex mutex;
    // 2026-06-01 09:00:00 local until something sets it.
    std::int64_t nowTicks = (DaysFromCivil(2026, 6, 1) * 86400 + 9 * 3600) * kTicksPerSecond + kUnixEpochTicks;
    double fraction = 0;  // sub-tick remainder of Advance calls
    int utcOffsetMinutes = 0;
};
Clock& clock() {
    static Clock c;
    return c;
}
}  // namespace

std::optional<DateTime> DateTime::Make(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Days before 1970 are negative, and adding the epoch brings them back up: 0001-01-01 is day
    // -719162 and ends at tick 0.
    std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
    return FromTicks(secs * kTicksPerSecond + kUnixEpochTicks);
}

DateTime DateTime::FromFileTimeUtc(std::int64_t fileTime) { return FromTicks(fileTime + kFileTimeEpochTicks); }
std::int64_t DateTime::ToFileTimeUtc() const { return ticks_ - kFileTimeEpochTicks; }

int DateTime::Year() const { return CivilOf(ticks_).y; }
int DateTime::Month() const { return static_cast<int>(CivilOf(ticks_).m); }
int DateTime::Day() const { return static_cast<int>(CivilOf(ticks_).d); }
int DateTime::Hour() const { return static_cast<int>(SecondOfDay(ticks_) / 3600); }
int DateTime::Minute() const { return static_cast<int>(SecondOfDay(ticks_) / 60 % 60); }
int DateTime::Second() const { return static_cast<int>(SecondOfDay(ticks_) % 60); }
DateTime DateTime::Date() const { return FromTicks(ticks_ - ticks_ % kTicksPerDay); }

std::string DateTime::ToString() const {
    char buf[32];
    // Ticks below a second are dropped. Years of four digits give the 19 characters that Parse
    // expects.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", Year(), Month(), Day(), Hour(), Minute(), Second());
    return buf;
}

std::optional<DateTime> DateTime::Parse(std::string_view t) {
    // yyyy-MM-dd HH:mm:ss
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') return std::nullopt;
    // Digits are checked first because from_chars alone would accept a minus sign, or stop early
    // at a stray character and still succeed.
    auto num = [&](std::size_t at, std::size_t len, int& out) {
        for (std::size_t i = at; i < at + len; ++i)
            if (t[i] < '0' || t[i] > '9') return false;
        return std::from_chars(t.data() + at, t.data() + at + len, out).ec == std::errc{};
    };
    int y, mo, d, h, mi, s;
    if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, s))
        return std::nullopt;
    // Ranges are left to Make: 2026-02-30 passes the layout test and is refused there.
    return Make(y, mo, d, h, mi, s);
}

DateTime DeviceClock::Now() {
    std::lock_guard lock(clock().mutex);
    return DateTime::FromTicks(clock().nowTicks);
}
DateTime DeviceClock::UtcNow() {
    std::lock_guard lock(clock().mutex);
    // The stored time is local, so an offset of 120 makes UTC two hours earlier.
    return DateTime::FromTicks(clock().nowTicks - std::int64_t{clock().utcOffsetMinutes} * 60 * kTicksPerSecond);
}
void DeviceClock::Set(DateTime local) {
    std::lock_guard lock(clock().mutex);
    clock().nowTicks = local.Ticks();
    // Drops the remainder carried from earlier steps, so the clock starts exactly at the given
    // time.
    clock().fraction = 0;
}
void DeviceClock::Advance(double seconds) {
    if (seconds <= 0) return;
    std::lock_guard lock(clock().mutex);
    // Carries the part of a tick lost by truncation into the next call. At 10,000,000 ticks a
    // second, steps of 1/60 s are 166666.67 ticks; without the carry each would lose two thirds of
    // a tick.
    double ticks = seconds * kTicksPerSecond + clock().fraction;
    auto whole = static_cast<std::int64_t>(ticks);
    clock().fraction = ticks - static_cast<double>(whole);
    clock().nowTicks += whole;
}
void DeviceClock::SetUtcOffsetMinutes(int minutes) {
    std::lock_guard lock(clock().mutex);
    clock().utcOffsetMinutes = minutes;
}
int DeviceClock::UtcOffsetMinutes() {
    std::lock_guard lock(clock().mutex);
    return clock().utcOffsetMinutes;
}

}  // namespace engine
