#pragma once
// Social sign-in for the login scene: play as a guest, or sign in with Facebook or Twitter.
// LoginHandler (on the "PluginManager" service object) runs the chosen sign-in, remembers a
// successful one and the player's name in the stored preferences, and moves on to the hub's
// next scene; LoginSceneCalls is the login scene's panel; TwitterHandler wraps the Twitter
// client as FacebookHandler_Quorin wraps Facebook.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/twitter.h"
#include "platform/ui.h"

class LoginHandler : public engine::Component {
public:
    enum class LoginType : std::int32_t { GUEST = 0, FACEBOOK = 1, TWITTER = 2 };
    // What getAuthenticatedType answers when no social sign-in is remembered.
    static constexpr std::int32_t kNoLogin = 100;

    inline static engine::Ref<LoginHandler> Instance;
    LoginType loginType = LoginType::GUEST;  // the sign-in in progress
    // A social sign-in has started and not finished: further Login calls are ignored, so a
    // double tap opens one sign-in and loads the next scene once.
    bool signingIn = false;

    void Awake() override;

    void Login(LoginType type);
    // Called by the Facebook and Twitter handlers when their sign-in has ended.
    void OnAuthenticationFinished(bool isLoggedIn);
    // The stored sign-in; readable from anywhere, with or without a handler.
    [[nodiscard]] static bool isAuthenticated();
    [[nodiscard]] static std::int32_t getAuthenticatedType();
    [[nodiscard]] static std::string GetName();
    [[nodiscard]] static std::shared_ptr<engine::Sprite> getProfilePicture();
    [[nodiscard]] static std::shared_ptr<engine::Sprite> ConvertToSprite(std::shared_ptr<engine::Texture2D> texture);
    void SignOut();
};

[[nodiscard]] const char* ToString(LoginHandler::LoginType type);

class LoginSceneCalls : public engine::Component {
public:
    engine::Ref<engine::GameObject> Loading;
    engine::Ref<engine::Toggle> privacyPolicyCheckbox;
    engine::Ref<engine::Toggle> userAgreementCheckbox;
    // The pages behind the two links; settings, empty by default (then nothing opens).
    std::string privacyPolicyURL;
    std::string userAgreementURL;

    void Guest();
    void Facebook();
    void Twitter();
    bool CheckAgreements();
    void PrivacyPolicy();
    void UserAgreements();
};

class TwitterHandler : public engine::Component {
public:
    inline static engine::Ref<TwitterHandler> Instance;

    void Awake() override;
    void Start() override;
    void Login();
    void LoginCompleteWithCompose(const engine::TwitterClient::Session& session);
    [[nodiscard]] const std::string& GetName() const { return Name; }
    void SignOut();

private:
    std::string Name;
};
