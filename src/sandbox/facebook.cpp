/*
 * Plays the Facebook client for the game: dialogs are answered from a behaviour profile after a
 * delay, while tokens, Graph calls and game requests go out as real web requests. Answers to
 * dialogs and requests come back through the mailbox on a later frame. Log-in stores an access
 * token that Send then attaches to each Graph request. One non-recursive mutex guards the token,
 * the dialog mode, the waiting log-ins and the recorded state, so it is released before callbacks
 * run or other locking methods are called.
 */
#include "sandbox/facebook.h"

#include <cstdio>

#include "platform/application.h"
#include "platform/datetime.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/web.h"
#include "sandbox/analytics.h"

namespace sandbox {
namespace {

// Percent-encodes each byte outside the unreserved set, so "a b" becomes "a%20b" and a comma
// "%2C". The loop variable is unsigned because a negative char would print as more than two hex
// digits.
std::string FormEscape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
            c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminating null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The separator is added only once there is some output, so {"7", "9"} with "," gives "7,9" and an
// empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts, const char* between) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : between) + p;
    return out;
}

// These words are what State::shares and the device log show. The final return covers a value
// outside the enumerators.
const char* ModeName(engine::FacebookClient::ShareDialogMode m) {
    using M = engine::FacebookClient::ShareDialogMode;
    switch (m) {
        case M::Automatic: return "automatic";
        case M::Native: return "native";
        case M::Web: return "web";
        case M::FeedBrowser: return "feed";
    }
    return "?";
}

// Graph's own error text from an error answer, else the transport's.
std::string ErrorText(const engine::WebRequest& r) {
    // An empty text is how callers recognise success, so each failure path below must yield
    // something non-empty.
    if (r.succeeded()) return "";
    if (auto doc = engine::JsonValue::Parse(r.text()); doc && doc->isObject())
        if (const auto* e = doc->find("error"); e && e->isObject())
            if (const auto* m = e->find("message"); m && m->isString() && !m->asString().empty())
                return m->asString().substr(0, 500);
    // Reached when the body is not JSON or has no usable error message, for instance after a
    // time-out.
    return r.error().empty() ? "Graph request failed" : r.error();
}

}  // namespace

SandboxFacebook::SandboxFacebook(FacebookBehaviour behaviour, std::shared_ptr<SandboxFacebookAppEvents> appEvents)
    : behaviour_(std::move(behaviour)), appEvents_(std::move(appEvents)) {}

// The mailbox is the last member and so is destroyed first; it leaves the delivery list before the
// mutex and state that its answers use are gone.
SandboxFacebook::~SandboxFacebook() = default;

// Appends one line to the service event log. It does not take mutex_, and an empty detail leaves
// that member out of the line.
void SandboxFacebook::Record(const std::string& event, const std::string& detail) {
    engine::JsonValue line = engine::JsonValue::MakeObject();
    line.set("seq", ServiceEventLog::NextEventNumber());
    line.set("time", engine::DeviceClock::Now().ToString());
    line.set("backend", "facebook");
    line.set("event", event);
    if (!detail.empty()) line.set("detail", detail);
    ServiceEventLog::Append(ServiceEventLog::PathIn(engine::Application::persistentDataPath()), line);
}

bool SandboxFacebook::IsInitialized() {
    std::lock_guard lock(mutex_);
    return state_.initialized;
}

// Completion is reported on a later frame, never from inside this call. With a remembered session
// it also waits for the token request, and onInitComplete then runs whether or not a token was
// obtained.
void SandboxFacebook::Init(std::function<void()> onInitComplete) {
    mailbox_.Answer(0, [this, onInitComplete] {
        {
            // Scoped tightly because IsLoggedIn below locks the same mutex.
            std::lock_guard lock(mutex_);
            state_.initialized = true;
        }
        if (appEvents_) appEvents_->SetInitialized(true);
        Record("initialized", "");
        auto done = [onInitComplete] {
            if (onInitComplete) onInitComplete();
        };
        // A remembered session comes back with the client, token and all.
        if (behaviour_.loggedIn && !IsLoggedIn()) FetchToken([done](const std::string&) { done(); });
        else done();
    });
}

void SandboxFacebook::ActivateApp() {
    {
        std::lock_guard lock(mutex_);
        ++state_.activations;
    }
    Record("activate-app", "");
}

bool SandboxFacebook::IsLoggedIn() {
    std::lock_guard lock(mutex_);
    return !accessToken_.empty();
}

void SandboxFacebook::SetShareDialogMode(ShareDialogMode mode) {
    std::lock_guard lock(mutex_);
    dialogMode_ = mode;
}

engine::FacebookClient::ShareDialogMode SandboxFacebook::shareDialogMode() {
    std::lock_guard lock(mutex_);
    return dialogMode_;
}

