#pragma once
// The game's single gateway to Facebook: starts the client once the remote configuration is
// in, signs the player in with read permissions for one of four purposes, loads the player's
// name and 128 x 128 profile picture, shares the game's link, reports app events and signs
// out. Lives on the "PluginManager" service object.
//
// The hub reaches it without knowing it, by named messages to the service object:
// "FacebookLogin" (an int: the sign-in purpose) and "FacebookInitialize".
#include <cstdint>
#include <memory>
#include <string>

#include "platform/facebook.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "platform/ui.h"
#include "social/listener_list.h"

class FacebookHandler_Quorin : public engine::Component {
public:
    enum class SignIn : std::int32_t { NONE = 0, Authenticattion = 1, SHARE = 2, SHAREPOPUP = 3 };

    inline static engine::Ref<FacebookHandler_Quorin> Instance;
    // Listeners of a plain (NONE) sign-in's outcome, such as the friends screen.
    inline static ListenerList<SignIn> FacebookAuthenticated;
    inline static ListenerList<SignIn> FacebookAuthenticateFailed;

    // The read permissions asked at sign-in, in this order.
    static constexpr const char* kPermissions[] = {"public_profile", "email", "user_friends"};
    static constexpr const char* kNameRequest = "me?fields=name";
    static constexpr const char* kPictureRequest = "/me/picture?g&width=128&height=128&redirect=false";

    bool isInitialized = false;
    std::string userName;  // empty until loaded
    SignIn signIn = SignIn::NONE;
    std::shared_ptr<engine::Texture2D> PlayerProfilePic;
    // Seconds for a picture download; a setting.
    float pictureTimeOut = 15;
    // Picture addresses from Graph are downloaded from public internet hosts only, except those
    // under the Graph side's own picture address (a setting; empty: none).
    std::string graphPictureRoot;

    void Awake() override;
    void OnDestroy() override;

    void Initialize();
    void Login(SignIn signIn);
    void LoadProfilePicture();
    void LoadName();
    void OnFacebookAuthenticated(SignIn signIn);
    void OnFacebookAuthenticationFailed(SignIn signIn);
    void AuthCallback(const engine::FacebookClient::LoginResult& result);
    void NameCallBack(const engine::FacebookClient::GraphResult& result);
    void ShareCallback(const engine::FacebookClient::ShareResult& result);
    void FacebookshareMainThread();
    // `data` → `url` of a picture answer; "" when missing or not a web address.
    static std::string DeserializePictureUrl(const std::string& result);
    void DownloadPicture(const std::string& url, std::function<void(std::shared_ptr<engine::Texture2D>)> callback);
    void MyPictureCallback(std::shared_ptr<engine::Texture2D> texture);
    void LogEvent(const std::string& page);
    void LogEvent(const std::string& page, int levelNo);
    void SignOut();

private:
    engine::Coroutine Download(std::string url, std::function<void(std::shared_ptr<engine::Texture2D>)> callback);
};
