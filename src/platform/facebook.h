#pragma once
// The Facebook client: start-up, sign-in with read permissions, Graph requests, link sharing,
// game requests and sign-out. (Its app-event log is platform/analytics.h's FacebookAppEvents.)
//
// Every callback runs on the main loop, never inside the call that asked for it. Graph answers
// are handed over as the raw text the Graph API sent; reading them is the game's business.
//
// Installed by the program or a test (the sandbox provides a stand-in); with none installed
// Installed() gives null and there is no Facebook on the device. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/service_slot.h"

namespace engine {

class FacebookClient : public ServiceSlot<FacebookClient> {
public:
    enum class HttpMethod { GET, POST, DELETE };
    enum class ShareDialogMode { Automatic, Native, Web, FeedBrowser };

    // What a log-in dialog ended with. Signed in: AccessToken non-empty and no error.
    struct LoginResult {
        bool cancelled = false;
        std::string error;
        std::vector<std::string> grantedPermissions;
    };
    // A Graph answer: `error` non-empty when the request failed (no connection, an error
    // status); `rawResult` is the body either way.
    struct GraphResult {
        std::string error;
        std::string rawResult;
    };
    struct ShareResult {
        bool cancelled = false;
        std::string error;
        std::string postId;
    };
    // What the player did with the game-request dialog.
    struct AppRequestResult {
        bool cancelled = false;
        std::string error;
        std::string requestId;
        std::vector<std::string> to;
    };

    virtual ~FacebookClient() = default;

    [[nodiscard]] virtual bool IsInitialized() = 0;
    virtual void Init(std::function<void()> onInitComplete) = 0;
    // Tells Facebook the application came to the front (counted as an activation).
    virtual void ActivateApp() = 0;
    [[nodiscard]] virtual bool IsLoggedIn() = 0;
    virtual void SetShareDialogMode(ShareDialogMode mode) = 0;
    [[nodiscard]] virtual ShareDialogMode shareDialogMode() = 0;

    virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                          std::function<void(const LoginResult&)> callback) = 0;
    virtual void LogOut() = 0;

    // A request to the Graph API: `query` is relative to the Graph root ("me?fields=name",
    // "/me/friends/"), signed with the player's access token.
    virtual void API(const std::string& query, HttpMethod method, std::function<void(const GraphResult&)> callback) = 0;

    virtual void ShareLink(const std::string& contentURL, const std::string& contentTitle, const std::string& contentDescription,
                           const std::string& photoURL, std::function<void(const ShareResult&)> callback) = 0;
    // The game-request dialog: with no recipients the player picks friends in it.
    virtual void AppRequest(const std::string& message, const std::vector<std::string>& to, const std::string& data,
                            const std::string& title, std::function<void(const AppRequestResult&)> callback) = 0;
};

}  // namespace engine