// Requests a token for the profile's user and calls then with an empty string on success or the
// reason on failure. The token is stored before then runs, so IsLoggedIn is already true inside
// it.
void SandboxFacebook::FetchToken(std::function<void(const std::string& error)> then) {
    auto request =
        engine::WebRequest::Get(behaviour_.graphRoot + "/oauth/access_token", static_cast<float>(behaviour_.graphTimeout));
    request->method = "POST";
    request->body = "client_id=" + FormEscape(behaviour_.appId) + "&user_id=" + FormEscape(behaviour_.userId);
    request->Send();
    mailbox_.WhenDone(request, [this, then](const engine::WebRequest& r) {
        // Stays empty for a failed request, a body that is not a JSON object, and a missing or
        // non-string member; all of these count as a failed log-in.
        std::string token;
        if (r.succeeded())
            if (auto doc = engine::JsonValue::Parse(r.text()); doc && doc->isObject())
                if (const auto* t = doc->find("access_token"); t && t->isString()) token = t->asString();
        if (token.empty()) {
            // ErrorText is empty for a request that succeeded, which then would take for a log-in,
            // so an answer without a token needs its own text.
            const std::string why = r.succeeded() ? "the token endpoint gave no token" : ErrorText(r);
            engine::Debug::LogWarning("[service] facebook: log-in failed: " + why);
            then(why);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            accessToken_ = token;
        }
        Record("logged-in", "user " + behaviour_.userId);
        then("");
    });
}

void SandboxFacebook::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                               std::function<void(const LoginResult&)> callback) {
    {
        std::lock_guard lock(mutex_);
        ++state_.loginDialogs;
    }
    engine::Debug::Log("[device] facebook: log-in dialog asking for " + Join(permissions, ", "));
    // Shared by the timed answer and by AnswerLogin. Signing in still depends on the token
    // request, so a dialog answered with success can end in an error.
    auto finish = [this, permissions, callback](bool signIn) {
        if (!signIn) {
            LoginResult result;
            // A dialog left open by "wait" and then refused through AnswerLogin takes the error
            // branch, since login is not "cancel".
            if (behaviour_.login == "cancel") result.cancelled = true;
            else result.error = behaviour_.loginError;
            Record(result.cancelled ? "login-cancelled" : "login-failed", result.error);
            if (callback) callback(result);
            return;
        }
        FetchToken([this, permissions, callback](const std::string& error) {
            LoginResult result;
            result.error = error;
            if (error.empty()) {
                // All permissions asked for are granted, replacing the earlier list in the state
                // rather than adding to it. The lock ends with this block, before the callback.
                result.grantedPermissions = permissions;
                std::lock_guard lock(mutex_);
                state_.grantedPermissions = permissions;
            }
            if (callback) callback(result);
        });
    };
    if (behaviour_.login == "wait") {
        std::lock_guard lock(mutex_);
        waitingLogins_.push_back(finish);
        return;
    }
    // Any word other than "success" or "wait" leads to a refusal; finish then tells a cancel from
    // a failure.
    const bool success = behaviour_.login == "success";
    mailbox_.Answer(behaviour_.answerDelay, [finish, success] { finish(success); });
}

// Answers the oldest waiting dialog first. True means that a dialog was waiting, not that the
// log-in worked; the result reaches the game's callback later through the mailbox.
bool SandboxFacebook::AnswerLogin(bool success) {
    std::function<void(bool)> finish;
    {
        std::lock_guard lock(mutex_);
        if (waitingLogins_.empty()) return false;
        finish = std::move(waitingLogins_.front());
        waitingLogins_.erase(waitingLogins_.begin());
    }
    mailbox_.Answer(0, [finish, success] { finish(success); });
    return true;
}

void SandboxFacebook::SetAccessTokenForTesting(std::string token) {
    std::lock_guard lock(mutex_);
    accessToken_ = std::move(token);
}

// A Graph request already sent keeps the header it was given; later ones go without it until a new
// token is stored.
void SandboxFacebook::LogOut() {
    {
        std::lock_guard lock(mutex_);
        accessToken_.clear();
    }
    Record("logged-out", "");
}

// Common path of API and the game requests. Leading slashes are dropped so that "/me/friends" and
// "me/friends" give the same address after the root.
void SandboxFacebook::Send(const std::string& query, const std::string& method, const std::string& body,
                           std::function<void(const GraphResult&)> callback) {
    std::string path = query;
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    auto request = engine::WebRequest::Get(behaviour_.graphRoot + "/" + path, static_cast<float>(behaviour_.graphTimeout));
    request->method = method;
    request->body = body;
    {
        std::lock_guard lock(mutex_);
        ++state_.graphRequests;
        // The token is read at the moment of sending. Without one the request still goes out, just
        // with no Authorization header, and the Graph side decides the answer.
        if (!accessToken_.empty()) request->headers.push_back("Authorization: Bearer " + accessToken_);
    }
    request->Send();
    mailbox_.WhenDone(request, [callback](const engine::WebRequest& r) {
        // The raw body is passed on even after a failure, so the caller can look at it beside the
        // error text.
        GraphResult result{ErrorText(r), r.text()};
        if (callback) callback(result);
    });
}

