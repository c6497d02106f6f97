#include "services/quorin_lib_handler.h"

#include <algorithm>
#include <cctype>
#include <variant>

#include "platform/application.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/scenes.h"
#include "progress/game_constants.h"
#include "progress/game_data_handler.h"
#include "progress/scene_names.h"
#include "services/local_notification_handler.h"
#include "services/plugin_manager.h"
#include "services/server_data_handler.h"

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Native answers carry one text; anything else is read as an empty answer.
std::string AnswerText(const std::string& message, const engine::MessageArg& arg) {
    if (const auto* s = std::get_if<std::string>(&arg)) return *s;
    engine::Debug::LogWarning("QuorinLibHandler_Quorin: " + message + " arrived without a text argument");
    return {};
}

bool HubReportsInternet() { return PluginManager::Instance && PluginManager::isInternetAvailable; }

}  // namespace

void QuorinLibHandler_Quorin::Awake() {
    Instance = this;
    OnMessage("AlertCallback", [this](const engine::MessageArg& a) { AlertCallback(AnswerText("AlertCallback", a)); });
    OnMessage("PromoCallback", [this](const engine::MessageArg& a) { PromoCallback(AnswerText("PromoCallback", a)); });
    OnMessage("WebViewCallback", [this](const engine::MessageArg& a) { WebViewCallback(AnswerText("WebViewCallback", a)); });
    OnMessage("OnShareAppNotFound",
              [this](const engine::MessageArg& a) { OnShareAppNotFound(AnswerText("OnShareAppNotFound", a)); });
}

void QuorinLibHandler_Quorin::Start() {
    nativeFunctionalities = engine::NativeLibrary::New(kNativeClass);
    if (!nativeFunctionalities)
        engine::Debug::LogError(std::string("QuorinLibHandler_Quorin: the native class ") + kNativeClass +
                                " is not available; native toasts, dialogs and shares are off");
    Native("Initilize", {std::string(kReceiverObject)});
    Native("createNotificationChannel",
           {std::string("channel name"), std::string("channel_description"), std::string("channel_id")});
    if (LocalNotificationHandler_Quorin::Instance) LocalNotificationHandler_Quorin::Instance->CancelNotifications();
}

void QuorinLibHandler_Quorin::Native(const std::string& method, const engine::NativeArgs& args) {
    if (!nativeFunctionalities) {
        engine::Debug::LogWarning("QuorinLibHandler_Quorin: no native object for " + method);
        return;
    }
    nativeFunctionalities->Call(method, args);
}

// ---------------------------------------------------------------- native calls

bool QuorinLibHandler_Quorin::IsGameAlreadyInstalled(const std::string& packageName) {
    if (!nativeFunctionalities) return false;
    return nativeFunctionalities->CallBool("isAppInstalled", {packageName});
}

void QuorinLibHandler_Quorin::ShowToast(const std::string& msg) { Native("showMessage", {msg}); }

void QuorinLibHandler_Quorin::ShowLoading() { Native("showLoading", {std::string("Loading"), std::string("Wait")}); }

void QuorinLibHandler_Quorin::DismissLoading() { Native("dismissLoading"); }

void QuorinLibHandler_Quorin::NativeSharing(NativeShare nativeShare) {
    if (!HubReportsInternet()) {
        ShowToast("Internet Not Available");
        return;
    }
    if (nativeShare == NativeShare::COMMON) {
        Native("nativeIntentShare", {"https://play.google.com/store/apps/details?id=" + engine::Application::identifier()});
        return;
    }
    const ::BaseData* base = LoadedBaseData();
    if (!base) {
        // The share texts come with the configuration; online it is loaded moments after start.
        engine::Debug::LogWarning("QuorinLibHandler_Quorin: no configuration loaded yet; share not sent");
        return;
    }
    switch (nativeShare) {
        case NativeShare::FACEBOOK: Native("nativeShare", {std::string("com.facebook.katana"), base->Share.FacebookShare}); break;
        case NativeShare::TWITTER: Native("nativeShare", {std::string("com.twitter.android"), base->Share.TwitterShare}); break;
        case NativeShare::WHATSAPP: Native("nativeShare", {std::string("com.whatsapp"), base->Share.WhatsAppShare}); break;
        case NativeShare::INSTAGRAM:
            Native("nativeShare", {std::string("com.instagram.android"), base->Share.FacebookShare});
            break;
        default: break;
    }
}

