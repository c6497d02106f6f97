/*
 * Keeps a tree of settings parsed from JSON text and answers typed lookups in it by dotted key.
 * Text enters through LoadFile or FromJson, Set may then overwrite single values in place, and the
 * typed getters walk the tree with Find. A getter that meets a missing value or one of the wrong
 * kind logs an error and returns a fallback, while loading and Set report failure through their
 * return value and an optional error text. One Settings object can be installed for the whole
 * process, and Installed gives null until that has happened.
 */
#include "services/settings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/files.h"
#include "platform/log.h"

namespace {

using engine::JsonValue;

// The static inside the function is built on first use, so the slot is ready whatever order other
// statics are initialised in.
std::optional<Settings>& InstalledSlot() {
    static std::optional<Settings> installed;
    return installed;
}

// Callers may pass a null error when they need only the outcome; the reason is then dropped.
void Fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The dotted path split into its names; nothing for an empty name anywhere.
std::optional<std::vector<std::string>> Path(std::string_view key) {
    // For "a.b" the first pass finds the dot at 1, stores "a" and moves to 2; the second finds no
    // dot, stores "b" and returns. With "a." the second pass starts at the end of the key, gets an
    // empty part and yields nothing, as do "" and "a..b".
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        std::size_t dot = key.find('.', at);
        std::string_view part = key.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        if (part.empty()) return std::nullopt;
        parts.emplace_back(part);
        if (dot == std::string_view::npos) return parts;
        at = dot + 1;
    }
}

const char* KindName(const JsonValue& v) {
    if (v.isString()) return "a text";
    if (v.isBool()) return "true or false";
    if (v.isNumber()) return "a number";
    if (v.isArray()) return "a list";
    if (v.isObject()) return "a group";
    return "empty";
}

}  // namespace

std::optional<Settings> Settings::FromJson(std::string_view text, std::string* error) {
    std::optional<JsonValue> parsed = JsonValue::Parse(text);
    if (!parsed) {
        Fail(error, "not valid JSON");
        return std::nullopt;
    }
    // The key lookups start from named members, so a valid document that is a list or a bare value
    // is refused here.
    if (!parsed->isObject()) {
        Fail(error, "not a JSON object");
        return std::nullopt;
    }
    Settings s;
    s.root_ = std::move(*parsed);
    return s;
}

std::optional<Settings> Settings::LoadFile(const std::string& path, std::string* error) {
    std::optional<std::string> text = engine::File::ReadAllText(path);
    if (!text) {
        Fail(error, path + " cannot be read");
        return std::nullopt;
    }
    std::string why;
    std::optional<Settings> s = FromJson(*text, &why);
    // The parser's reason is prefixed with the path, giving for instance "<path>: not valid JSON".
    if (!s) Fail(error, path + ": " + why);
    return s;
}

const JsonValue* Settings::Find(std::string_view key) const {
    auto path = Path(key);
    if (!path) return nullptr;
    const JsonValue* at = &root_;
    for (const std::string& name : *path) {
        // A key that goes on past a plain value, such as "a.b" where a is a number, counts as
        // missing.
        at = at->isObject() ? at->find(name) : nullptr;
        if (!at) return nullptr;
    }
    return at;
}

// The result points into root_, so writing through it changes the stored setting. Members are only
// looked up, never created, which is why Set cannot add a key.
JsonValue* Settings::FindMutable(std::string_view key) {
    auto path = Path(key);
    if (!path) return nullptr;
    JsonValue* at = &root_;
    for (const std::string& name : *path) {
        if (!at->isObject()) return nullptr;
        JsonValue* next = nullptr;
        for (auto& [member, value] : at->object())
            if (member == name) {
                next = &value;
                break;
            }
        if (!next) return nullptr;
        at = next;
    }
    return at;
}

bool Settings::Has(std::string_view key) const { return Find(key) != nullptr; }

