#pragma once
// Stand-in for the Twitter client: the sign-in sheet answers as the profile says (signed in as
// its user name, failed with a message, or never), on the main loop.
#include <mutex>
#include <string>
#include <vector>

#include "platform/twitter.h"
#include "sandbox/main_loop_mailbox.h"

namespace sandbox {

struct TwitterBehaviour {
    bool enabled = true;
    std::string login = "success";  // "success", "fail" or "wait"
    std::string userName = "stunt_rider";
    std::string loginError = "Failed to get request token";
    double answerDelay = 0.1;
    bool operator==(const TwitterBehaviour&) const = default;
};

class SandboxTwitter final : public engine::TwitterClient {
public:
    struct State {
        bool initialized = false;
        bool loggedIn = false;
        int loginSheets = 0;
    };
    explicit SandboxTwitter(TwitterBehaviour behaviour = {}) : behaviour_(std::move(behaviour)) {}

    void Init() override;
    void LogIn(std::function<void(const Session&)> success, std::function<void(const ApiError&)> failure) override;
    void LogOut() override;

    [[nodiscard]] State state();
    void SetBehaviour(TwitterBehaviour behaviour) { behaviour_ = std::move(behaviour); }
    MainLoopMailbox& mailbox() { return mailbox_; }

private:
    TwitterBehaviour behaviour_;
    std::mutex mutex_;
    State state_;
    MainLoopMailbox mailbox_;
};

}  // namespace sandbox
