#pragma once
// The Twitter client: sign-in and sign-out.
//
// Callbacks run on the main loop, never inside the call that asked for them. Installed by the
// program or a test (the sandbox provides a stand-in); with none installed Installed() gives
// null and there is no Twitter sign-in. Main thread only.
#include <functional>
#include <string>

#include "platform/service_slot.h"

namespace engine {

class TwitterClient : public ServiceSlot<TwitterClient> {
public:
    struct Session {
        std::string userName;
    };
    struct ApiError {
        int code = 0;
        std::string message;
    };

    virtual ~TwitterClient() = default;
    virtual void Init() = 0;
    // Opens the sign-in sheet; exactly one of the two callbacks runs (or neither, while the
    // player leaves the sheet open).
    virtual void LogIn(std::function<void(const Session&)> success, std::function<void(const ApiError&)> failure) = 0;
    virtual void LogOut() = 0;
};

}  // namespace engine