// Replaces {name} with the text of the top-level setting of that name. If host is "h", "{host}/x"
// becomes "h/x". An empty, dotted or unknown name, or one whose value is not a text, stays in the
// output with its braces, and an unclosed brace ends the scan with the rest copied unchanged.
std::string Settings::Expand(const std::string& text) const {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find('{', at);
        if (open == std::string::npos) break;
        std::size_t close = text.find('}', open + 1);
        if (close == std::string::npos) break;
        std::string name = text.substr(open + 1, close - open - 1);
        const JsonValue* v = name.empty() || name.find('.') != std::string::npos ? nullptr : root_.find(name);
        out.append(text, at, open - at);
        // One level only: a referenced setting is used as it stands, so no chain can loop.
        if (v && v->isString()) out += v->asString();
        else out.append(text, open, close - open + 1);
        at = close + 1;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// The kind of the value already stored decides how the new text is read, so an override cannot
// turn a switch or a list into something else. Each failure returns before the target is assigned,
// leaving the old value in place.
bool Settings::Set(std::string_view key, std::string_view value, std::string* error) {
    JsonValue* target = FindMutable(key);
    if (!target) {
        Fail(error, "unknown setting " + std::string(key));
        return false;
    }
    const std::string v(value);
    // Text is stored untrimmed and with its placeholders, which are expanded on reading. A null
    // setting has no kind to keep, so it becomes a text.
    if (target->isString() || target->isNull()) {
        *target = v;
        return true;
    }
    if (target->isBool()) {
        const std::string_view t = Trim(value);
        if (t != "true" && t != "false") {
            Fail(error, std::string(key) + " needs true or false");
            return false;
        }
        *target = (t == "true");
        return true;
    }
    if (target->isNumber()) {
        const std::string t(Trim(value));
        char* end = nullptr;
        errno = 0;
        const double d = std::strtod(t.c_str(), &end);
        // An empty text needs its own test because strtod stops at its terminator, just as after a
        // full parse. The end check rejects "5x", and isfinite rejects "inf" and "nan", which
        // strtod accepts.
        if (t.empty() || !end || *end != '\0' || errno == ERANGE || !std::isfinite(d)) {
            Fail(error, std::string(key) + " needs a number");
            return false;
        }
        // A whole-number setting stays an integer for "3" or "3.0" but becomes a double for "3.5".
        // Below the 9.0e15 bound a double holds whole numbers exactly, so the cast loses nothing.
        if (target->isInt() && d == std::floor(d) && std::fabs(d) < 9.0e15) *target = static_cast<std::int64_t>(d);
        else *target = d;
        return true;
    }
    if (target->isArray()) {
        JsonValue list = JsonValue::MakeArray();
        // A JSON list is taken as it is; other text is split at commas.
        if (std::optional<JsonValue> parsed = JsonValue::Parse(value); parsed && parsed->isArray()) {
            for (const JsonValue& e : parsed->asArray()) {
                if (!e.isString()) {
                    Fail(error, std::string(key) + " needs a list of texts");
                    return false;
                }
                list.push_back(e);
            }
        } else {
            std::size_t at = 0;
            // Items are trimmed and empty ones dropped, so "a, ,b" gives a and b, and an empty
            // value clears the list. The last item sets at to one past the size, which ends the
            // loop.
            while (at <= v.size()) {
                std::size_t comma = v.find(',', at);
                if (comma == std::string::npos) comma = v.size();
                std::string_view item = Trim(std::string_view(v).substr(at, comma - at));
                if (!item.empty()) list.push_back(std::string(item));
                at = comma + 1;
            }
        }
        *target = std::move(list);
        return true;
    }
    Fail(error, std::string(key) + " is a group of settings, not one setting");
    return false;
}

std::string Settings::String(std::string_view key, std::string_view def) const {
    const JsonValue* v = Find(key);
    if (!v || !v->isString()) {
        engine::Debug::LogError("Setting " + std::string(key) + (v ? " is not a text" : " is missing"));
        return std::string(def);
    }
    return Expand(v->asString());
}

bool Settings::Bool(std::string_view key, bool def) const {
    const JsonValue* v = Find(key);
    if (!v || !v->isBool()) {
        engine::Debug::LogError("Setting " + std::string(key) + (v ? " is not true or false" : " is missing"));
        return def;
    }
    return v->asBool();
}

float Settings::Float(std::string_view key, float def) const {
    const JsonValue* v = Find(key);
    // The check is made after narrowing, since a value such as 1e39 is finite as a double but too
    // large for a float.
    if (!v || !v->isNumber() || !std::isfinite(static_cast<float>(v->asDouble()))) {
        engine::Debug::LogError("Setting " + std::string(key) + (v ? " is not a number" : " is missing"));
        return def;
    }
    return static_cast<float>(v->asDouble());
}

std::vector<std::string> Settings::Strings(std::string_view key) const {
    const JsonValue* v = Find(key);
    std::vector<std::string> out;
    bool ok = v && v->isArray();
    if (ok)
        for (const JsonValue& e : v->asArray()) {
            if (!e.isString()) {
                ok = false;
                break;
            }
            out.push_back(Expand(e.asString()));
        }
    // One entry that is not a text discards the entire list, so callers never receive part of it.
    if (!ok) {
        engine::Debug::LogError("Setting " + std::string(key) +
                                (v ? " is not a list of texts (" + std::string(KindName(*v)) + ")" : " is missing"));
        return {};
    }
    return out;
}

void Settings::Install(Settings settings) { InstalledSlot() = std::move(settings); }
void Settings::Uninstall() { InstalledSlot().reset(); }
// The pointer refers to the slot's own object, so it must not be used after Uninstall.
const Settings* Settings::Installed() { return InstalledSlot() ? &*InstalledSlot() : nullptr; }
