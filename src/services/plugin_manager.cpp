#include "services/plugin_manager.h"

#include "services/server_data_handler.h"

#include "platform/application.h"
#include "platform/log.h"
#include "services/quorin_lib_handler.h"

void PluginManager::ShowToast(const std::string& msg) {
    if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->ShowToast(msg);
}

void PluginManager::ShowLoading() {
    if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->ShowLoading();
}

void PluginManager::DismissLoading() {
    if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->DismissLoading();
}

void PluginManager::NativeShare(::NativeShare nativeShare) {
    if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->NativeSharing(nativeShare);
}

void PluginManager::ShowPromoPage(const std::string& msg, const std::string& yesButtonName,
                                  const std::string& noButtonName) {
    if (QuorinLibHandler_Quorin::Instance)
        QuorinLibHandler_Quorin::Instance->ShowAlertPromoCode(msg, yesButtonName, noButtonName,
                                                              NativeDialogType::PROMOPAGE);
}

void PluginManager::OnPromoCodeSuccess(int /*gift*/) { ShowToast("Promo Code Applied Successfully..!"); }

void PluginManager::RateUS() { engine::Application::OpenURL("market://details?id=" + engine::Application::identifier()); }

void PluginManager::MoreGames() {
    if (!ServerDataHandler::Instance || !ServerDataHandler::Instance->CommonData) return;
    const std::string& target = ServerDataHandler::Instance->CommonData->MoreGames;
    if (target.find('.') != std::string::npos) engine::Application::OpenURL("market://details?id=" + target);
    else engine::Application::OpenURL("market://search?q=pub:" + target);
}

void PluginManager::RequestRewardedVideoAd() {
    // No configuration: nothing to choose from. With one, the advert network handlers do the
    // loading; none is installed in this build yet, so no request can start.
    if (!ServerDataHandler::Instance || !ServerDataHandler::Instance->BaseData) return;
}

void PluginManager::RequestInterstitial() {
    // As for rewarded videos: without a configuration there is nothing to choose from, and no
    // advert network handler is installed in this build yet.
    if (!ServerDataHandler::Instance || !ServerDataHandler::Instance->BaseData) return;
}

// ---------------------------------------------------------------- level-page adverts (interim)
void PluginManager::ShowRewardedVideoAd(RewardType_Quorin /*placement*/) {
    if (!isInternetAvailable) {
        ShowToast("Network Not Available");
        return;
    }
    ShowToast("No Ads please try later...");
}

void PluginManager::ShowLevelCompletedInterstitialAd() { SetReachedPage(AnalyticsHandler_Quorin::Page::Level_Completed); }

void PluginManager::ShowLevelFailedInterstitialAd() { SetReachedPage(AnalyticsHandler_Quorin::Page::Level_Failed); }
// ---------------------------------------------------------------- end of level-page adverts

void PluginManager::CreateDefaultServerJSON() {
    engine::Debug::Log(ReferenceCommonData(referenceDocuments).ToJson());
    engine::Debug::Log(ReferenceBaseData(referenceDocuments).ToJson());
}