void QuorinLibHandler_Quorin::LoadWebView() {
    if (!ServerDataHandler::Instance || !ServerDataHandler::Instance->CommonData) {
        engine::Debug::LogWarning("QuorinLibHandler_Quorin: no configuration loaded; exit page not prepared");
        return;
    }
    const ::ExitPage& page = ServerDataHandler::Instance->CommonData->ExitPage;
    const bool portrait = PluginManager::Instance && PluginManager::Instance->isPotraitGame;
    Native("showWebView", {portrait ? page.Portrait_Link : page.Landscape_Link, std::string(kReceiverObject)});
}

void QuorinLibHandler_Quorin::ShowWebView() {
    const std::string scene = engine::SceneManager::GetActiveScene().name;
    if (scene == scenes::kSample || scene == scenes::kBase || !PluginManager::isInternetAvailable) return;
    isWebViewShown = true;
    Native("showWebView");
}

void QuorinLibHandler_Quorin::HideWebView() {
    if (!PluginManager::isInternetAvailable) return;
    isWebViewShown = false;
    Native("hideWebView");
}

void QuorinLibHandler_Quorin::ShowAlertDialog(const std::string& msg, const std::string& YesNameButton,
                                              const std::string& NoNameButton, NativeDialogType type) {
    nativeDialogType = type;
    Native("showAlertDialog", {engine::Application::productName(), msg, YesNameButton, NoNameButton, false});
}

void QuorinLibHandler_Quorin::ShowAlertPromoCode(NativeDialogType type) {
    ShowAlertPromoCode("Enter PromoCode", "Apply", "Cancel", type);
}

void QuorinLibHandler_Quorin::ShowAlertPromoCode(const std::string& msg, const std::string& YesNameButton,
                                                 const std::string& NoNameButton, NativeDialogType type) {
    // The promo dialog's "no" answer arrives as an alert answer too: it must be read against
    // this dialog, not against whatever dialog was open before.
    nativeDialogType = type;
    Native("showAlertDialog", {engine::Application::productName(), msg, YesNameButton, NoNameButton, true});
}

void QuorinLibHandler_Quorin::HideIcon(std::int32_t HideDelayTime, std::int32_t UnHideDelaytime) {
    Native("hideIcon", {HideDelayTime, UnHideDelaytime});
}

void QuorinLibHandler_Quorin::UnHideIcon() { Native("unHideIcon"); }

void QuorinLibHandler_Quorin::SetLocalNotification(std::int32_t id, std::int64_t timeInMilliSeconds, const std::string& message) {
    Native("SetNotification",
           {id, timeInMilliSeconds, engine::Application::productName(), message, std::string("ic_onesignal_large_icon_default"),
            std::string("ic_stat_onesignal_default"), engine::Application::identifier(), std::string("channel_id")});
}

void QuorinLibHandler_Quorin::CancelNotification(std::int32_t id) { Native("CancelNotification", {id}); }

std::string QuorinLibHandler_Quorin::GetArchitecture() const { return Upper(engine::Application::Device().osArch.substr(0, 3)); }

// ---------------------------------------------------------------- native answers

