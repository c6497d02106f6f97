/*
 * Implements the hub's simple pass-throughs: toasts, the loading display, sharing and the promo
 * dialog go to the native bridge, while the rating and more-games actions open store addresses
 * directly. Calls that need the bridge or the server configuration do nothing while it is absent.
 */
#include "services/plugin_manager.h"

#include "services/server_data_handler.h"

#include "platform/application.h"
#include "platform/log.h"
#include "services/quorin_lib_handler.h"

void PluginManager::ShowToast(const std::string& msg) {
    if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->ShowToast(msg);
}

void Toast(const std::string& text) {
    if (PluginManager::Instance) PluginManager::Instance->ShowToast(text);
}

void PluginManager::ShowLoading() {
    if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->ShowLoading();
}

void PluginManager::DismissLoading() {
    if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->DismissLoading();
}

// The parameter type needs the leading :: because inside the class the plain name means this
// method, not the enumeration.
void PluginManager::NativeShare(::NativeShare nativeShare) {
    if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->NativeSharing(nativeShare);
}

// PROMOPAGE travels with the dialog, so its answer is handled as a promo code.
void PluginManager::ShowPromoPage(const std::string& msg, const std::string& yesButtonName, const std::string& noButtonName) {
    if (QuorinLibHandler_Quorin::Instance)
        QuorinLibHandler_Quorin::Instance->ShowAlertPromoCode(msg, yesButtonName, noButtonName, NativeDialogType::PROMOPAGE);
}

void PluginManager::OnPromoCodeSuccess(int /*gift*/) { ShowToast("Promo Code Applied Successfully..!"); }

void PluginManager::RateUS() { engine::Application::OpenURL("market://details?id=" + engine::Application::identifier()); }

void PluginManager::MoreGames() {
    if (!ServerDataHandler::Instance || !ServerDataHandler::Instance->CommonData) return;
    const std::string& target = ServerDataHandler::Instance->CommonData->MoreGames;
    // Example: "com.example.game" contains a dot and opens that game's page; "ExampleStudio" has
    // none and becomes a publisher search.
    if (target.find('.') != std::string::npos) engine::Application::OpenURL("market://details?id=" + target);
    else engine::Application::OpenURL("market://search?q=pub:" + target);
}

// Built from the hub's referenceDocuments settings, not from the documents the server delivered.
void PluginManager::CreateDefaultServerJSON() {
    engine::Debug::Log(ReferenceCommonData(referenceDocuments).ToJson());
    engine::Debug::Log(ReferenceBaseData(referenceDocuments).ToJson());
}
