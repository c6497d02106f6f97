#pragma once
// Stand-in for the Facebook client. The log-in dialog answers as the profile says (signed in,
// cancelled, failed with a message, or never); a signed-in dialog gets the player's access
// token from the Graph side's token endpoint, so every Graph request that follows goes over
// real HTTP to the Graph root and is checked there. The token is kept in memory only and never
// written out. Link shares, game requests and activations are recorded in the service event
// log ("facebook" lines) and printed as device events.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/facebook.h"
#include "sandbox/main_loop_mailbox.h"

namespace sandbox {

class SandboxFacebookAppEvents;

struct FacebookBehaviour {
    bool enabled = true;
    // The log-in dialog: "success", "cancel", "fail" or "wait" (never answers).
    std::string login = "success";
    std::string loginError = "Login failed: the Facebook servers could not be reached";
    // A session remembered from an earlier run: signed in once the client has started.
    bool loggedIn = false;
    std::string userId = "1000001";
    // The share dialog: "success", "cancel" or "fail" (with shareError).
    std::string share = "success";
    std::string shareError = "The link could not be shared";
    // The game-request dialog: "send" (to the friends below, or else the first friend listed)
    // or "cancel".
    std::string appRequest = "send";
    std::vector<std::string> requestRecipients;
    double answerDelay = 0.1;  // seconds the player spends on a dialog
    double graphTimeout = 10;  // seconds for one Graph request
    // Filled in by the program from its settings: where the Graph API is, and the app's id.
    std::string graphRoot;
    std::string appId = "stuntline-sandbox";
    bool operator==(const FacebookBehaviour&) const = default;
};

class SandboxFacebook final : public engine::FacebookClient {
public:
    struct State {
        bool initialized = false;
        int activations = 0;
        int loginDialogs = 0;
        std::vector<std::string> grantedPermissions;
        std::vector<std::string> shares;        // "<dialog mode> <address>"
        std::vector<std::string> requestsSent;  // "<request id> to <ids>: <message>"
        int graphRequests = 0;
    };

    explicit SandboxFacebook(FacebookBehaviour behaviour = {}, std::shared_ptr<SandboxFacebookAppEvents> appEvents = {});
    ~SandboxFacebook() override;

    bool IsInitialized() override;
    void Init(std::function<void()> onInitComplete) override;
    void ActivateApp() override;
    bool IsLoggedIn() override;
    void SetShareDialogMode(ShareDialogMode mode) override;
    ShareDialogMode shareDialogMode() override;
    void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                  std::function<void(const LoginResult&)> callback) override;
    void LogOut() override;
    void API(const std::string& query, HttpMethod method, std::function<void(const GraphResult&)> callback) override;
    void ShareLink(const std::string& contentURL, const std::string& contentTitle, const std::string& contentDescription,
                   const std::string& photoURL, std::function<void(const ShareResult&)> callback) override;
    void AppRequest(const std::string& message, const std::vector<std::string>& to, const std::string& data,
                    const std::string& title, std::function<void(const AppRequestResult&)> callback) override;

    // The player finishes a log-in dialog left open ("wait").
    bool AnswerLogin(bool success);
    // Replaces the session's token (tests: a token the Graph side never issued).
    void SetAccessTokenForTesting(std::string token);

    [[nodiscard]] State state();
    [[nodiscard]] FacebookBehaviour behaviour() const { return behaviour_; }
    void SetBehaviour(FacebookBehaviour behaviour) { behaviour_ = std::move(behaviour); }
    MainLoopMailbox& mailbox() { return mailbox_; }

private:
    void Record(const std::string& event, const std::string& detail);
    void FetchToken(std::function<void(const std::string& error)> then);
    void Send(const std::string& query, const std::string& method, const std::string& body,
              std::function<void(const GraphResult&)> callback);
    void SendRequestTo(const std::vector<std::string>& to, const std::string& message,
                       std::function<void(const AppRequestResult&)> callback);

    FacebookBehaviour behaviour_;
    std::shared_ptr<SandboxFacebookAppEvents> appEvents_;
    std::mutex mutex_;
    State state_;
    std::string accessToken_;
    ShareDialogMode dialogMode_ = ShareDialogMode::Automatic;
    std::vector<std::function<void(bool)>> waitingLogins_;
    MainLoopMailbox mailbox_;
};

}  // namespace sandbox
