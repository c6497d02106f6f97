/*
 * Runs a Facebook sign-in from request to outcome and then does what the sign-in was for. Login
 * stores its purpose in signIn, and the client's answer passes through AuthCallback, LoadName and
 * NameCallBack to OnFacebookAuthenticated, which tells the listener list or LoginHandler, or
 * starts the share that ends in RewardDispatcher. A session that is already open skips the login
 * and name steps. The profile picture loads alongside, and no outcome waits for it. Client
 * callbacks hold a Ref and do nothing once the component is gone.
 */
#include "social/facebook_handler.h"

#include <vector>

#include "platform/analytics.h"
#include "platform/log.h"
#include "platform/web.h"
#include "services/main_thread.h"
#include "services/plugin_manager.h"
#include "services/quorin_lib_handler.h"
#include "services/reward_dispatch.h"
#include "services/server_data_handler.h"
#include "social/graph_picture.h"
#include "social/graph_records.h"
#include "social/login_handler.h"

namespace {

engine::FacebookClient* Client() { return engine::FacebookClient::Installed(); }

}  // namespace

void FacebookHandler_Quorin::Awake() {
    Instance = this;
    engine::Ref<FacebookHandler_Quorin> self(this);
    OnMessage("FacebookLogin", [self](const engine::MessageArg& arg) {
        if (self && std::holds_alternative<int>(arg)) self->Login(static_cast<SignIn>(std::get<int>(arg)));
    });
    OnMessage("FacebookInitialize", [self] {
        if (self) self->Initialize();
    });
}

void FacebookHandler_Quorin::OnDestroy() {
    FacebookAuthenticated.Clear();
    FacebookAuthenticateFailed.Clear();
}

void FacebookHandler_Quorin::Initialize() {
    engine::FacebookClient* client = Client();
    if (!client) return;
    // A client that is already initialized skips Init and only gets ActivateApp. Otherwise
    // isInitialized turns true when the client calls back, not when Init is called.
    if (client->IsInitialized()) {
        client->ActivateApp();
        isInitialized = true;
        return;
    }
    engine::Ref<FacebookHandler_Quorin> self(this);
    client->Init([self] {
        engine::FacebookClient* c = Client();
        if (!self || !c) return;
        c->ActivateApp();
        self->isInitialized = true;
    });
}

void FacebookHandler_Quorin::Login(SignIn purpose) {
    engine::FacebookClient* client = Client();
    // Without the Facebook app, whose Android package this is, share dialogs are set to web mode.
    // A missing QuorinLibHandler_Quorin counts as the app being absent.
    if (!QuorinLibHandler_Quorin::Instance || !QuorinLibHandler_Quorin::Instance->IsGameAlreadyInstalled("com.facebook.katana"))
        if (client) client->SetShareDialogMode(engine::FacebookClient::ShareDialogMode::Web);
    if (!PluginManager::isInternetAvailable) {
        Toast("Internet Not Available");
        return;
    }
    // Kept in a field because AuthCallback, NameCallBack and ShareCallback read it later. It holds
    // one purpose, that of the latest Login that got past the internet test.
    signIn = purpose;
    if (!client) {
        engine::Debug::LogError("Facebook is not on this device; the sign-in fails");
        OnFacebookAuthenticationFailed(signIn);
        return;
    }
    // With an open session the outcome is reported at once; LoadName is not called, so userName
    // keeps its value.
    if (client->IsLoggedIn()) {
        LoadProfilePicture();
        OnFacebookAuthenticated(signIn);
        return;
    }
    engine::Ref<FacebookHandler_Quorin> self(this);
    client->LogInWithReadPermissions(std::vector<std::string>(std::begin(kPermissions), std::end(kPermissions)),
                                     [self](const engine::FacebookClient::LoginResult& result) {
                                         if (self) self->AuthCallback(result);
                                     });
}

void FacebookHandler_Quorin::AuthCallback(const engine::FacebookClient::LoginResult& result) {
    engine::FacebookClient* client = Client();
    // The client's session decides, not the result: a login that ends without a session and
    // without error text fails with no log entry.
    if (!client || !client->IsLoggedIn()) {
        if (!result.error.empty()) engine::Debug::LogError("Facebook login: " + result.error);
        OnFacebookAuthenticationFailed(signIn);
        return;
    }
    // Success is not reported here but from NameCallBack, so that userName is set by the time
    // listeners run.
    LoadProfilePicture();
    LoadName();
}

void FacebookHandler_Quorin::LoadName() {
    engine::FacebookClient* client = Client();
    if (!client) return;
    engine::Ref<FacebookHandler_Quorin> self(this);
    client->API(kNameRequest, engine::FacebookClient::HttpMethod::GET, [self](const engine::FacebookClient::GraphResult& result) {
        if (self) self->NameCallBack(result);
    });
}

// The name is optional: with no readable one userName becomes empty and the sign-in still counts
// as successful. The text is parsed even beside an error, and a non-object is logged only when no
// error was logged already.
void FacebookHandler_Quorin::NameCallBack(const engine::FacebookClient::GraphResult& result) {
    std::string name;
    if (!result.error.empty()) engine::Debug::LogError("Facebook name: " + result.error.substr(0, 300));
    if (const auto doc = engine::JsonValue::Parse(result.rawResult); doc && doc->isObject()) {
        engine::json::Get(*doc, "name", name);
    } else if (result.error.empty()) {
        engine::Debug::LogError("Facebook name: the answer is not a JSON object");
    }
    userName = SocialName(name);
    OnFacebookAuthenticated(signIn);
}

