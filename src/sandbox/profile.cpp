#include "sandbox/profile.h"

#include <cmath>
#include <initializer_list>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"

namespace sandbox {
namespace {

using engine::JsonValue;

// The message in Reader::Seconds spells this limit out as text, so the two must change together.
constexpr double kLongestDelay = 10;  // seconds; longer would stall every flush of a service

// Reads members into fields, stopping at the first problem with a message that names the
// member by its path ("device.installedPackages").
class Reader {
public:
    // Set whenever a method returns false. ParseProfile also hands it to the social and ads
    // readers, so their problems come out the same way.
    std::string error;

    // Returns false so that a check can report and fail in one expression. "push.enabled" with
    // "must be true or false" gives "push.enabled must be true or false".
    bool Fail(const std::string& where, const std::string& what) {
        error = where + " " + what;
        return false;
    }

    // A null pointer means the member is absent and passes, so callers test for null before they
    // dereference.
    bool Object(const JsonValue* v, const std::string& where) { return !v || v->isObject() || Fail(where, "must be an object"); }

    // Refuses unknown members, so a misspelt key is reported rather than silently ignored. The
    // value must already be known to be an object. An unknown key x reads as "x" in quotes at the
    // top level and as push.x inside the push section.
    bool OnlyKeys(const JsonValue& object, const std::string& where, std::initializer_list<std::string_view> allowed) {
        for (const auto& [key, value] : object.asObject()) {
            bool known = false;
            for (std::string_view a : allowed) known = known || key == a;
            if (!known) return Fail(where.empty() ? "\"" + key + "\"" : where + "." + key, "is not a member of a profile");
        }
        return true;
    }

    // An absent member passes and leaves the field at its default, and the field is written only
    // once the value has been checked. The other member readers follow the same pattern.
    bool Text(const JsonValue& object, const std::string& where, const char* key, std::string& field, bool nonEmpty) {
        const JsonValue* v = object.find(key);
        if (!v) return true;
        if (!v->isString() || (nonEmpty && v->asString().empty()))
            return Fail(where + "." + key, nonEmpty ? "must be a non-empty text" : "must be a text");
        field = v->asString();
        return true;
    }

    bool Bool(const JsonValue& object, const std::string& where, const char* key, bool& field) {
        const JsonValue* v = object.find(key);
        if (!v) return true;
        if (!v->isBool()) return Fail(where + "." + key, "must be true or false");
        field = v->asBool();
        return true;
    }

    bool Seconds(const JsonValue& object, const std::string& where, const char* key, double& field) {
        const JsonValue* v = object.find(key);
        if (!v) return true;
        // The type test comes first, so asDouble is called only on a number. Both ends count as
        // valid: 0 and 10 pass, while -0.5 and 10.5 are refused.
        if (!v->isNumber() || !std::isfinite(v->asDouble()) || v->asDouble() < 0 || v->asDouble() > kLongestDelay)
            return Fail(where + "." + key, "must be a number of seconds from 0 to 10");
        field = v->asDouble();
        return true;
    }

    bool TextList(const JsonValue& object, const std::string& where, const char* key, std::vector<std::string>& field) {
        const JsonValue* v = object.find(key);
        if (!v) return true;
        if (!v->isArray()) return Fail(where + "." + key, "must be a list of texts");
        // Collected apart from the field, so a wrong element halfway leaves the field as it was. A
        // list that is given replaces the default list instead of adding to it, and an empty list
        // clears it.
        std::vector<std::string> out;
        for (const auto& e : v->asArray()) {
            if (!e.isString()) return Fail(where + "." + key, "must be a list of texts");
            out.push_back(e.asString());
        }
        field = std::move(out);
        return true;
    }