void QuorinLibHandler_Quorin::AlertCallback(const std::string& answer) {
    switch (nativeDialogType) {
        case NativeDialogType::EXITPAGE:
            if (answer == "yes") engine::Application::Quit();
            break;
        case NativeDialogType::PROMOPAGE: break;
        case NativeDialogType::SHAREPOPUP:
            if (answer == "yes" && PluginManager::Instance) PluginManager::Instance->NativeShare(NativeShare::COMMON);
            break;
        case NativeDialogType::RATEPOPUP:
            if (answer == "yes" && PluginManager::Instance) {
                PluginManager::Instance->RateUS();
                if (::GameData* data = LoadedGameData()) data->isRated = true;
            }
            break;
        case NativeDialogType::UPDATEPOPUP:
            if (answer == "yes") {
                if (PluginManager::Instance) PluginManager::Instance->RateUS();
            } else if (answer == "no") {
                nativeDialogType = NativeDialogType::NONE;
                if (PluginManager::Instance) PluginManager::Instance->OnUpdateVersionCancel();
            }
            break;
        case NativeDialogType::NONE: break;
    }
}

void QuorinLibHandler_Quorin::PromoCallback(const std::string& code) {
    if (!PluginManager::isInternetAvailable) {
        ShowToast("Internet Not available");
        return;
    }
    const ::BaseData* base = LoadedBaseData();
    // An unset code must not turn an empty entry into a valid one.
    if (!base || base->Promo.PromoCode.empty() || Lower(code) != Lower(base->Promo.PromoCode)) {
        ShowToast("Invalid PromoCode");
        return;
    }
    ::GameData* data = LoadedGameData();
    if (!data) {
        // Without the record the one-time use could not be kept.
        engine::Debug::LogError("QuorinLibHandler_Quorin: no local game data; promo code not applied");
        return;
    }
    if (data->isPromoCodeApplied) {
        ShowToast("Promo Code is valid for one time..!");
        return;
    }
    if (PluginManager::Instance) PluginManager::Instance->OnPromoCodeSuccess(base->Promo.PromoCoins);
    data->isPromoCodeApplied = true;
    ShowToast("Promo Code Applied Successfully..!");
}

void QuorinLibHandler_Quorin::WebViewCallback(const std::string& action) {
    if (action == "close") {
        SaveLocalGameData();
        engine::Application::Quit();
    } else if (action == "no") {
        HideWebView();
    } else if (action == "rateit") {
        if (PluginManager::Instance) PluginManager::Instance->RateUS();
        else engine::Application::OpenURL("market://details?id=" + engine::Application::identifier());
    }
}

void QuorinLibHandler_Quorin::OnShareAppNotFound(const std::string& packageName) {
    if (packageName == "com.facebook.katana") ShowToast("Facebook App Not Installed");
    else if (packageName == "com.whatsapp") ShowToast("WhatsApp  Not Installed");
    else if (packageName == "com.twitter.android") ShowToast("Twitter App Not Installed");
    else if (packageName == "com.instagram.android") ShowToast("Instagram App Not Installed");
}

// ---------------------------------------------------------------- frame and application events

void QuorinLibHandler_Quorin::Update() {
    if (!engine::Input::GetKeyDown(engine::KeyCode::Escape)) return;
    if (PluginManager::isInternetAvailable) {
        if (isWebViewShown) HideWebView();
        else ShowWebView();
    } else {
        ShowAlertDialog("Do you want to exit?", "Yes", "No", NativeDialogType::EXITPAGE);
    }
}

void QuorinLibHandler_Quorin::OnApplicationPause(bool paused) {
    // Back from the store without updating: the player still gets into the game.
    if (!paused && nativeDialogType == NativeDialogType::UPDATEPOPUP) {
        nativeDialogType = NativeDialogType::NONE;
        if (PluginManager::Instance) PluginManager::Instance->OnUpdateVersionCancel();
    }
}

void QuorinLibHandler_Quorin::OnApplicationQuit() {
    if (LoadedGameData()) SaveLocalGameData();
}

void QuorinLibHandler_Quorin::SaveLocalGameData() {
    if (!GameDataHandler::Instance) return;
    GameDataHandler::Instance->SetLocalData(GameConstants_Quorin::LocalGameDataPath(), GameDataHandler::Instance->GameData);
}