void FacebookHandler_Quorin::LoadProfilePicture() {
    engine::FacebookClient* client = Client();
    if (!client || !PluginManager::isInternetAvailable) return;
    graph::RequestPicture(*client, kPictureRequest, *this);
}

std::string FacebookHandler_Quorin::DeserializePictureUrl(const std::string& result) { return graph::PictureUrl(result); }

void FacebookHandler_Quorin::DownloadPicture(const std::string& url,
                                             std::function<void(std::shared_ptr<engine::Texture2D>)> callback) {
    StartCoroutine(Download(url, std::move(callback)));
}

engine::Coroutine FacebookHandler_Quorin::Download(std::string url,
                                                   std::function<void(std::shared_ptr<engine::Texture2D>)> callback) {
    auto request = graph::PictureDownload(
        url, pictureTimeOut, PluginManager::Instance ? PluginManager::Instance->pictureMaxBytes : 0, graphPictureRoot);
    co_await request->Send();
    if (!request->succeeded() || !request->texture()) {
        engine::Debug::LogWarning("Facebook picture: " + url.substr(0, 120) + " gave no picture (" + request->error() + ")");
        co_return;
    }
    callback(request->texture());
}

void FacebookHandler_Quorin::MyPictureCallback(std::shared_ptr<engine::Texture2D> texture) {
    if (!texture) return;
    PlayerProfilePic = std::move(texture);
    engine::Debug::LogError("Facebook Profile Picture Loaded:::" + PlayerProfilePic->name);
}

void FacebookHandler_Quorin::OnFacebookAuthenticated(SignIn purpose) {
    switch (purpose) {
        case SignIn::SHARE:
        case SignIn::SHAREPOPUP: {
            engine::Ref<FacebookHandler_Quorin> self(this);
            MainThread::Call([self] {
                if (self) self->FacebookshareMainThread();
            });
            break;
        }
        case SignIn::NONE: FacebookAuthenticated.Invoke(SignIn::NONE); break;
        case SignIn::Authenticattion:
            if (LoginHandler::Instance) LoginHandler::Instance->OnAuthenticationFinished(true);
            break;
    }
}

void FacebookHandler_Quorin::OnFacebookAuthenticationFailed(SignIn purpose) {
    // Only NONE and Authenticattion have someone to tell; a share whose sign-in fails ends here
    // without a dialog or a reward.
    switch (purpose) {
        case SignIn::NONE: FacebookAuthenticateFailed.Invoke(SignIn::NONE); break;
        case SignIn::Authenticattion:
            if (LoginHandler::Instance) LoginHandler::Instance->OnAuthenticationFinished(false);
            break;
        case SignIn::SHARE:
        case SignIn::SHAREPOPUP: break;
    }
}

void FacebookHandler_Quorin::FacebookshareMainThread() {
    engine::FacebookClient* client = Client();
    // The link comes from the server data, so until BaseData is there the share ends without a
    // dialog or a reward.
    if (!client || !ServerDataHandler::Instance || !ServerDataHandler::Instance->BaseData) return;
    engine::Ref<FacebookHandler_Quorin> self(this);
    client->ShareLink(ServerDataHandler::Instance->BaseData->Share.FacebookShare, "", "", "",
                      [self](const engine::FacebookClient::ShareResult& result) {
                          if (self) self->ShareCallback(result);
                      });
}

void FacebookHandler_Quorin::ShareCallback(const engine::FacebookClient::ShareResult& result) {
    if (!result.error.empty()) Toast(result.error);
    if (!result.error.empty() || result.cancelled) {
        engine::Debug::LogError(result.error);
        return;
    }
    // signIn tells the two share purposes apart: the dispatcher gets 2 for SHARE and 3 for
    // SHAREPOPUP. Errors and cancelled dialogs have returned above, so they earn nothing.
    if (RewardDispatcher::Instance) RewardDispatcher::Instance->OnFacebookShare(static_cast<std::int32_t>(signIn));
}

void FacebookHandler_Quorin::LogEvent(const std::string& page) {
    engine::FacebookAppEvents* events = engine::FacebookAppEvents::Installed();
    // Events are not queued: one logged before the app events are initialized is dropped.
    if (!events || !events->IsInitialized()) return;
    events->LogAppEvent(page, 1);
}

void FacebookHandler_Quorin::LogEvent(const std::string& page, int levelNo) {
    engine::FacebookAppEvents* events = engine::FacebookAppEvents::Installed();
    if (!events || !events->IsInitialized()) return;
    // page serves as the event's name and as the key of its parameter: LogEvent("Win", 7) logs
    // "Win" with the parameter Win = 7.
    events->LogAppEvent(page, 1, {{page, static_cast<std::int64_t>(levelNo)}});
}

// Ends the client's session only; userName, PlayerProfilePic and signIn keep their values.
void FacebookHandler_Quorin::SignOut() {
    if (engine::FacebookClient* client = Client(); client && client->IsLoggedIn()) client->LogOut();
}