void SandboxFacebook::API(const std::string& query, HttpMethod method, std::function<void(const GraphResult&)> callback) {
    const char* name = method == HttpMethod::GET ? "GET" : method == HttpMethod::POST ? "POST" : "DELETE";
    Send(query, name, "", std::move(callback));
}

// No Graph request is made here: the outcome comes from the profile alone. The share is added to
// the state when the dialog opens, so cancelled and failed ones are listed there too.
void SandboxFacebook::ShareLink(const std::string& contentURL, const std::string& /*contentTitle*/,
                                const std::string& /*contentDescription*/, const std::string& /*photoURL*/,
                                std::function<void(const ShareResult&)> callback) {
    const std::string mode = ModeName(shareDialogMode());
    {
        std::lock_guard lock(mutex_);
        state_.shares.push_back(mode + " " + contentURL);
    }
    engine::Debug::Log("[device] facebook: share dialog (" + mode + ") for " + contentURL);
    // A copy, so that SetBehaviour called while the dialog is open does not change how it ends.
    const FacebookBehaviour b = behaviour_;
    mailbox_.Answer(b.answerDelay, [this, b, contentURL, callback] {
        ShareResult result;
        if (b.share == "cancel") result.cancelled = true;
        else if (b.share != "success") result.error = b.shareError;
        else result.postId = "post-" + std::to_string(ServiceEventLog::NextEventNumber());
        Record(result.cancelled ? "share-cancelled" : result.error.empty() ? "shared" : "share-failed", contentURL);
        if (callback) callback(result);
    });
}

void SandboxFacebook::SendRequestTo(const std::vector<std::string>& to, const std::string& message,
                                    std::function<void(const AppRequestResult&)> callback) {
    // Answered at once, without the mailbox, so the callback runs before this call returns.
    if (to.empty()) {
        AppRequestResult result;
        result.error = "No friend to send the request to";
        if (callback) callback(result);
        return;
    }
    // The ids are joined before escaping, so "7" and "9" are sent as to=7%2C9.
    Send("apprequests", "POST", "to=" + FormEscape(Join(to, ",")) + "&message=" + FormEscape(message),
         [this, to, message, callback](const GraphResult& g) {
             AppRequestResult result;
             result.error = g.error;
             if (g.error.empty()) {
                 // A successful answer without a string "request" member still counts as sent,
                 // with an empty requestId.
                 if (auto doc = engine::JsonValue::Parse(g.rawResult); doc && doc->isObject())
                     if (const auto* id = doc->find("request"); id && id->isString()) result.requestId = id->asString();
                 result.to = to;
                 std::lock_guard lock(mutex_);
                 state_.requestsSent.push_back(result.requestId + " to " + Join(to, ",") + ": " + message);
             }
             Record(g.error.empty() ? "request-sent" : "request-failed", Join(to, ","));
             engine::Debug::Log("[device] facebook: game request " +
                                (g.error.empty() ? "sent to " + Join(to, ", ") : "failed: " + g.error));
             if (callback) callback(result);
         });
}

void SandboxFacebook::AppRequest(const std::string& message, const std::vector<std::string>& to, const std::string& /*data*/,
                                 const std::string& /*title*/, std::function<void(const AppRequestResult&)> callback) {
    engine::Debug::Log("[device] facebook: game-request dialog: " + message);
    const FacebookBehaviour b = behaviour_;
    mailbox_.Answer(b.answerDelay, [this, b, message, to, callback] {
        // Log-in is checked when the dialog is answered, not when it opens. Being logged out takes
        // precedence over a configured cancel and gives an error instead, though both are recorded
        // as request-cancelled.
        if (b.appRequest == "cancel" || !IsLoggedIn()) {
            AppRequestResult result;
            if (IsLoggedIn()) result.cancelled = true;
            else result.error = "Not logged in";
            Record("request-cancelled", "");
            if (callback) callback(result);
            return;
        }
        // The caller's recipients win over the profile's; the friends list is fetched only when
        // both are empty.
        std::vector<std::string> recipients = !to.empty() ? to : b.requestRecipients;
        if (!recipients.empty()) {
            SendRequestTo(recipients, message, callback);
            return;
        }
        // The dialog lists the player's friends; the player picks the first one.
        Send("me/friends", "GET", "", [this, message, callback](const GraphResult& g) {
            // Stays empty when the friends request fails or lists nobody, and SendRequestTo then
            // reports that there is no friend to send to.
            std::vector<std::string> first;
            if (auto doc = engine::JsonValue::Parse(g.rawResult); g.error.empty() && doc)
                if (const auto* data = doc->find("data"); data && !data->asArray().empty())
                    if (const auto* id = data->asArray().front().find("id"); id && id->isString())
                        first.push_back(id->asString());
            SendRequestTo(first, message, callback);
        });
    });
}

// Returns a copy made under the lock, so the caller's snapshot does not change as later answers
// arrive.
SandboxFacebook::State SandboxFacebook::state() {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace sandbox
