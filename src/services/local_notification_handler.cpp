/*
 * Sets reminders for the coming days when the game is paused and cancels them when it resumes. The
 * ids are listed in the preferences as text, each followed by '#', and that list is what the
 * cancelling reads back.
 */
#include "services/local_notification_handler.h"

#include <charconv>
#include <string_view>

#include "platform/prefs.h"
#include "platform/random.h"
#include "progress/pref_keys.h"
#include "services/quorin_lib_handler.h"

namespace {

// The bridge with its native object; reminders need both.
QuorinLibHandler_Quorin* NativeBridge() {
    QuorinLibHandler_Quorin* bridge = QuorinLibHandler_Quorin::Instance.get();
    return bridge && bridge->nativeFunctionalities ? bridge : nullptr;
}

}  // namespace

void LocalNotificationHandler_Quorin::Awake() { Instance = this; }

void LocalNotificationHandler_Quorin::OnApplicationPause(bool paused) {
    if (!NativeBridge()) return;
    if (paused) ScheduleNotifications();
    else CancelNotifications();
}

void LocalNotificationHandler_Quorin::ScheduleNotifications() {
    QuorinLibHandler_Quorin* bridge = QuorinLibHandler_Quorin::Instance.get();
    const int days = static_cast<int>(notificationTexts.size());
    // Three texts give ids 1001, 1002 and 1003 for one, two and three days ahead; an empty list
    // sets none. The text is drawn anew for each day, so one can come up twice.
    for (int day = 1; day <= days; ++day) {
        notificationId = 1000 + day;
        notificationString = engine::PlayerPrefs::GetString(PrefKeys::NotificationIds, "") + std::to_string(notificationId) + "#";
        engine::PlayerPrefs::SetString(PrefKeys::NotificationIds, notificationString);
        const std::string& text = notificationTexts[static_cast<std::size_t>(engine::Random::Range(0, days))];
        if (bridge) bridge->SetLocalNotification(notificationId, DaysToMilliSeconds(day), text);
    }
}

void LocalNotificationHandler_Quorin::CancelNotifications() {
    const std::string ids = engine::PlayerPrefs::GetString(PrefKeys::NotificationIds, "");
    std::string_view rest = ids;
    while (!rest.empty()) {
        const std::size_t end = rest.find('#');
        const std::string_view piece = rest.substr(0, end);
        // With "1001#1002#" the pieces are 1001 and 1002, and the final '#' leaves nothing to
        // read. A last piece without '#' is still taken.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        std::int32_t id = 0;
        auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
        // Skips a piece that is empty, too large for the id type or not wholly a number, such as
        // "10x", and carries on with the rest.
        if (piece.empty() || ec != std::errc{} || ptr != piece.data() + piece.size()) continue;
        if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->CancelNotification(id);
    }
    engine::PlayerPrefs::SetString(PrefKeys::NotificationIds, "");
}

// Uses currentNotification as the id and does not add it to the stored list.
void LocalNotificationHandler_Quorin::ScheduleNotification(int day, const std::string& notificationText) {
    if (QuorinLibHandler_Quorin* bridge = QuorinLibHandler_Quorin::Instance.get())
        bridge->SetLocalNotification(currentNotification, DaysToMilliSeconds(day), notificationText);
}
