#pragma once
// Calendar date and time with .NET-style 100 ns ticks since 0001-01-01, and the device clock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class TimeSpan {
public:
    constexpr TimeSpan() = default;
    constexpr explicit TimeSpan(std::int64_t ticks) : ticks_(ticks) {}
    static constexpr std::int64_t TicksPerSecond = 10'000'000;
    static TimeSpan FromSeconds(double s) { return TimeSpan(static_cast<std::int64_t>(s * TicksPerSecond)); }
    static TimeSpan FromHours(double h) { return FromSeconds(h * 3600.0); }
    static TimeSpan FromDays(double d) { return FromSeconds(d * 86400.0); }
    [[nodiscard]] constexpr std::int64_t Ticks() const { return ticks_; }
    [[nodiscard]] double TotalSeconds() const { return static_cast<double>(ticks_) / TicksPerSecond; }
    [[nodiscard]] double TotalHours() const { return TotalSeconds() / 3600.0; }
    [[nodiscard]] double TotalDays() const { return TotalSeconds() / 86400.0; }
    // Whole days, truncated toward zero (.NET TimeSpan.Days).
    [[nodiscard]] int Days() const { return static_cast<int>(ticks_ / (TicksPerSecond * 86400)); }
    constexpr auto operator<=>(const TimeSpan&) const = default;

private:
    std::int64_t ticks_ = 0;
};

class DateTime {
public:
    constexpr DateTime() = default;
    static constexpr DateTime FromTicks(std::int64_t ticks) {
        DateTime d;
        d.ticks_ = ticks;
        return d;
    }
    // Returns nothing for an impossible date (month 13, 31 April, hour 24, ...).
    static std::optional<DateTime> Make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    // From and to a Windows FILETIME (100 ns since 1601-01-01). The value is read as UTC.
    static DateTime FromFileTimeUtc(std::int64_t fileTime);
    [[nodiscard]] std::int64_t ToFileTimeUtc() const;

    [[nodiscard]] constexpr std::int64_t Ticks() const { return ticks_; }
    [[nodiscard]] int Year() const;
    [[nodiscard]] int Month() const;
    [[nodiscard]] int Day() const;
    [[nodiscard]] int Hour() const;
    [[nodiscard]] int Minute() const;
    [[nodiscard]] int Second() const;
    [[nodiscard]] DateTime Date() const;  // midnight of the same day

    [[nodiscard]] DateTime Add(TimeSpan span) const { return FromTicks(ticks_ + span.Ticks()); }
    [[nodiscard]] DateTime AddSeconds(double s) const { return Add(TimeSpan::FromSeconds(s)); }
    [[nodiscard]] DateTime AddDays(double d) const { return Add(TimeSpan::FromDays(d)); }
    friend TimeSpan operator-(const DateTime& a, const DateTime& b) { return TimeSpan(a.ticks_ - b.ticks_); }
    constexpr auto operator<=>(const DateTime&) const = default;

    // The one fixed text form used wherever a date is stored as text: "yyyy-MM-dd HH:mm:ss".
    [[nodiscard]] std::string ToString() const;
    // Parses exactly the form of ToString(); nothing for any other text.
    static std::optional<DateTime> Parse(std::string_view text);

private:
    std::int64_t ticks_ = 0;
};

// The device's clock. Headless it starts at a configured local time and advances with the
// frame loop's unscaled time, so a run is reproducible; tests set it and move it on.
class DeviceClock {
public:
    static DateTime Now();     // local date and time
    static DateTime UtcNow();  // Now() minus the device's UTC offset
    static void Set(DateTime local);
    static void Advance(double seconds);
    static void SetUtcOffsetMinutes(int minutes);
    static int UtcOffsetMinutes();
};

}  // namespace engine
