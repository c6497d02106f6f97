/*
 * Turns the social sections of a sandbox profile into settings and builds the simulated clients
 * from them. ReadSocialProfile checks each section through a Section reader, which writes good
 * values into the behaviour structs and leaves absent ones at their defaults; the first bad value
 * stops the reading and puts its path and reason in the error text. InstallSocialServices then
 * creates the enabled clients and hands them to the engine, and the SocialServices it returns
 * shares ownership of them.
 */
#include "sandbox/social_profile.h"

#include <cmath>
#include <initializer_list>

#include "sandbox/analytics.h"

namespace sandbox {
namespace {

using engine::JsonValue;

// Reads typed members out of one JSON object. The readers return true for an absent key and leave
// the field alone, so they can be chained with && and the chain ends at the first failure. It
// keeps references to the object and the error text, so it must not outlive either.
class Section {
public:
    Section(const JsonValue& object, std::string where, std::string& error)
        : o_(object), where_(std::move(where)), error_(error) {}

    // Refuses unknown keys, so a misspelt "signin" is reported as "playServices.signin is not a
    // member of a profile" and does not quietly leave the default in place.
    bool Only(std::initializer_list<std::string_view> keys) {
        for (const auto& [key, value] : o_.asObject()) {
            bool known = false;
            for (std::string_view k : keys) known = known || key == k;
            if (!known) return Fail(key, "is not a member of a profile");
        }
        return true;
    }
    bool Bool(const char* key, bool& field) {
        const JsonValue* v = o_.find(key);
        if (!v) return true;
        if (!v->isBool()) return Fail(key, "must be true or false");
        field = v->asBool();
        return true;
    }
    bool Text(const char* key, std::string& field) {
        const JsonValue* v = o_.find(key);
        if (!v) return true;
        if (!v->isString()) return Fail(key, "must be a text");
        field = v->asString();
        return true;
    }
    bool OneOf(const char* key, std::string& field, std::initializer_list<std::string_view> allowed) {
        const JsonValue* v = o_.find(key);
        if (!v) return true;
        std::string list;
        // The list of choices grows as they are compared, so it is complete only once none has
        // matched. A value that is not a string matches none and gets the same message.
        for (std::string_view a : allowed) {
            if (v->isString() && v->asString() == a) {
                field = v->asString();
                return true;
            }
            list += (list.empty() ? "" : ", ") + std::string(a);
        }
        return Fail(key, "must be one of " + list);
    }
    bool Seconds(const char* key, double& field, double longest = 10) {
        const JsonValue* v = o_.find(key);
        if (!v) return true;
        // Both ends are allowed: with the default limit 10 passes and 10.5 fails. The message
        // casts the limit to int, so a fractional limit would be reported cut short.
        if (!v->isNumber() || !std::isfinite(v->asDouble()) || v->asDouble() < 0 || v->asDouble() > longest)
            return Fail(key, "must be a number of seconds from 0 to " + std::to_string(static_cast<int>(longest)));
        field = v->asDouble();
        return true;
    }
    bool Texts(const char* key, std::vector<std::string>& field) {
        const JsonValue* v = o_.find(key);
        if (!v) return true;
        if (!v->isArray()) return Fail(key, "must be a list of texts");
        // Collected apart and moved in at the end, so a bad element late in the list leaves the
        // field as it was. An empty list is valid and replaces the default.
        std::vector<std::string> out;
        for (const auto& e : v->asArray()) {
            if (!e.isString()) return Fail(key, "must be a list of texts");
            out.push_back(e.asString());
        }
        field = std::move(out);
        return true;
    }

private:
    bool Fail(const std::string& key, const std::string& what) {
        error_ = where_ + "." + key + " " + what;
        return false;
    }
    const JsonValue& o_;
    std::string where_;
    std::string& error_;
};

// Null means either that the section is absent, with ok untouched, or that it is not an object,
// with ok set to false; callers must check ok to tell the two apart.
const JsonValue* SectionOf(const JsonValue& doc, const char* name, std::string& error, bool& ok) {
    const JsonValue* v = doc.find(name);
    if (v && !v->isObject()) {
        error = std::string(name) + " must be an object";
        ok = false;
        return nullptr;
    }
    return v;
}

}  // namespace

// Values go straight into `social` as they are read, so after a false return it may hold part of
// the profile.
bool ReadSocialProfile(const JsonValue& document, SocialProfile& social, std::string& error) {
    bool ok = true;
    if (const JsonValue* v = SectionOf(document, "playServices", error, ok)) {
        Section s(*v, "playServices", error);
        PlayGamesBehaviour& p = social.playServices;
        ok = s.Only({"enabled", "signIn", "failMessage", "answerDelay", "cloudFolder", "failOpen", "failRead", "failCommit"}) &&
             s.Bool("enabled", p.enabled) && s.OneOf("signIn", p.signIn, {"success", "cancel", "fail", "wait"}) &&
             s.Text("failMessage", p.failMessage) && s.Seconds("answerDelay", p.answerDelay) &&
             s.Text("cloudFolder", p.cloudFolder) && s.Bool("failOpen", p.failOpen) && s.Bool("failRead", p.failRead) &&
             s.Bool("failCommit", p.failCommit);
    }
    // Without this return the next section would assign ok afresh and a good one would hide the
    // failure.
    if (!ok) return false;
    if (const JsonValue* v = SectionOf(document, "facebook", error, ok)) {
        Section s(*v, "facebook", error);
        FacebookBehaviour& f = social.facebook;
        ok = s.Only({"enabled", "login", "loginError", "loggedIn", "userId", "share", "shareError", "appRequest",
                     "requestRecipients", "answerDelay", "graphTimeout"}) &&
             s.Bool("enabled", f.enabled) && s.OneOf("login", f.login, {"success", "cancel", "fail", "wait"}) &&
             s.Text("loginError", f.loginError) && s.Bool("loggedIn", f.loggedIn) && s.Text("userId", f.userId) &&
             s.OneOf("share", f.share, {"success", "cancel", "fail"}) && s.Text("shareError", f.shareError) &&
             s.OneOf("appRequest", f.appRequest, {"send", "cancel"}) && s.Texts("requestRecipients", f.requestRecipients) &&
             s.Seconds("answerDelay", f.answerDelay) && s.Seconds("graphTimeout", f.graphTimeout, 60);
    }
    if (!ok) return false;
    if (const JsonValue* v = SectionOf(document, "twitter", error, ok)) {
        Section s(*v, "twitter", error);
        TwitterBehaviour& t = social.twitter;
        ok = s.Only({"enabled", "login", "userName", "loginError", "answerDelay"}) && s.Bool("enabled", t.enabled) &&
             s.OneOf("login", t.login, {"success", "fail", "wait"}) && s.Text("userName", t.userName) &&
             s.Text("loginError", t.loginError) && s.Seconds("answerDelay", t.answerDelay);
    }
    return ok;
}

void SocialServices::Flush() {
    if (playGames) playGames->Flush();
    if (facebook) facebook->mailbox().Flush();
}

SocialServices InstallSocialServices(const SocialProfile& social, std::shared_ptr<SandboxFacebookAppEvents> appEvents) {
    SocialServices s;
    if (social.playServices.enabled) s.playGames = std::make_shared<SandboxPlayGames>(social.playServices);
    if (social.facebook.enabled) s.facebook = std::make_shared<SandboxFacebook>(social.facebook, std::move(appEvents));
    if (social.twitter.enabled) s.twitter = std::make_shared<SandboxTwitter>(social.twitter);
    // Installed even when null, so a disabled service takes the place of one from an earlier
    // profile, by the same call UninstallSocialServices makes.
    engine::PlayGamesClient::Install(s.playGames);
    engine::FacebookClient::Install(s.facebook);
    engine::TwitterClient::Install(s.twitter);
    return s;
}

void UninstallSocialServices() {
    engine::PlayGamesClient::Install(nullptr);
    engine::FacebookClient::Install(nullptr);
    engine::TwitterClient::Install(nullptr);
}

}  // namespace sandbox