    bool Reachability(const JsonValue& object, const std::string& where, engine::NetworkReachability& field) {
        const JsonValue* v = object.find("reachability");
        if (!v) return true;
        const std::string name = v->asString();
        using R = engine::NetworkReachability;
        // Names must match exactly, including upper and lower case.
        if (v->isString() && name == "NotReachable") field = R::NotReachable;
        else if (v->isString() && name == "ReachableViaCarrierDataNetwork") field = R::ReachableViaCarrierDataNetwork;
        else if (v->isString() && name == "ReachableViaLocalAreaNetwork") field = R::ReachableViaLocalAreaNetwork;
        else
            return Fail(where + ".reachability",
                        "must be NotReachable, ReachableViaCarrierDataNetwork or ReachableViaLocalAreaNetwork");
        return true;
    }

    bool Device(const JsonValue* v, engine::DeviceInfo& d) {
        const std::string w = "device";
        if (!v) return true;
        if (!Object(v, w)) return false;
        // The chain stops at the first failure, and fields read before it stay written. That does
        // no harm because ParseProfile drops the whole Profile on an error. productName and
        // deviceModel may be empty; the other texts may not. A new device member needs both a key
        // in this list and a reader below.
        return OnlyKeys(*v, w,
                        {"os.arch", "identifier", "version", "productName", "systemLanguage", "deviceModel", "installedPackages",
                         "reachability"}) &&
               Text(*v, w, "os.arch", d.osArch, true) && Text(*v, w, "identifier", d.identifier, true) &&
               Text(*v, w, "version", d.version, true) && Text(*v, w, "productName", d.productName, false) &&
               Text(*v, w, "systemLanguage", d.systemLanguage, true) && Text(*v, w, "deviceModel", d.deviceModel, false) &&
               TextList(*v, w, "installedPackages", d.installedPackages) && Reachability(*v, w, d.reachability);
    }

    bool NativeAnswers(const JsonValue* v, NativeAnswerPolicy& policy) {
        const std::string w = "nativeAnswers";
        if (!v) return true;
        // Keys are checked here before FromJson sees the object, so an answer kind added there is
        // refused until it is listed here as well.
        if (!Object(v, w) || !OnlyKeys(*v, w, {"dialog", "promoDialog", "webPage", "script", "answerDelay"})) return false;
        std::string why;
        std::optional<NativeAnswerPolicy> read = NativeAnswerPolicy::FromJson(*v, &why);
        // The colon makes the section a prefix to the reason, as in "nativeAnswers: " followed by
        // what FromJson reported.
        if (!read) return Fail(w + ":", why);
        policy = std::move(*read);
        return true;
    }

    // A non-null initialized both permits the "initialized" key and says where to store it. Only
    // facebookAppEvents passes one, so for the other back-ends that key is an unknown member.
    bool Backend(const JsonValue& analytics, const char* key, BackendBehaviour& b, bool* initialized = nullptr) {
        const JsonValue* v = analytics.find(key);
        const std::string w = std::string("analytics.") + key;
        if (!v) return true;
        if (!Object(v, w)) return false;
        if (initialized ? !OnlyKeys(*v, w, {"enabled", "failUploads", "uploadDelay", "initialized"})
                        : !OnlyKeys(*v, w, {"enabled", "failUploads", "uploadDelay"}))
            return false;
        return Bool(*v, w, "enabled", b.enabled) && Bool(*v, w, "failUploads", b.failUploads) &&
               Seconds(*v, w, "uploadDelay", b.uploadDelay) && (!initialized || Bool(*v, w, "initialized", *initialized));
    }

    bool Analytics(const JsonValue* v, AnalyticsProfile& a) {
        const std::string w = "analytics";
        if (!v) return true;
        if (!Object(v, w)) return false;
        return OnlyKeys(*v, w, {"crashReports", "engineAnalytics", "gameAnalytics", "facebookAppEvents"}) &&
               Backend(*v, "crashReports", a.crashReports) && Backend(*v, "engineAnalytics", a.engineAnalytics) &&
               Backend(*v, "gameAnalytics", a.gameAnalytics) &&
               Backend(*v, "facebookAppEvents", a.facebookAppEvents, &a.facebookInitialized);
    }

