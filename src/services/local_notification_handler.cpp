#include "services/local_notification_handler.h"

#include <charconv>
#include <string_view>

#include "platform/prefs.h"
#include "progress/pref_keys.h"
#include "services/quorin_lib_handler.h"

void LocalNotificationHandler_Quorin::Awake() { Instance = this; }

void LocalNotificationHandler_Quorin::CancelNotifications() {
    const std::string ids = engine::PlayerPrefs::GetString(PrefKeys::NotificationIds, "");
    std::string_view rest = ids;
    while (!rest.empty()) {
        const std::size_t end = rest.find('#');
        const std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        std::int32_t id = 0;
        auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
        if (piece.empty() || ec != std::errc{} || ptr != piece.data() + piece.size()) continue;
        if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->CancelNotification(id);
    }
    engine::PlayerPrefs::SetString(PrefKeys::NotificationIds, "");
}
