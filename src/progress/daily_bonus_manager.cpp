/*
 * Compares the device clock with the stored time of the last popup and either sends the menu its
 * intro message or opens the bonus popup. Opening stores the new day and time at once, before the
 * claim button is shown, so the next wake measures from this popup whether or not the bonus was
 * claimed.
 */
#include "progress/daily_bonus_manager.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/log.h"
#include "platform/prefs.h"
#include "progress/pref_keys.h"

using engine::PlayerPrefs;

void DailyBonusManager::Awake() {
    obj = this;
    presentTime = engine::DeviceClock::Now();
    if (PlayerPrefs::HasKey(PrefKeys::CurrentTime)) {
        const std::string stored = PlayerPrefs::GetString(PrefKeys::CurrentTime);
        if (auto parsed = engine::DateTime::Parse(stored)) {
            lastTime = *parsed;
            difference = presentTime - lastTime;
            // Less than a whole day, or a clock set back before the last bonus.
            if (difference.Days() < 1) {
                if (menu) menu->SendMessage(ShowMenuMessage);
                return;
            }
        } else {
            // Counts as no last bonus at all; the popup below stores a readable time again.
            engine::Debug::LogWarning("Daily bonus: stored time \"" + stored + "\" is unreadable");
        }
    }
    OpenDailyBonus();
}

void DailyBonusManager::OpenDailyBonus() {
    SetShown(LanguageChangeBtn, false);
    SetShown(dailyBonusPopup, true);
    dailyBonusON = true;
    if (PlayerPrefs::HasKey(PrefKeys::CurrentDay)) {
        // Widened to 64 bits so that adding 1 to the largest stored day cannot overflow; the
        // result is then held at that largest value.
        const std::int64_t next = std::int64_t{PlayerPrefs::GetInt(PrefKeys::CurrentDay)} + 1;
        day = static_cast<int>(std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
    } else {
        day = 1;
    }
    PlayerPrefs::SetInt(PrefKeys::CurrentDay, day);
    PlayerPrefs::SetString(PrefKeys::CurrentTime, engine::DeviceClock::Now().ToString());
    Invoke(
        "ClaimButtonHandler", [this] { ClaimButtonHandler(); }, 0.5f);
}

// The stored day keeps counting past the ladder and only the field is capped: a stored 8 becomes
// 9, and day 9 shows button index 6 and sets the field to 7. A day below 1 shows no button.
void DailyBonusManager::ClaimButtonHandler() {
    if (day >= 1 && day <= 6) {
        SetShown(claimButtons[static_cast<std::size_t>(day - 1)], true);
    } else if (day >= 7) {
        day = 7;
        SetShown(claimButtons[6], true);
    }
}
