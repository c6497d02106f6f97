// The hub's facade: play-services and Facebook pass-throughs, analytics pages, and the share
// and rate prompts as native dialogs.
#include <algorithm>

#include "services/google_play_games_handler.h"
#include "services/plugin_manager.h"
#include "services/quorin_lib_handler.h"
#include "services/rate_pop_up.h"
#include "services/server_data_handler.h"

// ---------------------------------------------------------------- play services and Facebook
// Sign-in changes also go to the reward dispatcher.

namespace {
// Forwards the hub's calls to the play-services, analytics, reward and native-dialog singletons,
// and drops a call when its target does not exist. Callers get no result, so a dropped call looks
// the same as a delivered one. The prompts also need loaded base data, and their level-number
// versions decide whether a prompt is due before handing over to the plain versions.
GooglePlayGamesHandler* PlayGames() { return GooglePlayGamesHandler::Instance.get(); }
}  // namespace

void PluginManager::ShowAcheivments() {
    // Goes through sign-in instead of opening the list directly; the type passed along tells the
    // handler what the sign-in was for.
    if (PlayGames()) PlayGames()->SignIn(GooglePlayGamesHandler::SignInType::ACHEIVMENTS);
}

void PluginManager::ShowLeaderboard() {
    if (PlayGames()) PlayGames()->SignIn(GooglePlayGamesHandler::SignInType::LEADERBOARD);
}

void PluginManager::UnlockAchievment(const std::string& id) {
    // An unlock is sent as progress of 100, the full percentage.
    if (PlayGames()) PlayGames()->ReportProgress(id, 100);
}

void PluginManager::PushScoreToLeaderboard(const std::string& id, std::int64_t score) {
    if (PlayGames()) PlayGames()->ReportScore(id, score);
}

void PluginManager::GoogleSignIn() {
    if (!PlayGames()) return;
    // Works as a toggle: a player who is signed in is logged out, anyone else is signed in.
    if (PlayGames()->isSignIn) PlayGames()->Logout();
    else PlayGames()->SignIn(GooglePlayGamesHandler::SignInType::NONE);
}

void PluginManager::GoogleSignInOnStart() {
    // Unlike GoogleSignIn this does not look at the current state, so calling it at start cannot
    // log a player out.
    if (PlayGames()) PlayGames()->SignIn(GooglePlayGamesHandler::SignInType::NONE);
}

void PluginManager::OnSignIn(bool isSignIn) {
    if (RewardDispatcher::Instance) RewardDispatcher::Instance->OnSignInEvent(isSignIn);
}

void PluginManager::OnSignOut(bool isSignIn) {
    // Uses the same dispatcher event as OnSignIn, so only the flag tells the two apart and the
    // caller must pass the right value.
    if (RewardDispatcher::Instance) RewardDispatcher::Instance->OnSignInEvent(isSignIn);
}

void PluginManager::FacebookLogin(std::int32_t signInType) {
    // The receiver is found by the method name in the string, so renaming that method breaks the
    // login without a compile error.
    if (gameObject()) gameObject()->SendMessage("FacebookLogin", static_cast<int>(signInType));
}

// ---------------------------------------------------------------- analytics

void PluginManager::SetReachedPage(AnalyticsHandler_Quorin::Page page) {
    if (AnalyticsHandler_Quorin::Instance) AnalyticsHandler_Quorin::Instance->SetReachedPage(page);
}

void PluginManager::SetReachedPage(AnalyticsHandler_Quorin::Page page, std::int32_t levelNo) {
    if (AnalyticsHandler_Quorin::Instance) AnalyticsHandler_Quorin::Instance->SetReachedPage(page, levelNo);
}

void PluginManager::SetReachedPage(const std::string& page) {
    if (AnalyticsHandler_Quorin::Instance) AnalyticsHandler_Quorin::Instance->SetReachedPage(page);
}

void PluginManager::SetReachedPage(const std::string& page, std::int32_t levelNo) {
    if (AnalyticsHandler_Quorin::Instance) AnalyticsHandler_Quorin::Instance->SetReachedPage(page, levelNo);
}

// ---------------------------------------------------------------- prompts

void PluginManager::ShowSharePopUp() {
    const ::BaseData* base = LoadedBaseData();
    if (!base || !QuorinLibHandler_Quorin::Instance) return;
    // Only the message comes from the base data. The dialog type marks this as the share prompt,
    // as the rate prompt uses the same call.
    QuorinLibHandler_Quorin::Instance->ShowAlertDialog(base->SharePopUp.message, "Share", "Cancel", NativeDialogType::SHAREPOPUP);
}

void PluginManager::ShowSharePopUp(int levelNumber) {
    const ::BaseData* base = LoadedBaseData();
    if (!base) return;
    const auto& levels = base->SharePopUp.levelNumbers;
    // The prompt appears only at levels in the list, so an empty list turns it off for this path.
    // With levels 3 and 7 listed, level 5 shows nothing.
    if (std::find(levels.begin(), levels.end(), levelNumber) != levels.end()) ShowSharePopUp();
}

void PluginManager::ShowRatePopUp() {
    // The base data serves only as a condition here, since the dialog's texts are fixed.
    if (!LoadedBaseData() || !QuorinLibHandler_Quorin::Instance) return;
    QuorinLibHandler_Quorin::Instance->ShowAlertDialog("Please Rate this game", "Rate US", "Cancel", NativeDialogType::RATEPOPUP);
}

void PluginManager::ShowRatePopUp(int levelNumber) {
    if (RatePromptDueAtLevel(levelNumber)) ShowRatePopUp();
}
