#include "sandbox/ads_profile.h"

#include "sandbox/ad_networks.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace sandbox {
namespace {

using engine::JsonValue;

constexpr double kLongestWait = 60;  // seconds: a load or an advert longer than this is a typo

// Returns false so that a reader can set the message and give up in one statement.
bool Fail(std::string& error, const std::string& where, const std::string& what) {
    error = where + " " + what;
    return false;
}

// Turns a misspelt key into an error where it would otherwise be ignored and leave the default in
// force. For example, "loadlatency" under ads.admob.rewarded is reported as
// "ads.admob.rewarded.loadlatency is not a member of a profile".
bool OnlyKeys(const JsonValue& object, const std::string& where, std::initializer_list<std::string_view> allowed,
              std::string& error) {
    for (const auto& [key, value] : object.asObject()) {
        bool known = false;
        for (std::string_view a : allowed) known = known || key == a;
        if (!known) return Fail(error, where + "." + key, "is not a member of a profile");
    }
    return true;
}

// Both ends of the range are allowed, so 0 and 60 pass. The field is written only after the
// checks.
bool Seconds(const JsonValue& object, const std::string& where, const char* key, double& field, std::string& error) {
    const JsonValue* v = object.find(key);
    if (!v) return true;
    if (!v->isNumber() || !std::isfinite(v->asDouble()) || v->asDouble() < 0 || v->asDouble() > kLongestWait)
        return Fail(error, where + "." + key, "must be a number of seconds from 0 to 60");
    field = v->asDouble();
    return true;
}

bool Flag(const JsonValue& object, const std::string& where, const char* key, bool& field, std::string& error) {
    const JsonValue* v = object.find(key);
    if (!v) return true;
    if (!v->isBool()) return Fail(error, where + "." + key, "must be true or false");
    field = v->asBool();
    return true;
}

// Compares with ToString, so the spellings live in one place and are case-sensitive. A new outcome
// must be added to this list too, or profiles cannot name it.
std::optional<AdOutcome> OutcomeNamed(const std::string& name) {
    for (AdOutcome o : {AdOutcome::Watched, AdOutcome::ClosedEarly, AdOutcome::Failed, AdOutcome::NotValidated,
                        AdOutcome::ReportedTwice, AdOutcome::ClosedBeforeReward})
        if (name == ToString(o)) return o;
    return std::nullopt;
}

bool Fill(const JsonValue& kind, const std::string& where, AdKindBehaviour& b, std::string& error) {
    const JsonValue* v = kind.find("fill");
    if (!v) return true;
    const std::string w = where + ".fill";
    if (v->isNumber()) {
        if (!std::isfinite(v->asDouble()) || v->asDouble() < 0 || v->asDouble() > 1)
            return Fail(error, w, "must be a share from 0 to 1");
        b.fillRate = v->asDouble();
        // DrawFill prefers a sequence to the rate, so one left from earlier would hide the number
        // just read.
        b.fillSequence.clear();
        return true;
    }
    if (!v->isArray() || v->asArray().empty())
        return Fail(error, w, "must be a share from 0 to 1 or a list of \"fill\" and \"nofill\"");
    // Collected aside and moved in only when the whole list is valid, so a bad entry leaves the
    // old sequence in place. ["fill", "nofill"] becomes {true, false}, which DrawFill repeats.
    std::vector<bool> sequence;
    for (const JsonValue& e : v->asArray()) {
        if (e.asString() == "fill") sequence.push_back(true);
        else if (e.asString() == "nofill") sequence.push_back(false);
        else return Fail(error, w, "must be a share from 0 to 1 or a list of \"fill\" and \"nofill\"");
    }
    b.fillSequence = std::move(sequence);
    return true;
}

// Takes one name or a list. A single name becomes a list of one, and since NextOutcome cycles
// through the list, "failed" makes each advert of that kind fail.
bool Outcomes(const JsonValue& kind, const std::string& where, AdKindBehaviour& b, std::string& error) {
    const JsonValue* v = kind.find("outcome");
    if (!v) return true;
    const std::string w = where + ".outcome";
    const char* expected =
        "must be watched, closedEarly, failed, notValidated, reportedTwice or closedBeforeReward, or a list of them";
    std::vector<AdOutcome> outcomes;
    if (v->isString()) {
        const auto o = OutcomeNamed(v->asString());
        if (!o) return Fail(error, w, expected);
        outcomes.push_back(*o);
    } else if (v->isArray() && !v->asArray().empty()) {
        for (const JsonValue& e : v->asArray()) {
            // The type is tested first, so a number or an object in the list gets the same error
            // as an unknown name.
            const auto o = e.isString() ? OutcomeNamed(e.asString()) : std::nullopt;
            if (!o) return Fail(error, w, expected);
            outcomes.push_back(*o);
        }
    } else {
        return Fail(error, w, expected);
    }
    b.outcomes = std::move(outcomes);
    return true;
}

bool Kind(const JsonValue& network, const std::string& where, const char* key, AdKindBehaviour& b, std::string& error) {
    const JsonValue* v = network.find(key);
    if (!v) return true;
    const std::string w = where + "." + key;
    if (!v->isObject()) return Fail(error, w, "must be an object");
    // The chain stops at the first failure, so the error names the first problem met. The key
    // check leads, so an unknown key is reported before any value of this kind is stored.
    return OnlyKeys(*v, w, {"fill", "loadLatency", "outcome", "duration"}, error) && Fill(*v, w, b, error) &&
           Seconds(*v, w, "loadLatency", b.loadLatency, error) && Outcomes(*v, w, b, error) &&
           Seconds(*v, w, "duration", b.duration, error);
}

// A network missing from the section keeps its whole behaviour, including whether it is enabled.
bool Network(const JsonValue& section, const std::string& key, AdNetworkBehaviour& n, std::string& error) {
    const JsonValue* v = section.find(key);
    if (!v) return true;
    const std::string w = "ads." + key;
    if (!v->isObject()) return Fail(error, w, "must be an object");
    return OnlyKeys(*v, w, {"enabled", "initializes", "interstitial", "rewarded"}, error) &&
           Flag(*v, w, "enabled", n.enabled, error) && Flag(*v, w, "initializes", n.initializes, error) &&
           Kind(*v, w, "interstitial", n.interstitial, error) && Kind(*v, w, "rewarded", n.rewarded, error);
}

}  // namespace

