#pragma once
// Reminders scheduled on the device while the game is away; withdrawn when the player is back.
// Scheduling goes through the native bridge; the ids of the scheduled reminders are kept in
// the stored preference "NotificationIds", each followed by "#".
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/ref.h"

class LocalNotificationHandler_Quorin : public engine::Component {
public:
    inline static engine::Ref<LocalNotificationHandler_Quorin> Instance;

    // Reminder texts, authored with the scene: one reminder a day per entry.
    std::vector<std::string> notificationTexts;
    // The last value written to the stored id list.
    std::string notificationString;
    // The id of the reminder being scheduled.
    std::int32_t notificationId = 0;
    // Kept for the scene's layout; the game does not use it.
    std::vector<std::int32_t> allNotifications;
    // The id of one-off reminders, authored; apart from the daily ids 1001, 1002, ...
    std::int32_t currentNotification = 2000;

    static constexpr std::int64_t DaysToMilliSeconds(std::int64_t days) { return days * 86'400'000; }
    static constexpr std::int64_t HoursToMilliSeconds(std::int64_t hours) { return hours * 3'600'000; }
    static constexpr std::int64_t SecondsToMilliSeconds(std::int64_t seconds) { return seconds * 1000; }
    static constexpr std::int64_t MinutesToSeconds(std::int64_t minutes) { return minutes * 60; }
    static constexpr std::int64_t HoursToMinutes(std::int64_t hours) { return hours * 60; }
    static constexpr std::int64_t DaysToHours(std::int64_t days) { return days * 24; }

    // One reminder a day for as many days as there are texts (ids 1001, 1002, ...), each with
    // a text picked at random; every id is added to the stored list.
    void ScheduleNotifications();
    // Withdraws every reminder whose id is in the stored list, then empties the list.
    void CancelNotifications();
    // One reminder `day` days from now, with id currentNotification; not in the stored list,
    // so coming back does not withdraw it.
    void ScheduleNotification(int day, const std::string& notificationText);

    void Awake() override;
    // Going to the background schedules the reminders; coming back withdraws them.
    void OnApplicationPause(bool paused) override;
};
