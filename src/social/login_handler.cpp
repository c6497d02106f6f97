/*
 * Carries a sign-in from the tap on a login button to the stored result. LoginSceneCalls checks
 * the two agreement boxes and calls LoginHandler::Login, which hands over to the Facebook or
 * Twitter handler or finishes a guest at once. Each route reports back through
 * OnAuthenticationFinished, which clears signingIn, loads the next scene and stores the type and
 * name of a successful social sign-in. The static getters then answer from those preferences,
 * while the picture comes from the live Facebook handler.
 */
#include "social/login_handler.h"

#include "platform/application.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "progress/pref_keys.h"
#include "services/plugin_manager.h"
#include "social/facebook_handler.h"
#include "social/graph_records.h"

const char* ToString(LoginHandler::LoginType type) {
    switch (type) {
        case LoginHandler::LoginType::GUEST: return "GUEST";
        case LoginHandler::LoginType::FACEBOOK: return "FACEBOOK";
        case LoginHandler::LoginType::TWITTER: return "TWITTER";
    }
    // Reached when a stored integer outside 0 to 2 has been cast to LoginType, as isAuthenticated
    // may do.
    return "UNKNOWN";
}

// ---------------------------------------------------------------- LoginHandler

void LoginHandler::Awake() { Instance = this; }

// The check comes before loginType is written, so a refused tap cannot relabel the sign-in that is
// still running. loginType must in turn be set before the switch, because OnAuthenticationFinished
// reads it and a guest reaches that method within this same call.
void LoginHandler::Login(LoginType type) {
    if (signingIn) {
        engine::Debug::Log(std::string("Login: a ") + ToString(loginType) + " sign-in is under way; " + ToString(type) +
                           " is not started");
        return;
    }
    loginType = type;
    switch (type) {
        case LoginType::GUEST: OnAuthenticationFinished(false); break;
        case LoginType::FACEBOOK:
            // Leaving before signingIn is set keeps the other buttons working when there is no
            // handler to answer.
            if (!FacebookHandler_Quorin::Instance) break;
            // Without a connection Facebook only toasts and never answers: nothing is under way.
            signingIn = PluginManager::isInternetAvailable;
            FacebookHandler_Quorin::Instance->Login(FacebookHandler_Quorin::SignIn::Authenticattion);
            break;
        case LoginType::TWITTER:
            if (!TwitterHandler::Instance) break;
            // Set before the call, since TwitterHandler::Login can finish at once when no client
            // is installed; setting it afterwards would leave the flag on for good.
            signingIn = true;
            TwitterHandler::Instance->Login();
            break;
    }
}

// Ends all three routes. A guest arrives with false and still moves on to the next scene, whereas
// a social sign-in that failed stays on the login scene, where the cleared signingIn lets the
// player try again.
void LoginHandler::OnAuthenticationFinished(bool isLoggedIn) {
    signingIn = false;
    engine::Debug::LogError(std::string(ToString(loginType)) + " " + (isLoggedIn ? "True" : "False"));
    if (loginType == LoginType::GUEST) engine::PlayerPrefs::SetInt(PrefKeys::login_scene_guest_chosen, 1);
    if ((loginType == LoginType::GUEST || isLoggedIn) && PluginManager::Instance)
        engine::SceneManager::LoadScene(PluginManager::Instance->NextScene);
    // Guests are left out, so the stored type is written here as 1 or 2 and its mere presence
    // means a social sign-in. The name stays empty if the handler that holds it has gone.
    if (loginType != LoginType::GUEST && isLoggedIn) {
        engine::PlayerPrefs::SetInt(PrefKeys::login_page_authetication_type, static_cast<std::int32_t>(loginType));
        std::string name;
        if (loginType == LoginType::FACEBOOK && FacebookHandler_Quorin::Instance)
            name = FacebookHandler_Quorin::Instance->userName;
        if (loginType == LoginType::TWITTER && TwitterHandler::Instance) name = TwitterHandler::Instance->GetName();
        engine::PlayerPrefs::SetString(PrefKeys::player_name, name);
    }
}

// Tests for the key, not its value: a guest never writes it and SignOut deletes it.
bool LoginHandler::isAuthenticated() {
    if (!engine::PlayerPrefs::HasKey(PrefKeys::login_page_authetication_type)) return false;
    const auto type = static_cast<LoginType>(engine::PlayerPrefs::GetInt(PrefKeys::login_page_authetication_type));
    engine::Debug::LogError(std::string("isAuthenticated:::") + ToString(type));
    return true;
}

std::int32_t LoginHandler::getAuthenticatedType() {
    // The default is 100 because GetInt's answer must not be mistaken for GUEST, which is 0.
    const std::int32_t type = engine::PlayerPrefs::GetInt(PrefKeys::login_page_authetication_type, kNoLogin);
    engine::Debug::LogError("getAuthenticatedType:::" + std::to_string(type));
    return type;
}

std::string LoginHandler::GetName() {
    if (!isAuthenticated()) return "Player";
    return engine::PlayerPrefs::GetString(PrefKeys::player_name);
}

