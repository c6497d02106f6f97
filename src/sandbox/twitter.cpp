/*
 * Keeps the sign-in state under a mutex and hands the answers of the sign-in sheet to the mailbox,
 * so Init must come before LogIn and loggedIn turns true only when a successful answer is
 * delivered.
 */
#include "sandbox/twitter.h"

#include "platform/log.h"

namespace sandbox {

void SandboxTwitter::Init() {
    std::lock_guard lock(mutex_);
    state_.initialized = true;
}

void SandboxTwitter::LogIn(std::function<void(const Session&)> success, std::function<void(const ApiError&)> failure) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the check below, so refused attempts are included.
        ++state_.loginSheets;
        if (!state_.initialized) {
            mailbox_.Answer(0, [failure] {
                if (failure) failure({-1, "Twitter is not initialised"});
            });
            return;
        }
    }
    engine::Debug::Log("[device] twitter: sign-in sheet");
    // The pending answer keeps this copy, so a later SetBehaviour does not alter it.
    const TwitterBehaviour b = behaviour_;
    if (b.login == "wait") return;
    mailbox_.Answer(b.answerDelay, [this, b, success, failure] {
        if (b.login == "success") {
            {
                // The lock ends before success is called; a callback that calls LogOut or state
                // would otherwise deadlock.
                std::lock_guard lock(mutex_);
                state_.loggedIn = true;
            }
            if (success) success({b.userName});
        } else if (failure) {
            failure({401, b.loginError});
        }
    });
}

void SandboxTwitter::LogOut() {
    std::lock_guard lock(mutex_);
    state_.loggedIn = false;
}

SandboxTwitter::State SandboxTwitter::state() {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace sandbox