    bool Push(const JsonValue* v, PushBehaviour& p) {
        const std::string w = "push";
        if (!v) return true;
        if (!Object(v, w)) return false;
        return OnlyKeys(*v, w, {"enabled", "failRegistration", "registrationDelay"}) && Bool(*v, w, "enabled", p.enabled) &&
               Bool(*v, w, "failRegistration", p.failRegistration) && Seconds(*v, w, "registrationDelay", p.registrationDelay);
    }

    // Leaves all checking to StoreBehaviour::FromJson and takes over its message unchanged,
    // without adding a section name.
    bool Store(const JsonValue* v, StoreBehaviour& s) {
        if (!v) return true;
        std::string why;
        std::optional<StoreBehaviour> read = StoreBehaviour::FromJson(*v, &why);
        if (!read) {
            error = why;
            return false;
        }
        s = std::move(*read);
        return true;
    }
};

// A stand-in only for a back-end that is part of the build.
template <class T>
void MakeIf(bool enabled, std::shared_ptr<T>& made, auto&&... args) {
    // When disabled, the pointer stays null. SandboxServices tests for that before using a
    // back-end, and InstallServices passes the null on.
    if (enabled) made = std::make_shared<T>(std::forward<decltype(args)>(args)...);
}

}  // namespace

// Gives a complete Profile or nothing. The error pointer may be null when the caller does not need
// the reason.
std::optional<Profile> ParseProfile(std::string_view text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Profile> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    const std::optional<JsonValue> document = JsonValue::Parse(text);
    if (!document) return fail("the text is not valid JSON");
    // Must come before OnlyKeys, which walks the document's members as an object.
    if (!document->isObject()) return fail("the profile must be one JSON object");
    Reader r;
    Profile p;
    // Each reader runs only if those before it succeeded, so r.error holds the first problem
    // found. A new top-level section must be added to this key list too. ReadSocialProfile gets
    // the whole document rather than one section.
    if (!r.OnlyKeys(*document, "",
                    {"device", "nativeAnswers", "analytics", "push", "clock", "storePage", "ads", "store", "playServices",
                     "facebook", "twitter"}) ||
        !r.Device(document->find("device"), p.device) || !r.NativeAnswers(document->find("nativeAnswers"), p.nativeAnswers) ||
        !r.Analytics(document->find("analytics"), p.analytics) || !r.Push(document->find("push"), p.push) ||
        !r.Store(document->find("store"), p.store) || !ReadSocialProfile(*document, p.social, r.error))
        return fail(r.error);
    std::string why;
    if (!ReadProfileClock(document->find("clock"), p.clock, &why) ||
        !ReadStorePage(document->find("storePage"), p.storePage, &why))
        return fail(why);
    // ReadAdsProfile takes a reference, so it is called only when the section exists; otherwise
    // p.ads keeps its defaults.
    if (const JsonValue* ads = document->find("ads"); ads && !ReadAdsProfile(*ads, p.ads, r.error)) return fail(r.error);
    return p;
}

// A failure is both logged and returned through error. Bad JSON in p.json reads "The sandbox
// profile p.json is not usable: the text is not valid JSON".
std::optional<Profile> LoadProfile(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Profile> {
        const std::string message = "The sandbox profile " + path + " " + why;
        engine::Debug::LogError(message);
        if (error) *error = message;
        return std::nullopt;
    };
    const std::optional<std::string> text = engine::File::ReadAllText(path);
    if (!text) return fail("cannot be read");
    std::string why;
    std::optional<Profile> profile = ParseProfile(*text, &why);
    if (!profile) return fail("is not usable: " + why);
    return profile;
}

void ApplyProfile(const Profile& profile, engine::RunOptions& options) {
    options.device = profile.device;
    // The device is replaced as a whole, but a profile without a clock leaves the one already in
    // the options.
    if (profile.clock) options.clock = profile.clock;
}

void SandboxServices::Hurry() {
    // The casts give the list one element type for four different classes. Casting a null pointer
    // yields null, so a disabled back-end is skipped by the test in the loop.
    for (SandboxBackend* b :
         {static_cast<SandboxBackend*>(crashReports.get()), static_cast<SandboxBackend*>(engineAnalytics.get()),
          static_cast<SandboxBackend*>(gameAnalytics.get()), static_cast<SandboxBackend*>(facebookAppEvents.get())})
        if (b) b->Hurry();
    if (push) push->Hurry();
}

void SandboxServices::FinishNow() {
    // Hurry has to come first; otherwise Flush could wait out the configured delays.
    Hurry();
    Flush();
}

// Back-ends held by pointer may be absent and are tested first. ads and social are held by value,
// so they are flushed without a test.
void SandboxServices::Flush() {
    if (native) native->Flush();
    if (crashReports) crashReports->Flush();
    if (engineAnalytics) engineAnalytics->Flush();
    if (gameAnalytics) gameAnalytics->Flush();
    if (facebookAppEvents) facebookAppEvents->Flush();
    if (push) push->Flush();
    ads.Flush();
    if (store) store->Flush();
    social.Flush();
}

// Creates the back-ends before registering them. The returned struct shares ownership, so the
// caller can still reach the same objects that the game uses. Native support has no enabled switch
// here and is always made.
SandboxServices InstallServices(const Profile& profile) {
    SandboxServices s;
    s.native = std::make_shared<NativeSupportLibrary>(profile.nativeAnswers);
    const AnalyticsProfile& a = profile.analytics;
    MakeIf(a.crashReports.enabled, s.crashReports, a.crashReports);
    MakeIf(a.engineAnalytics.enabled, s.engineAnalytics, a.engineAnalytics);
    MakeIf(a.gameAnalytics.enabled, s.gameAnalytics, a.gameAnalytics);
    MakeIf(a.facebookAppEvents.enabled, s.facebookAppEvents, a.facebookAppEvents, a.facebookInitialized);
    MakeIf(profile.push.enabled, s.push, profile.push);
    // The store account's ledger lies beside the account's cloud folder unless the profile moves it.
    StoreBehaviour store = profile.store;
    // Works on a copy because the profile is const. A ledger file named in the profile wins, and
    // with no cloud folder either, the path stays empty.
    if (store.ledgerFile.empty() && !profile.social.playServices.cloudFolder.empty())
        store.ledgerFile = StoreLedgerFile("", profile.social.playServices.cloudFolder);
    MakeIf(store.enabled, s.store, store);
    InstallNativeLibrary(s.native);
    // A disabled back-end arrives here as null, the same value UninstallServices uses to clear a
    // registration.
    engine::CrashReportService::Install(s.crashReports);
    engine::EngineAnalytics::Install(s.engineAnalytics);
    engine::GameAnalyticsService::Install(s.gameAnalytics);
    engine::FacebookAppEvents::Install(s.facebookAppEvents);
    engine::PushService::Install(s.push);
    InstallStorePageVisits(profile.storePage);
    s.ads = InstallAdNetworks(profile.ads);
    InstallStore(s.store);
    // Needs the app-events back-end made above, so it must stay after that step. The pointer is
    // null when that back-end is disabled.
    s.social = InstallSocialServices(profile.social, s.facebookAppEvents);
    return s;
}

// Mirrors the registrations in InstallServices, so a service added there needs its counterpart
// here. Objects still held through a SandboxServices stay alive after this.
void UninstallServices() {
    InstallNativeLibrary(nullptr);
    engine::CrashReportService::Install(nullptr);
    engine::EngineAnalytics::Install(nullptr);
    engine::GameAnalyticsService::Install(nullptr);
    engine::FacebookAppEvents::Install(nullptr);
    engine::PushService::Install(nullptr);
    UninstallStorePageVisits();
    UninstallAdNetworks();
    InstallStore(nullptr);
    UninstallSocialServices();
}

}  // namespace sandbox
