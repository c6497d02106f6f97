// The hub's facade: play-services and Facebook pass-throughs, analytics pages, and the share
// and rate prompts as native dialogs.
#include <algorithm>

#include "services/plugin_manager.h"
#include "services/quorin_lib_handler.h"
#include "services/rate_pop_up.h"
#include "services/server_data_handler.h"

namespace {

const ::BaseData* LoadedBaseData() {
    if (!ServerDataHandler::Instance || !ServerDataHandler::Instance->BaseData) return nullptr;
    return &*ServerDataHandler::Instance->BaseData;
}

}  // namespace

// ---------------------------------------------------------------- play services and Facebook
// The play-services and Facebook handlers join the service object in later builds; until they
// do, their slots are empty and there is nothing to forward. Sign-in changes go to the reward
// dispatcher.

void PluginManager::ShowAcheivments() {}

void PluginManager::ShowLeaderboard() {}

void PluginManager::UnlockAchievment(const std::string& /*id*/) {}

void PluginManager::PushScoreToLeaderboard(const std::string& /*id*/, std::int64_t /*score*/) {}

void PluginManager::GoogleSignIn() {}

void PluginManager::GoogleSignInOnStart() {}

void PluginManager::OnSignIn(bool isSignIn) {
    if (RewardDispatcher::Instance) RewardDispatcher::Instance->OnSignInEvent(isSignIn);
}

void PluginManager::OnSignOut(bool isSignIn) {
    if (RewardDispatcher::Instance) RewardDispatcher::Instance->OnSignInEvent(isSignIn);
}

void PluginManager::FacebookLogin(std::int32_t /*signInType*/) {}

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
    QuorinLibHandler_Quorin::Instance->ShowAlertDialog(base->SharePopUp.message, "Share", "Cancel",
                                                       NativeDialogType::SHAREPOPUP);
}

void PluginManager::ShowSharePopUp(int levelNumber) {
    const ::BaseData* base = LoadedBaseData();
    if (!base) return;
    const auto& levels = base->SharePopUp.levelNumbers;
    if (std::find(levels.begin(), levels.end(), levelNumber) != levels.end()) ShowSharePopUp();
}

void PluginManager::ShowRatePopUp() {
    if (!LoadedBaseData() || !QuorinLibHandler_Quorin::Instance) return;
    QuorinLibHandler_Quorin::Instance->ShowAlertDialog("Please Rate this game", "Rate US", "Cancel",
                                                       NativeDialogType::RATEPOPUP);
}

void PluginManager::ShowRatePopUp(int levelNumber) {
    if (RatePromptDueAtLevel(levelNumber)) ShowRatePopUp();
}
