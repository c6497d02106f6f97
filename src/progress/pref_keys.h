#pragma once
// Every key the game keeps in the preference store. Keys are case-sensitive and are stored
// exactly as written here (some spellings look odd; they are what existing installs hold).
// Store product ids are keys too (each holds its localised price text); they come with the
// product catalogue, not from here.
#include <cstdint>
#include <string_view>

namespace PrefKeys {

// Economy (GameManager).
inline constexpr std::string_view GorvexVuzeAvailCash = "GorvexVuzeAvailCash";  // int, cash balance
inline constexpr std::string_view GorvexRamVLocks = "GorvexRamVLocks";          // text array (50): cash-unlocked vehicles
inline constexpr std::string_view VideoUnlockers = "VideoUnlockers";            // int array (50): videos still needed

// Social unlock flags, int 0/1.
inline constexpr std::string_view SharedFB = "SharedFB";
inline constexpr std::string_view SharedTwitter = "SharedTwitter";
inline constexpr std::string_view FollowInsta = "FollowInsta";
inline constexpr std::string_view SubYoutube = "SubYoutube";

// Menu sound switch, int 1/0; read with AudioSetDefault.
inline constexpr std::string_view GorvexVuzeAudioSet = "GorvexVuzeAudioSet";
inline constexpr std::int32_t AudioSetDefault = 1;

// Daily bonus: day reached (int) and local date and time of the last bonus (text).
inline constexpr std::string_view CurrentDay = "CurrentDay";
inline constexpr std::string_view CurrentTime = "CurrentTime";

// Level theme and missions.
inline constexpr std::string_view LevelNo = "LevelNo";    // int 0..3
inline constexpr std::string_view Tutorial = "Tutorial";  // int, created 0, otherwise unused

// Store purchases seen by the result page, int 0/1.
inline constexpr std::string_view UnlockAll = "UnlockAll";
inline constexpr std::string_view Discount = "Discount";

// Result page counters, int.
inline constexpr std::string_view StuntGorvexCOunt = "StuntGorvexCOunt";
inline constexpr std::string_view Levels = "Levels";

// Interface language, int.
inline constexpr std::string_view LanguageIndex = "LanguageIndex";

// Scheduled local reminders: each id followed by "#".
inline constexpr std::string_view NotificationIds = "NotificationIds";

// Sign-in: the type (int; presence means signed in, read with LoginTypeDefault) and the name.
inline constexpr std::string_view login_page_authetication_type = "login_page_authetication_type";
// Set once the player chose to play as a guest on the login scene, which then no longer comes at
// start (signing in stays possible from the settings page).
inline constexpr std::string_view login_scene_guest_chosen = "login_scene_guest_chosen";
inline constexpr std::int32_t LoginTypeDefault = 100;
inline constexpr std::string_view player_name = "player_name";

// Service layer markers, text.
inline constexpr std::string_view CountIncreasedOnInstall = "CountIncreasedOnInstall";
inline constexpr std::string_view previous_pkg = "previous_pkg";
inline constexpr std::string_view last_download_time = "last_download_time";

// Read default for every store product id's price text.
inline constexpr std::string_view ProductPriceDefault = "BUY";

}  // namespace PrefKeys
