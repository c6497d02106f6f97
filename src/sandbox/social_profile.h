#pragma once
// The sandbox profile's sections for the social services:
//
//   "playServices": { "enabled": true, "signIn": "success", "failMessage": "...",
//                     "answerDelay": 0.1, "cloudFolder": "", "failOpen": false,
//                     "failRead": false, "failCommit": false }
//   "facebook":     { "enabled": true, "login": "success", "loginError": "...", "loggedIn": false,
//                     "userId": "1000001", "share": "success", "shareError": "...",
//                     "appRequest": "send", "requestRecipients": [], "answerDelay": 0.1,
//                     "graphTimeout": 10 }
//   "twitter":      { "enabled": true, "login": "success", "userName": "stunt_rider",
//                     "loginError": "...", "answerDelay": 0.1 }
//
// An empty cloud folder means the program's default: beside the data folder, never inside it.
#include <memory>
#include <string>

#include "platform/json.h"
#include "sandbox/facebook.h"
#include "sandbox/play_games.h"
#include "sandbox/twitter.h"

namespace sandbox {

class SandboxFacebookAppEvents;

struct SocialProfile {
    PlayGamesBehaviour playServices;
    FacebookBehaviour facebook;
    TwitterBehaviour twitter;
};

// The section names a profile may hold for these services.
inline constexpr const char* kSocialSections[] = {"playServices", "facebook", "twitter"};

// Reads the social sections of a profile document; false with the reason in `error`.
bool ReadSocialProfile(const engine::JsonValue& document, SocialProfile& social, std::string& error);

struct SocialServices {
    std::shared_ptr<SandboxPlayGames> playGames;
    std::shared_ptr<SandboxFacebook> facebook;
    std::shared_ptr<SandboxTwitter> twitter;
    void Flush();
};
// Installs the stand-ins the profile enables (the Facebook client starts the app-event log
// it is given when it initialises); a disabled one is left out.
SocialServices InstallSocialServices(const SocialProfile& social, std::shared_ptr<SandboxFacebookAppEvents> appEvents);
void UninstallSocialServices();

}  // namespace sandbox