// Null for guests and Twitter players, and also while the Facebook handler is absent or holds no
// picture, so callers need a picture of their own to fall back on.
std::shared_ptr<engine::Sprite> LoginHandler::getProfilePicture() {
    if (getAuthenticatedType() != static_cast<std::int32_t>(LoginType::FACEBOOK)) return nullptr;
    if (!FacebookHandler_Quorin::Instance || !FacebookHandler_Quorin::Instance->PlayerProfilePic) return nullptr;
    return ConvertToSprite(FacebookHandler_Quorin::Instance->PlayerProfilePic);
}

std::shared_ptr<engine::Sprite> LoginHandler::ConvertToSprite(std::shared_ptr<engine::Texture2D> texture) {
    if (!texture) return nullptr;
    // Measured before the texture is moved into Create, as the moved-from pointer is empty. A 200
    // by 100 texture gives the rectangle 0, 0, 200, 100, which is the whole picture.
    const engine::Rect whole{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
    return engine::Sprite::Create(std::move(texture), whole);
}

// The type is read first because it decides which service to sign out of, and the key is deleted
// further down. The note that the guest route was chosen is left in place.
void LoginHandler::SignOut() {
    const std::int32_t type = engine::PlayerPrefs::GetInt(PrefKeys::login_page_authetication_type, kNoLogin);
    if (type == static_cast<std::int32_t>(LoginType::TWITTER) && TwitterHandler::Instance) TwitterHandler::Instance->SignOut();
    if (type == static_cast<std::int32_t>(LoginType::FACEBOOK) && FacebookHandler_Quorin::Instance)
        FacebookHandler_Quorin::Instance->SignOut();
    engine::PlayerPrefs::DeleteKey(PrefKeys::login_page_authetication_type);
    engine::PlayerPrefs::DeleteKey(PrefKeys::player_name);
    engine::Debug::LogError("Sign OUt Successfully");
}

// ---------------------------------------------------------------- LoginSceneCalls

bool LoginSceneCalls::CheckAgreements() {
    // A checkbox that is not wired up counts as not ticked. The first box that fails ends the
    // check, so the player sees one toast at a time.
    if (!privacyPolicyCheckbox || !privacyPolicyCheckbox->isOn()) {
        Toast("Please Agree Privacy Policy");
        return false;
    }
    if (!userAgreementCheckbox || !userAgreementCheckbox->isOn()) {
        Toast("Please Agree User Agreement");
        return false;
    }
    return true;
}

void LoginSceneCalls::Guest() {
    if (!CheckAgreements()) return;
    // Tested before the loading panel is shown: Login would ignore the call and the panel would
    // stay up with no scene on its way.
    if (LoginHandler::Instance && LoginHandler::Instance->signingIn) return;  // a social sign-in is under way
    if (Loading) Loading->SetActive(true);
    if (LoginHandler::Instance) LoginHandler::Instance->Login(LoginHandler::LoginType::GUEST);
}

void LoginSceneCalls::Facebook() {
    if (CheckAgreements() && LoginHandler::Instance) LoginHandler::Instance->Login(LoginHandler::LoginType::FACEBOOK);
}

void LoginSceneCalls::Twitter() {
    if (CheckAgreements() && LoginHandler::Instance) LoginHandler::Instance->Login(LoginHandler::LoginType::TWITTER);
}

void LoginSceneCalls::PrivacyPolicy() {
    if (!privacyPolicyURL.empty()) engine::Application::OpenURL(privacyPolicyURL);
}

void LoginSceneCalls::UserAgreements() {
    if (!userAgreementURL.empty()) engine::Application::OpenURL(userAgreementURL);
}

// ---------------------------------------------------------------- TwitterHandler

void TwitterHandler::Awake() { Instance = this; }

void TwitterHandler::Start() {
    if (engine::TwitterClient* client = engine::TwitterClient::Installed()) client->Init();
}

void TwitterHandler::Login() {
    engine::TwitterClient* client = engine::TwitterClient::Installed();
    if (!client) {
        engine::Debug::LogError("Twitter is not on this device");
        // A missing client is reported as a failed sign-in, which releases the signingIn flag that
        // LoginHandler set before calling.
        if (LoginHandler::Instance) LoginHandler::Instance->OnAuthenticationFinished(false);
        return;
    }
    engine::Ref<TwitterHandler> self(this);
    client->LogIn(
        [self](const engine::TwitterClient::Session& session) {
            if (self) self->LoginCompleteWithCompose(session);
        },
        [](const engine::TwitterClient::ApiError& error) {
            engine::Debug::LogError(error.message);
            if (LoginHandler::Instance) LoginHandler::Instance->OnAuthenticationFinished(false);
        });
}

void TwitterHandler::LoginCompleteWithCompose(const engine::TwitterClient::Session& session) {
    // Name must be in place before OnAuthenticationFinished, which reads it back through GetName
    // to store it as the player's name.
    Name = SocialName(session.userName);
    if (LoginHandler::Instance) LoginHandler::Instance->OnAuthenticationFinished(true);
    engine::Debug::LogError(Name);
}

void TwitterHandler::SignOut() {
    if (engine::TwitterClient* client = engine::TwitterClient::Installed()) client->LogOut();
}
