// The "store" section of the sandbox profile:
//   "store": {
//     "enabled": true, "currency": "USD", "initFailure": "",
//     "initDelay": 0.3, "purchaseDelay": 0.5, "consumeDelay": 0.2,
//     "purchaseOutcome": "success", "purchaseScript": ["cancelled", "success"],
//     "repeatCallbacks": false, "cancelSubscriptions": ["com.stuntline.vip.gold.weekly"],
//     "ledgerFile": "",   (the store account's ledger; "": beside the cloud folder)
//     "accountKey": "...", (the key the ledger's entries are checked with)
//     "console": [{"id": "...", "type": "Consumable", "priceUsd": 0.99, "title": "...",
//                  "period": "P1W", "trial": "P3D"}]
//   }
#include <cmath>
#include <initializer_list>

#include "sandbox/store.h"

namespace sandbox {
namespace {

using engine::JsonValue;

// Each check treats an absent member as fine and leaves the field at its default. A present but
// wrong value stores a message in error and returns false, so calls can be joined with && and stop
// at the first fault. A field is written only after its value has passed.
struct Reader {
    std::string error;
    bool Fail(const std::string& where, const std::string& what) {
        error = where + " " + what;
        return false;
    }
    // Calls asObject, so the caller must have tested isObject first. An unknown member is refused
    // rather than ignored, so a misspelt "curency" is reported as "store.curency is not a member
    // of a profile" instead of quietly leaving the default.
    bool OnlyKeys(const JsonValue& o, const std::string& where, std::initializer_list<std::string_view> allowed) {
        for (const auto& [key, value] : o.asObject()) {
            bool known = false;
            for (std::string_view a : allowed) known = known || key == a;
            if (!known) return Fail(where + "." + key, "is not a member of a profile");
        }
        return true;
    }
    bool Text(const JsonValue& o, const std::string& where, const char* key, std::string& field,
              std::initializer_list<std::string_view> oneOf = {}) {
        const JsonValue* v = o.find(key);
        if (!v) return true;
        if (!v->isString()) return Fail(where + "." + key, "must be a text");
        // An empty oneOf means that any text is accepted. The list of names is gathered along with
        // the comparison because the failure message needs all of them.
        if (oneOf.size() > 0) {
            bool ok = false;
            std::string names;
            for (std::string_view n : oneOf) {
                ok = ok || v->asString() == n;
                // An empty choice is shown as a pair of quotes; otherwise the message would have a
                // gap where initFailure allows "".
                names += (names.empty() ? "" : ", ") + std::string(n.empty() ? "\"\"" : n);
            }
            if (!ok) return Fail(where + "." + key, "must be one of " + names);
        }
        field = v->asString();
        return true;
    }
    bool Bool(const JsonValue& o, const std::string& where, const char* key, bool& field) {
        const JsonValue* v = o.find(key);
        if (!v) return true;
        if (!v->isBool()) return Fail(where + "." + key, "must be true or false");
        field = v->asBool();
        return true;
    }
    // Both ends of the range are allowed: with most at 10, the values 0 and 10 pass and 10.5
    // fails.
    bool Number(const JsonValue& o, const std::string& where, const char* key, double& field, double most) {
        const JsonValue* v = o.find(key);
        if (!v) return true;
        // The type is tested before asDouble is called. The isfinite test is needed for NaN, which
        // is neither below 0 nor above the limit and would pass both comparisons.
        if (!v->isNumber() || !std::isfinite(v->asDouble()) || v->asDouble() < 0 || v->asDouble() > most)
            return Fail(where + "." + key, "must be a number from 0 to " + std::to_string(static_cast<int>(most)));
        field = v->asDouble();
        return true;
    }
    template <class List>
    bool Texts(const JsonValue& o, const std::string& where, const char* key, List& field,
               std::initializer_list<std::string_view> oneOf = {}) {
        const JsonValue* v = o.find(key);
        if (!v) return true;
        if (!v->isArray()) return Fail(where + "." + key, "must be a list of texts");
        // The list is built aside, so one bad element leaves the caller's field as it was. On
        // success it replaces the default instead of adding to it, and an empty array therefore
        // clears the field.
        List out;
        for (const JsonValue& e : v->asArray()) {
            bool ok = e.isString();
            if (ok && oneOf.size() > 0) {
                ok = false;
                for (std::string_view n : oneOf) ok = ok || e.asString() == n;
            }
            // With a set of choices given, an element that is not a text at all also gets the
            // "unknown outcome" message.
            if (!ok) return Fail(where + "." + key, oneOf.size() > 0 ? "holds an unknown outcome" : "must be a list of texts");
            out.push_back(e.asString());
        }
        field = std::move(out);
        return true;
    }
    // Reads the product list with the same checks as the top level. The first bad product refuses
    // the whole list, and field changes only when every product has passed.
    bool Console(const JsonValue& o, const std::string& where, std::vector<ConsoleProduct>& field) {
        const JsonValue* v = o.find("console");
        if (!v) return true;
        const std::string w = where + ".console";
        if (!v->isArray()) return Fail(w, "must be a list of products");
        std::vector<ConsoleProduct> out;
        for (const JsonValue& e : v->asArray()) {
            if (!e.isObject() || !OnlyKeys(e, w, {"id", "type", "priceUsd", "title", "period", "trial"})) {
                // OnlyKeys has already written its own message when it fails. An empty error
                // therefore means that the element was not an object, and only then is the general
                // message used.
                if (error.empty()) Fail(w, "must be a list of products");
                return false;
            }
            ConsoleProduct c;
            // A product that gives no type is a consumable.
            std::string type = "Consumable";
            if (!Text(e, w, "id", c.id) || !Text(e, w, "type", type, {"Consumable", "NonConsumable", "Subscription"}) ||
                !Number(e, w, "priceUsd", c.priceUsd, 1000) || !Text(e, w, "title", c.title) || !Text(e, w, "period", c.period) ||
                !Text(e, w, "trial", c.trial))
                return false;
            if (c.id.empty()) return Fail(w + ".id", "must be a non-empty text");
            // Text has already limited the type to three names, so the last branch can only be a
            // subscription. A new type needs a change both there and here.
            c.type = type == "Consumable"      ? engine::ProductType::Consumable
                     : type == "NonConsumable" ? engine::ProductType::NonConsumable
                                               : engine::ProductType::Subscription;
            // A subscription's expiry is counted in periods, so it cannot be described without
            // one; the other types may leave it out.
            if (c.type == engine::ProductType::Subscription && c.period.empty())
                return Fail(w + ".period", "must be given for a subscription");
            out.push_back(std::move(c));
        }
        field = std::move(out);
        return true;
    }
};

}  // namespace

// Starts from the default behaviour and overwrites what the object gives. On failure the
// half-filled result is dropped and the first message goes to error, which may be null; on success
// error is left untouched.
std::optional<StoreBehaviour> StoreBehaviour::FromJson(const JsonValue& object, std::string* error) {
    const std::string w = "store";
    Reader r;
    StoreBehaviour b;
    // Shared by purchaseOutcome and purchaseScript, so both accept the same outcomes. As a named
    // variable it keeps its array alive for both calls.
    const std::initializer_list<std::string_view> outcomes = {"success", "cancelled", "declined", "unavailable"};
    // The order matters at the start: && stops at the first false, so OnlyKeys and the readers run
    // only once the value is known to be an object.
    const bool ok =
        (object.isObject() || r.Fail(w, "must be an object")) &&
        r.OnlyKeys(object, w,
                   {"enabled", "currency", "initFailure", "initDelay", "purchaseDelay", "consumeDelay", "purchaseOutcome",
                    "purchaseScript", "repeatCallbacks", "cancelSubscriptions", "console", "ledgerFile", "accountKey"}) &&
        r.Bool(object, w, "enabled", b.enabled) &&
        r.Text(object, w, "currency", b.currency, {"USD", "EUR", "GBP", "INR", "JPY"}) &&
        r.Text(object, w, "initFailure", b.initFailure, {"", "PurchasingUnavailable", "NoProductsAvailable", "AppNotKnown"}) &&
        r.Number(object, w, "initDelay", b.initDelay, 10) && r.Number(object, w, "purchaseDelay", b.purchaseDelay, 10) &&
        r.Number(object, w, "consumeDelay", b.consumeDelay, 10) &&
        r.Text(object, w, "purchaseOutcome", b.purchaseOutcome, outcomes) &&
        r.Texts(object, w, "purchaseScript", b.purchaseScript, outcomes) &&
        r.Bool(object, w, "repeatCallbacks", b.repeatCallbacks) &&
        r.Texts(object, w, "cancelSubscriptions", b.cancelSubscriptions) && r.Console(object, w, b.console) &&
        r.Text(object, w, "ledgerFile", b.ledgerFile) && r.Text(object, w, "accountKey", b.accountKey);
    if (!ok) {
        if (error) *error = r.error;
        return std::nullopt;
    }
    return b;
}

}  // namespace sandbox