// These names serve both as the profile's spelling, through OutcomeNamed, and as the ending shown
// in screen events such as "interstitial gone: closedEarly". Changing one changes both.
const char* ToString(AdOutcome outcome) {
    switch (outcome) {
        case AdOutcome::Watched: return "watched";
        case AdOutcome::ClosedEarly: return "closedEarly";
        case AdOutcome::Failed: return "failed";
        case AdOutcome::NotValidated: return "notValidated";
        case AdOutcome::ReportedTwice: return "reportedTwice";
        case AdOutcome::ClosedBeforeReward: return "closedBeforeReward";
    }
    // Reached only by a value outside the enumeration. With no default label in the switch,
    // compilers can warn when a new outcome has no case.
    return "watched";
}

bool ReadAdsProfile(const JsonValue& section, AdsProfile& ads, std::string& error) {
    if (!section.isObject()) return Fail(error, "ads", "must be an object");
    const auto rows = AdNetworkStandIns();
    for (const auto& member : section.asObject()) {
        const std::string& key = member.first;
        if (std::none_of(rows.begin(), rows.end(), [&key](const AdNetworkStandInRow& row) { return row.key == key; }))
            return Fail(error, "ads." + key, "is not a member of a profile");
    }
    for (const AdNetworkStandInRow& row : AdNetworkStandIns())
        if (!Network(section, std::string(row.key), ads.*row.behaviour, error)) return false;
    return true;
}

}  // namespace sandbox
